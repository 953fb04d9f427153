// Pure pixel code of the graphics kit: images in memory and what is drawn on
// them. No window, no lock, no I/O: the kit calls these under its own lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// How an image's bytes are laid out. Everything the kit draws is xrgb32;
// decoded PNG files keep the decoder's own row layout so that loading costs
// no more than decoding, and are converted only where they are sampled.
enum class pixel_layout {
    xrgb32,  // one uint32_t per pixel, 0x00RRGGBB (the top byte is ignored)
    rgba8,   // bytes R, G, B, A; alpha 0 reads as black, other alphas as opaque
    rgb8,    // bytes R, G, B
};

// Pixel bytes are left as they are when a buffer grows: every user writes
// them before reading (make_pixmap paints black), and a screenshot's buffer
// is too large to clear for nothing once a frame.
template <class T>
struct uninitialised_allocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = uninitialised_allocator<U>;
    };
    uninitialised_allocator() = default;
    template <class U>
    uninitialised_allocator(const uninitialised_allocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using pixel_bytes = std::vector<uint8_t, uninitialised_allocator<uint8_t>>;

struct pixmap {
    int width = 0;
    int height = 0;
    pixel_layout layout = pixel_layout::xrgb32;
    pixel_bytes bytes;  // rows top-down, no padding between rows
};

size_t bytes_per_pixel(pixel_layout layout);

// A black xrgb32 image; a side below 1 becomes 1.
pixmap make_pixmap(int width, int height);

// The colour at (x, y) as 0x00RRGGBB; (x, y) must lie inside the image.
uint32_t pixel_at(const pixmap& image, int x, int y);

// Everything below draws into xrgb32 images only: a destination of another
// layout, or whose bytes fall short of its sides, is left as it is.

// Sets one xrgb32 pixel; points outside the image are ignored.
void put_pixel(pixmap& image, int x, int y, uint32_t rgb);

// Copies the source rectangle into the destination rectangle, scaled by
// nearest neighbour: each destination pixel takes the first source pixel it
// covers, nothing is averaged. Destination pixels outside `dst` are skipped;
// source coordinates are clamped to `src`, so a rectangle reaching past it
// repeats its edge pixels. A side of 0 or less draws nothing.
void stretch_copy(pixmap& dst, int dx, int dy, int dw, int dh, const pixmap& src, int sx, int sy, int sw, int sh);

// Copies the whole source with its top-left corner at (x, y), cut at the
// destination's edges; the rest of the destination keeps its pixels.
void blit(pixmap& dst, int x, int y, const pixmap& src);

// Blends an 8-bit coverage mask (as a font rasteriser gives it) in the
// colour `fg` over an opaque `bg`, top-left corner at (x, y), clipped.
// Row r of the mask starts at mask + r * mask_pitch (mask_pitch >= mask_width).
void draw_coverage(pixmap& dst, int x, int y, const uint8_t* mask, int mask_width, int mask_height, int mask_pitch,
                   uint32_t fg, uint32_t bg);

// One-pixel solid line from (x0, y0) up to (x1, y1), that end point left out
// (a line to its own start draws nothing), clipped to the image.
void draw_line(pixmap& image, int x0, int y0, int x1, int y1, uint32_t rgb);

// One-pixel circle outline around (cx, cy), clipped to the image; radius 0
// is one pixel. The cost is bounded by the image's size, not the radius.
void draw_circle(pixmap& image, int cx, int cy, int radius, uint32_t rgb);

// Boundary fill: from (x, y) every 4-connected pixel that is not of the
// border colour takes the fill colour. Never reads or writes outside the
// image; a start point outside it or on the border colour fills nothing.
void flood_fill(pixmap& image, int x, int y, uint32_t fill, uint32_t border);
