// Text in the graphics modes: the BIOS draws each glyph into video memory at its cell,
// XCharSize wide and as high as the font the mode draws with, glyph pixels in the colour
// and the rest of the cell in colour 0. Only packed 8-bit modes are drawn into.
#include "bios/video.h"

#include <cstring>

namespace {

unsigned cell_height(const vbe_mode& m)
{
    return m.font_h ? m.font_h : m.char_h;
}

bool drawable(const vbe_mode& m)
{
    return m.bits == 8 && m.memory_model == 4;
}

}  // namespace

text_grid gtext_grid()
{
    const vbe_mode& m = *g_video.shown;
    const unsigned h = cell_height(m), w = m.char_w;
    if (w == 0 || h == 0)
        return {0, 0};  // no cells: the cursor rules still run, nothing is drawn
    // Rows and columns are bytes to the BIOS.
    unsigned rows = m.height / h, cols = m.width / w;
    return {rows > 256 ? 256 : rows, cols > 256 ? 256 : cols};
}

void gtext_put(unsigned row, unsigned col, uint8_t ch, uint8_t colour)
{
    const vbe_mode& m = *g_video.shown;
    const text_grid grid = gtext_grid();
    if (!drawable(m) || row >= grid.rows || col >= grid.cols)
        return;
    const unsigned h = cell_height(m), w = m.char_w, pitch = m.bytes_per_line;
    const uint64_t first = uint64_t(row) * h * pitch + uint64_t(col) * w;
    if (first + uint64_t(h - 1) * pitch + w > g_windows.size)
        return;
    const font_face& font = font_for(uint8_t(h));
    for (unsigned y = 0; y < h; ++y) {
        const uint8_t bits = y < font.height ? font.glyph[ch][y] : 0;
        uint8_t* p = g_vram + first + y * pitch;
        for (unsigned x = 0; x < w; ++x)
            p[x] = x < 8 && (bits & 0x80 >> x) ? colour : 0;
    }
}

// Past the last row the screen moves up one text row and the new row is cleared to colour 0.
void gtext_scroll()
{
    const vbe_mode& m = *g_video.shown;
    const text_grid grid = gtext_grid();
    if (!drawable(m) || grid.rows == 0)
        return;
    const uint64_t row_bytes = uint64_t(cell_height(m)) * m.bytes_per_line;
    if (row_bytes * grid.rows > g_windows.size)
        return;
    std::memmove(g_vram, g_vram + row_bytes, size_t(row_bytes * (grid.rows - 1)));
    std::memset(g_vram + row_bytes * (grid.rows - 1), 0, size_t(row_bytes));
}
