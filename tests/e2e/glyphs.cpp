/*
 * Turns pictures and rendered glyphs into masks of 0 and 1 and finds one in the other. A picture
 * passes through dark_pixels, a wanted text through reference_font::text, and find_shape or
 * mismatch then compares the two masks pixel by pixel. drawn_ideographs joins these steps: it
 * renders the wanted ideographs one at a time, searches the picture for each and orders the hits
 * by x. Nothing is scaled, so font face and pixel size must equal those of the picture.
 */
#include "tests/e2e/glyphs.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace e2e {

int ink_mask::count() const { return static_cast<int>(std::count(ink.begin(), ink.end(), 1)); }

ink_mask dark_pixels(const screen_image& image) {
    ink_mask m{image.width, image.height, {}};
    for (uint32_t p : image.pixels) {
        // Integer luma in thousandths, rounded down: 0x7F7F7F gives 127 and is ink, 0x808080 gives
        // 128 and is not, pure red gives 76 and is.
        const int luminance = (299 * (p >> 16 & 0xFF) + 587 * (p >> 8 & 0xFF) + 114 * (p & 0xFF)) / 1000;
        m.ink.push_back(luminance < 128);
    }
    return m;
}

std::u32string code_points(const std::string& utf8) {
    std::u32string out;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        const int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // The mask keeps the lead byte's own bits: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. E4 B8
        // AD becomes 4, then 0x138, then 0x4E2D. The input must be complete UTF-8, as the bytes
        // that follow are not checked.
        char32_t cp = length == 1 ? c : c & (0x3F >> (length - 1));
        for (int k = 1; k < length; ++k) cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out += cp;
        i += static_cast<size_t>(length);
    }
    return out;
}

// Keeps the basic CJK block alone, so Latin letters, digits and the full stop U+3002 drop out.
std::u32string ideographs(const std::string& utf8) {
    std::u32string out;
    for (char32_t cp : code_points(utf8))
        if (cp >= 0x4E00 && cp <= 0x9FFF) out += cp;
    return out;
}

namespace {

std::string command_output(const char* command) {
    std::string out;
    if (std::FILE* p = popen(command, "r")) {
        char buffer[512];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

ink_mask trimmed(const ink_mask& m) {
    int left = m.width, right = -1, top = m.height, bottom = -1;
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x)
            if (m.at(x, y))
                left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
                bottom = std::max(bottom, y);
    // Without ink, right and bottom are still -1, so both sizes clamp to 0 and the loops below
    // don't run.
    ink_mask out{std::max(0, right - left + 1), std::max(0, bottom - top + 1), {}};
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) out.ink.push_back(m.at(x, y));
    return out;
}

}  // namespace

reference_font::reference_font() {
    const std::string match = command_output("fc-match -f '%{file}|%{index}' 'sans-serif:lang=zh-cn'");
    const size_t bar = match.find('|');
    if (FT_Init_FreeType(&library_) != 0 || bar == std::string::npos ||
        FT_New_Face(library_, match.substr(0, bar).c_str(), std::atol(match.c_str() + bar + 1), &face_) != 0)
        throw std::runtime_error("no font for Chinese sans-serif text: " + match);
    FT_Set_Pixel_Sizes(face_, 0, dialog_text_pixels);
}

reference_font::~reference_font() {
    // The face goes before its library, since FT_Done_FreeType frees the faces that are left.
    if (face_) FT_Done_Face(face_);
    FT_Done_FreeType(library_);
}

ink_mask reference_font::text(const std::u32string& text) const {
    // FreeType gives these metrics in 64ths of a pixel, hence the shifts by 6.
    const int ascent = static_cast<int>(face_->size->metrics.ascender >> 6);
    const int line = static_cast<int>(face_->size->metrics.height >> 6) + 4;
    ink_mask canvas{dialog_text_pixels * 2 * static_cast<int>(text.size()) + 8, line, {}};
    canvas.ink.assign(static_cast<size_t>(canvas.width) * canvas.height, 0);
    int pen = 2;
    for (char32_t cp : text) {
        if (FT_Load_Char(face_, cp, FT_LOAD_RENDER) != 0) continue;
        const FT_Bitmap& b = face_->glyph->bitmap;
        for (unsigned row = 0; row < b.rows; ++row)
            for (unsigned col = 0; col < b.width; ++col) {
                // The pitch may be negative, so the row is made signed before the multiplication.
                const unsigned char* bits = b.buffer + static_cast<long>(row) * b.pitch;
                // One-bit bitmaps hold the leftmost pixel in the top bit: column 10 is byte 1,
                // shifted by 5. Grey ones count from half coverage.
                const bool covered =
                    b.pixel_mode == FT_PIXEL_MODE_MONO ? (bits[col / 8] >> (7 - col % 8)) & 1 : bits[col] >= 128;
                const int x = pen + face_->glyph->bitmap_left + static_cast<int>(col);
                const int y = ascent - face_->glyph->bitmap_top + static_cast<int>(row);
                if (covered && x >= 0 && x < canvas.width && y >= 0 && y < canvas.height)
                    canvas.ink[static_cast<size_t>(y) * canvas.width + x] = 1;
            }
        pen += static_cast<int>(face_->glyph->advance.x >> 6);
    }
    return trimmed(canvas);
}

std::vector<place> find_shape(const ink_mask& picture, const ink_mask& shape) {
    std::vector<std::pair<int, place>> hits;
    // A shape of 40 ink pixels may differ in 10, one of 5 in 2.
    const int allowed = std::max(2, shape.count() / 4);
    for (int oy = 0; oy + shape.height <= picture.height; ++oy)
        for (int ox = 0; ox + shape.width <= picture.width; ++ox) {
            int wrong = 0;
            for (int y = 0; y < shape.height && wrong <= allowed; ++y)
                for (int x = 0; x < shape.width; ++x) wrong += picture.at(ox + x, oy + y) != shape.at(x, y);
            if (wrong <= allowed) hits.push_back({wrong, {ox, oy, shape.width, shape.height}});
        }
    // Best match first, so that the greedy pass below keeps it and drops the worse ones around it.
    std::sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<place> found;
    for (const auto& hit : hits) {
        const place& p = hit.second;
        const bool overlaps = std::any_of(found.begin(), found.end(), [&p](const place& f) {
            return std::abs(f.x - p.x) < p.width && std::abs(f.y - p.y) < p.height;
        });
        if (!overlaps) found.push_back(p);
    }
    return found;
}

int mismatch(const ink_mask& picture, const ink_mask& shape, int x, int y) {
    int wrong = 0;
    for (int sy = 0; sy < shape.height; ++sy)
        for (int sx = 0; sx < shape.width; ++sx) {
            const int px = x + sx, py = y + sy;
            // The bounds are tested first, as at() has no checks of its own.
            wrong += px < 0 || py < 0 || px >= picture.width || py >= picture.height ||
                     picture.at(px, py) != shape.at(sx, sy);
        }
    return wrong;
}

std::u32string drawn_ideographs(const ink_mask& picture, const reference_font& font, const std::string& text) {
    std::vector<std::pair<int, char32_t>> seen;
    std::u32string distinct = ideographs(text);
    // Each character is searched for once, since a repeat in the text would double its hits.
    // Repeats in the picture still come back, one for each place.
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    for (char32_t cp : distinct)
        for (const place& p : find_shape(picture, font.text(std::u32string(1, cp)))) seen.push_back({p.x, cp});
    std::sort(seen.begin(), seen.end());
    std::u32string read;
    for (const auto& s : seen) read += s.second;
    return read;
}

}  // namespace e2e
