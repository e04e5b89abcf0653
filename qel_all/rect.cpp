// Horizontal and vertical lines, rectangle outlines and filled rectangles in COLOR. Rows
// are stored as runs at consecutive window offsets; the fills position the window once per
// bank they touch.
#include "qel_all/qel_all.h"
#include "qel_all/window.h"

#include <cstring>

namespace {

struct rect_edges {
    uint16_t left, right, top, bottom;
};

rect_edges rect_to(uint16_t x, uint16_t y)
{
    return {x < X_NOW ? x : X_NOW, x < X_NOW ? X_NOW : x, y < Y_NOW ? y : Y_NOW, y < Y_NOW ? Y_NOW : y};
}

}  // namespace

// A span past the end of its scan line goes on at the start of the next.
void qel_h_line(uint16_t y, uint16_t x0, uint16_t x1)
{
    if (!window_usable())
        return;
    uint16_t start = x0 < x1 ? x0 : x1, end = x0 < x1 ? x1 : x0;
    const uint8_t c = COLOR;
    window_span(start, y, uint32_t(end - start) + 1,
                [c](uint8_t* dst, uint32_t, uint32_t n) { std::memset(dst, c, n); });
}

// qel_h_line already tests the window once per bank, not per pixel, so a span within one
// bank costs the same; one that crosses a boundary is followed into the next bank.
void qel_h_line_x(uint16_t y, uint16_t x0, uint16_t x1)
{
    qel_h_line(y, x0, x1);
}

void qel_v_line(uint16_t x, uint16_t y0, uint16_t y1)
{
    if (!window_usable())
        return;
    uint16_t start = y0 < y1 ? y0 : y1, end = y0 < y1 ? y1 : y0;
    const uint32_t W = WinBytes, B = BytesPerScanLine;
    const uint8_t c = COLOR;
    window_walk w;
    uint32_t offset = w.to(uint32_t(start) * B + x);
    for (uint32_t n = end - start;; --n) {
        w.win[offset] = c;
        if (n == 0)
            return;
        offset += B;
        if (offset >= W)
            offset = w.to(w.base + offset);
    }
}

// Outside its geometry this is qel_v_line.
void qel_v_line_x(uint16_t x, uint16_t y0, uint16_t y1)
{
    if (!window_usable() || !window_rows_hold(x)) {
        qel_v_line(x, y0, y1);
        return;
    }
    const uint8_t c = COLOR;
    window_rows(y0 < y1 ? y0 : y1, y0 < y1 ? y1 : y0, [x, c](uint8_t* line) { line[x] = c; });
}

// Each corner is stored twice, once by each of its edges.
void qel_rect(uint16_t x, uint16_t y)
{
    const uint16_t x0 = X_NOW, y0 = Y_NOW;
    qel_h_line(y0, x0, x);
    qel_v_line(x, y0, y);
    qel_h_line(y, x, x0);
    qel_v_line(x0, y, y0);
    X_NOW = x;
    Y_NOW = y;
}

// Bank by bank from the bank of the top-left pixel to that of the bottom-right one, each
// positioned once: the bank's first row of the rectangle may have begun in the previous bank
// (its head), its last may go on into the next (its tail), the rows between are whole.
// Columns at or past the end of the scan line are not drawn: a row of the fill is the part
// of the rectangle inside its own scan line.
void qel_rect_fill(uint16_t x, uint16_t y)
{
    const rect_edges r = rect_to(x, y);
    X_NOW = x;
    Y_NOW = y;
    const uint32_t W = WinBytes, B = BytesPerScanLine;
    if (!window_usable() || r.left >= B)
        return;
    const uint32_t right = r.right < B ? r.right : B - 1, width = right - r.left + 1;
    const uint8_t c = COLOR;
    const uint32_t b1 = (r.bottom * B + right) / W;
    for (uint32_t b = (r.top * B + r.left) / W;; ++b) {
        uint8_t* win = window_at(uint16_t(b));
        // The bank's video addresses lo to hi; the last bank of the highest row ends at 2^32 - 1.
        const uint32_t lo = b * W, hi = lo + (W - 1);
        const uint32_t first = lo / B > r.top ? lo / B : r.top;
        const uint32_t last = hi / B < r.bottom ? hi / B : r.bottom;
        // Video addresses a to z, as far as they lie in this bank.
        auto run = [&](uint32_t a, uint32_t z) {
            a = a > lo ? a : lo;
            z = z < hi ? z : hi;
            if (a <= z)
                std::memset(win + (a - lo), c, z - a + 1);
        };
        if (width == B) {
            run(first * B, last * B + (B - 1));  // whole scan lines follow each other: one run
        } else {
            run(first * B + r.left, first * B + right);
            if (last > first) {
                uint8_t* p = win + ((first + 1) * B + r.left - lo);
                for (uint32_t row = first + 1; row < last; ++row, p += B)
                    std::memset(p, c, width);
                run(last * B + r.left, last * B + right);
            }
        }
        if (b == b1)
            return;
    }
}

// Outside its geometry this is qel_rect_fill.
void qel_rect_fill_x(uint16_t x, uint16_t y)
{
    const rect_edges r = rect_to(x, y);
    if (!window_usable() || !window_rows_hold(r.right)) {
        qel_rect_fill(x, y);
        return;
    }
    X_NOW = x;
    Y_NOW = y;
    const uint8_t c = COLOR;
    const uint32_t left = r.left, width = uint32_t(r.right - r.left) + 1;
    window_rows(r.top, r.bottom, [left, width, c](uint8_t* line) { std::memset(line + left, c, width); });
}
