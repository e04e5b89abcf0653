// The BIOS font of the graphics modes: the PC ROM fonts of fonts-pc (VGA 8 x 16, EGA 8 x 14,
// CGA 8 x 8), rasterised once with FreeType at their native pixel size, code page 437
// mapped through cp437_unicode.
#include "bios/cp437.h"
#include "bios/video.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>

namespace {

struct font_file {
    const char* path;
    uint8_t height;
};

constexpr font_file font_files[3] = {
    {"/usr/share/fonts/pc/Px_IBM_CGA.ttf", 8},
    {"/usr/share/fonts/pc/Px_IBM_EGA8.ttf", 14},
    {"/usr/share/fonts/pc/Px_IBM_VGA8.ttf", 16},
};

font_face g_fonts[3];
bool g_loaded[3];

void rasterise(FT_Library lib, const font_file& file, font_face& face)
{
    face.height = file.height;
    FT_Face ft;
    if (FT_New_Face(lib, file.path, 0, &ft) != 0) {
        std::fprintf(stderr, "bios: cannot load the font %s (install fonts-pc); text in graphics modes stays blank\n",
                     file.path);
        return;
    }
    // The fonts are drawn on a pixel grid: ascender to descender is one cell.
    FT_Long cell_units = ft->ascender - ft->descender;
    FT_UInt ppem = cell_units > 0 ? FT_UInt(file.height * ft->units_per_EM / cell_units) : file.height;
    if (FT_Set_Pixel_Sizes(ft, 0, ppem) != 0) {
        FT_Done_Face(ft);
        return;
    }
    const int ascent = int(ft->size->metrics.ascender >> 6);
    for (int ch = 0; ch < 256; ++ch) {
        FT_UInt index = FT_Get_Char_Index(ft, cp437_unicode[ch]);
        if (index == 0 || FT_Load_Glyph(ft, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0)
            continue;
        const FT_GlyphSlot g = ft->glyph;
        if (g->bitmap.pixel_mode != FT_PIXEL_MODE_MONO)
            continue;
        const int top = ascent - g->bitmap_top;
        for (int y = 0; y < int(g->bitmap.rows); ++y) {
            const int row = top + y;
            if (row < 0 || row >= file.height)
                continue;
            const uint8_t* src = g->bitmap.buffer + y * g->bitmap.pitch;
            for (int x = 0; x < int(g->bitmap.width); ++x) {
                const int col = g->bitmap_left + x;
                if (col >= 0 && col < 8 && (src[x >> 3] >> (7 - (x & 7)) & 1))
                    face.glyph[ch][row] = uint8_t(face.glyph[ch][row] | 0x80 >> col);
            }
        }
    }
    FT_Done_Face(ft);
}

}  // namespace

const font_face& font_for(uint8_t cell_h)
{
    const int i = cell_h >= 16 ? 2 : cell_h >= 14 ? 1 : 0;
    if (!g_loaded[i]) {
        g_loaded[i] = true;
        FT_Library lib;
        if (FT_Init_FreeType(&lib) != 0) {
            std::fprintf(stderr, "bios: FreeType failed to start; text in graphics modes stays blank\n");
            g_fonts[i].height = font_files[i].height;
            return g_fonts[i];
        }
        rasterise(lib, font_files[i], g_fonts[i]);
        FT_Done_FreeType(lib);
    }
    return g_fonts[i];
}
