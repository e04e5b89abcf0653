// Drawing state, single pixels and raster lines, through the write window.
// Pixel (x, y) lies at video address y * BytesPerScanLine + x; its bank counts windows.
#include "qel_all/qel_all.h"
#include "qel_all/window.h"

#include <cstring>

void qel_set_color(uint16_t colour)
{
    COLOR = uint8_t(colour);
}

void qel_move_to(uint16_t x, uint16_t y)
{
    X_NOW = x;
    Y_NOW = y;
}

void qel_set_pixel(uint16_t x, uint16_t y)
{
    if (!window_usable())
        return;
    window_place p = window_locate(x, y);
    window_at(p.bank)[p.offset] = COLOR;
}

// A span past the end of its scan line goes on at the start of the next, as single
// pixels would; it reads exactly the span's bytes of the row.
void qel_raster_line(uint16_t x0, uint16_t x1, uint16_t y, const uint8_t* row)
{
    if (!window_usable())
        return;
    uint16_t start = x0 < x1 ? x0 : x1, end = x0 < x1 ? x1 : x0;
    uint32_t n = uint32_t(end - start) + 1;
    window_place p = window_locate(start, y);
    uint8_t* win = window_at(p.bank);
    // The span may cross several bank boundaries only when it runs past its scan line.
    for (;;) {
        uint32_t room = WinBytes - p.offset;
        uint32_t take = n < room ? n : room;
        std::memcpy(win + p.offset, row, take);
        n -= take;
        if (n == 0)
            return;
        row += take;
        p.offset = 0;
        win = window_at(++p.bank);
    }
}

namespace {

// The fixed geometry: 1024-byte lines, 64 KB banks, the window at A000h:0000.
constexpr uint32_t FIXED_WINDOW = 0xA0000000;

uint8_t* fixed_line(uint16_t y)
{
    sub_06(WriteWin, uint16_t(y / 64));
    return bios_window_ptr(FIXED_WINDOW) + uint32_t(y % 64) * 1024;
}

}  // namespace

// Spans are cut at column 1023, the end of the fixed scan line.
void qel_raster_line_x(uint16_t x0, uint16_t x1, uint16_t y, const uint8_t* row)
{
    uint16_t start = x0 < x1 ? x0 : x1, end = x0 < x1 ? x1 : x0;
    if (start > 1023)
        return;
    if (end > 1023)
        end = 1023;
    std::memcpy(fixed_line(y) + start, row, uint32_t(end - start) + 1);
}

void qel_raster_line_xx(uint16_t x0, uint16_t x1, uint16_t y, const uint8_t* row)
{
    uint16_t start = x0 < x1 ? x0 : x1, end = x0 < x1 ? x1 : x0;
    if (start > 1023)
        return;
    if (end > 1023)
        end = 1023;
    uint8_t* line = fixed_line(y);
    uint32_t lo = 0, hi = uint32_t(end - start) + 1;  // row[lo, hi) still to store
    if (start & 1)
        line[start] = row[lo++];
    if (!(end & 1) && hi > lo)
        line[end] = row[--hi];
    // Pairs from an even column, one 16-bit store each, the even column's value at the
    // lower address as on the PC, whatever the host's byte order.
    for (uint32_t i = lo; i < hi; i += 2)
        std::memcpy(line + start + i, row + i, 2);
}
