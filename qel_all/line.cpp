// Bresenham lines from the current position, followed through video memory by adding to a
// window offset: the address arithmetic and the window call at the start, then only where
// the line crosses a bank boundary.
#include "qel_all/qel_all.h"
#include "qel_all/window.h"

namespace {

// M + 1 pixels from video address addr, each followed by a step along the major axis and,
// where the error term has reached 0, one along the minor axis first; a tie steps. The
// error term is 32 bits wide, so any two 16-bit points make an exact line. Every pixel's
// steps are tested against the window, or (TestMajor false) only minor steps, where major
// steps cannot leave it. No step follows the last pixel.
template <bool TestMajor>
void bresenham(uint32_t addr, int32_t major, int32_t minor, int32_t M, int32_t m)
{
    const uint32_t W = WinBytes;
    const uint8_t c = COLOR;
    const int32_t up = 2 * m, down = 2 * M;
    window_walk w;
    int32_t offset = int32_t(w.to(addr));
    int32_t e = up - M;
    for (int32_t n = M;; --n) {
        w.win[offset] = c;
        if (n == 0)
            return;
        if (e >= 0) {
            offset += minor;
            e -= down;
            if (!TestMajor && uint32_t(offset) >= W)
                offset = int32_t(w.to(w.base + uint32_t(offset)));
        }
        offset += major;
        e += up;
        if (TestMajor && uint32_t(offset) >= W)
            offset = int32_t(w.to(w.base + uint32_t(offset)));
    }
}

// fixed_rows: every scan line of the line lies whole in one bank, so steps along x need no
// window test.
void line_to(uint16_t x, uint16_t y, bool fixed_rows)
{
    const uint16_t x0 = X_NOW, y0 = Y_NOW;
    if (x == x0 && y == y0)
        return;
    X_NOW = x;
    Y_NOW = y;
    if (!window_usable())
        return;
    const int32_t sx = x < x0 ? -1 : 1;
    const int32_t sy = y < y0 ? -int32_t(BytesPerScanLine) : int32_t(BytesPerScanLine);
    const int32_t dx = x < x0 ? x0 - x : x - x0;
    const int32_t dy = y < y0 ? y0 - y : y - y0;
    const uint32_t addr = uint32_t(y0) * BytesPerScanLine + x0;
    if (dy > dx)
        bresenham<true>(addr, sy, sx, dy, dx);
    else if (fixed_rows)
        bresenham<false>(addr, sx, sy, dx, dy);
    else
        bresenham<true>(addr, sx, sy, dx, dy);
}

}  // namespace

void qel_line_to(uint16_t x, uint16_t y)
{
    line_to(x, y, false);
}

// Outside its geometry (scan lines that straddle banks, or a column past the scan line)
// this is qel_line_to, which tests every step.
void qel_line_to_x(uint16_t x, uint16_t y)
{
    line_to(x, y, window_rows_hold(x > X_NOW ? x : X_NOW));
}
