// Text read back from a window's pixels: each glyph is looked for by its
// shape, rendered here with FreeType from the font that fontconfig names for
// Chinese sans-serif text, at the size the kit's dialogs draw their text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/e2e/image.h"

// FreeType's types, kept out of the tests that include this.
struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace e2e {

constexpr int dialog_text_pixels = 15;

// Dark pixels of a picture, or the covered pixels of a rendered glyph.
struct ink_mask {
    int width = 0, height = 0;
    std::vector<uint8_t> ink;
    bool at(int x, int y) const { return ink[static_cast<size_t>(y) * width + x]; }
    int count() const;
};
ink_mask dark_pixels(const screen_image& image);

std::u32string code_points(const std::string& utf8);
std::u32string ideographs(const std::string& utf8);

// Text as FreeType renders it at the dialogs' size, one line, pen advances only.
class reference_font {
public:
    reference_font();
    ~reference_font();
    reference_font(const reference_font&) = delete;
    reference_font& operator=(const reference_font&) = delete;
    // The covered pixels of the text, cut to their bounding box.
    ink_mask text(const std::u32string& text) const;
    ink_mask text(const std::string& utf8) const { return text(code_points(utf8)); }

private:
    FT_LibraryRec_* library_ = nullptr;
    FT_FaceRec_* face_ = nullptr;
};

struct place {
    int x, y, width, height;
};
// Where the picture holds the shape: every spot where the pixels that differ
// in its box are at most a quarter of its ink, the best of any overlapping ones.
std::vector<place> find_shape(const ink_mask& picture, const ink_mask& shape);
// How many pixels of the picture differ from the shape's, with the shape's
// top left at (x, y); those beyond the picture all count.
int mismatch(const ink_mask& picture, const ink_mask& shape, int x, int y);
// The ideographs of `text` found in the picture, read left to right.
std::u32string drawn_ideographs(const ink_mask& picture, const reference_font& font, const std::string& text);

}  // namespace e2e
