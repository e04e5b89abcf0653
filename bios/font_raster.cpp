// The PC ROM fonts of fonts-pc as pixel TrueType files: each glyph rendered once, in
// monochrome, at the size where ascender to descender is exactly one cell.
#include "bios/font_raster.h"

#include "bios/cp437.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>

namespace {

std::string byte_named(int ch)
{
    char name[32];
    std::snprintf(name, sizeof name, "byte 0x%02X (U+%04X)", ch, unsigned(cp437_unicode[ch]));
    return name;
}

// On failure the face keeps the glyphs drawn before the byte that failed, so the caller must not
// use it after false.
bool rasterise(FT_Face ft, const char* path, uint8_t height, font_face& face, std::string& error)
{
    // The fonts are drawn on a pixel grid: ascender to descender is one cell.
    FT_Long cell_units = ft->ascender - ft->descender;
    // Pixels per em, cut to a whole number: for 16 rows, 1000 units per em and a cell of 2000
    // units it is 8. A cell of no height falls back to the row count.
    FT_UInt ppem = cell_units > 0 ? FT_UInt(height * ft->units_per_EM / cell_units) : height;
    if (FT_Set_Pixel_Sizes(ft, 0, ppem) != 0) {
        error = std::string(path) + ": no size of " + std::to_string(ppem) + " pixels";
        return false;
    }
    // FreeType's metrics are in 64ths of a pixel: 768 becomes 12.
    const int ascent = int(ft->size->metrics.ascender >> 6);
    for (int ch = 0; ch < 256; ++ch) {
        FT_UInt index = FT_Get_Char_Index(ft, cp437_unicode[ch]);
        // Index 0 is the font's missing-glyph shape, which must not pass for a character.
        if (index == 0) {
            error = std::string(path) + ": no glyph for " + byte_named(ch);
            return false;
        }
        if (FT_Load_Glyph(ft, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0 ||
            ft->glyph->bitmap.pixel_mode != FT_PIXEL_MODE_MONO) {
            error = std::string(path) + ": the glyph for " + byte_named(ch) + " renders as no bitmap";
            return false;
        }
        const FT_GlyphSlot g = ft->glyph;
        // bitmap_top counts up from the baseline, cell rows count down from the top: ascent 12 and
        // bitmap_top 10 start at row 2.
        const int top = ascent - g->bitmap_top;
        for (int y = 0; y < int(g->bitmap.rows); ++y) {
            const int row = top + y;
            if (row < 0 || row >= height)
                continue;
            const uint8_t* src = g->bitmap.buffer + y * g->bitmap.pitch;
            for (int x = 0; x < int(g->bitmap.width); ++x) {
                const int col = g->bitmap_left + x;
                // The leftmost pixel is the high bit on both sides: x = 10 reads bit 5 of src[1],
                // and column 0 sets 0x80. Pixels outside the cell are dropped.
                if (col >= 0 && col < 8 && (src[x >> 3] >> (7 - (x & 7)) & 1))
                    face.glyph[ch][row] = uint8_t(face.glyph[ch][row] | 0x80 >> col);
            }
        }
    }
    return true;
}

}  // namespace

bool font_rasterise(const char* path, uint8_t height, font_face& face, std::string& error)
{
    // Pixels are only ever ORed in, so the face must start blank.
    face = font_face{};
    face.height = height;
    FT_Library lib;
    if (FT_Init_FreeType(&lib) != 0) {
        error = "FreeType failed to start";
        return false;
    }
    FT_Face ft;
    bool ok = false;
    if (FT_New_Face(lib, path, 0, &ft) != 0) {
        error = std::string("cannot load the font ") + path;
    } else {
        ok = rasterise(ft, path, height, face, error);
        FT_Done_Face(ft);
    }
    FT_Done_FreeType(lib);
    return ok;
}
