// Bresenham lines from the current position, followed through video memory by adding to a
// window offset: the address arithmetic and the window call at the start, then only where
// the line crosses a bank boundary.
#include "qel_all/qel_all.h"
#include "qel_all/window.h"

#include <cstddef>

namespace {

// M + 1 pixels from video address addr, each followed by a step along the major axis and,
// where the error term has reached 0, one along the minor axis first; a tie steps. The
// error term is 32 bits wide, so any two 16-bit points make an exact line. Every pixel's
// steps are tested against the window, or (TestMajor false) only minor steps, where major
// steps cannot leave it. No step follows the last pixel. A step along both axes is one
// addition, so that the offset waits on one addition a pixel.
template <bool TestMajor>
void bresenham(uint32_t addr, int32_t major, int32_t minor, int32_t M, int32_t m)
{
    const uint32_t W = WinBytes;
    const uint8_t c = COLOR;
    const int32_t up = 2 * m, down = 2 * M, both = major + minor;
    int32_t e = up - M, n = M;
    window_walk w;
    int32_t offset = int32_t(w.to(addr));
    for (;;) {
        // The pixels up to the step that leaves this window.
        uint8_t* const win = w.win;
        for (;;) {
            win[offset] = c;
            if (n-- == 0)
                return;
            if (e >= 0) {
                const bool leaves = uint32_t(offset + minor) >= W;
                offset += both;
                e += up - down;
                if (!TestMajor && leaves) [[unlikely]]
                    break;
            } else {
                offset += major;
                e += up;
            }
            if (TestMajor && uint32_t(offset) >= W) [[unlikely]]
                break;
        }
        offset = int32_t(w.to(w.base + uint32_t(offset)));
    }
}

// The same pixels where every step moves the offset the same way, up (Up) or down: one
// compare a pixel then tells both where the line leaves the window and where it ends at
// last, the video address of its last pixel.
template <bool Up>
void bresenham_monotone(uint32_t addr, uint32_t last, int32_t major, int32_t minor, int32_t M, int32_t m)
{
    const uint8_t c = COLOR;
    const int32_t up = 2 * m, down = 2 * M, both = major + minor;
    int32_t e = up - M;
    window_walk w;
    ptrdiff_t offset = w.to(addr);
    for (;;) {
        uint8_t* const win = w.win;
        const bool ends = last - w.base < WinBytes;
        const ptrdiff_t stop = ends ? ptrdiff_t(last - w.base) + (Up ? 1 : -1) : Up ? ptrdiff_t(WinBytes) : -1;
        do {
            win[offset] = c;
            if (e >= 0) {
                offset += both;
                e += up - down;
            } else {
                offset += major;
                e += up;
            }
        } while (Up ? offset < stop : offset > stop);
        if (ends)
            return;
        offset = w.to(w.base + uint32_t(offset));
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
    const int32_t B = BytesPerScanLine;
    const int32_t sx = x < x0 ? -1 : 1, sy = y < y0 ? -B : B;
    const int32_t dx = x < x0 ? x0 - x : x - x0, dy = y < y0 ? y0 - y : y - y0;
    const bool y_major = dy > dx;
    const int32_t major = y_major ? sy : sx, minor = y_major ? sx : sy;
    const int32_t M = y_major ? dy : dx, m = y_major ? dx : dy;
    const uint32_t addr = uint32_t(y0) * B + x0, last = uint32_t(y) * B + x;
    if (major > 0 && major + minor > 0)
        bresenham_monotone<true>(addr, last, major, minor, M, m);
    else if (major < 0 && major + minor < 0)
        bresenham_monotone<false>(addr, last, major, minor, M, m);
    else if (!y_major && fixed_rows)
        bresenham<false>(addr, major, minor, M, m);
    else
        bresenham<true>(addr, major, minor, M, m);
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
