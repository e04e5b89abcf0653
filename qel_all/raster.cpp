// Drawing state, single pixels and raster lines, through the write window.
// Pixel (x, y) lies at video address y * BytesPerScanLine + x; its bank counts windows.
#include "qel_all/qel_all.h"
#include "qel_all/window.h"

#include <cstring>

// The wide stores are chosen at run time on x86; elsewhere (the page's WebAssembly) there is
// one way, the target's own.
#if defined(__x86_64__) || defined(__i386__)
#define QEL_AVX2 [[gnu::target("avx2")]]
#else
#define QEL_AVX2
#endif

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

namespace {

// A row into the window in 32-byte stores (16 without AVX2): for rows of a few hundred bytes
// they beat memcpy, which takes 64-byte stores where the processor has them.
[[gnu::always_inline]] inline void copy_row(uint8_t* dst, const uint8_t* src, uint32_t n)
{
    using v32 = uint8_t __attribute__((vector_size(32)));
    constexpr uint32_t V = sizeof(v32);
    if (n < V) {
        std::memcpy(dst, src, n);
        return;
    }
    // The loops stop short of the end, which the last store always covers: no byte is
    // stored twice where the row is a whole number of stores, as screen rows are.
    v32 a, b, c, d;
    uint32_t i = 0;
    for (; i + 4 * V < n; i += 4 * V) {
        std::memcpy(&a, src + i, V);
        std::memcpy(&b, src + i + V, V);
        std::memcpy(&c, src + i + 2 * V, V);
        std::memcpy(&d, src + i + 3 * V, V);
        std::memcpy(dst + i, &a, V);
        std::memcpy(dst + i + V, &b, V);
        std::memcpy(dst + i + 2 * V, &c, V);
        std::memcpy(dst + i + 3 * V, &d, V);
    }
    for (; i + V < n; i += V) {
        std::memcpy(&a, src + i, V);
        std::memcpy(dst + i, &a, V);
    }
    // The last bytes as one store that ends at the row's end.
    std::memcpy(&a, src + n - V, V);
    std::memcpy(dst + n - V, &a, V);
}

QEL_AVX2 void copy_row_avx2(uint8_t* dst, const uint8_t* src, uint32_t n)
{
    copy_row(dst, src, n);
}

void copy_row_sse2(uint8_t* dst, const uint8_t* src, uint32_t n)
{
    copy_row(dst, src, n);
}

// Chosen once, not through an indirect function: its resolver would run before the
// sanitizers' run times are up.
#if defined(__x86_64__) || defined(__i386__)
const bool g_avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#else
const bool g_avx2 = false;
#endif

void row_copy(uint8_t* dst, const uint8_t* src, uint32_t n)
{
    if (g_avx2)
        copy_row_avx2(dst, src, n);
    else
        copy_row_sse2(dst, src, n);
}

// A span through the general window path: across bank boundaries, or with the call going to
// the dispatcher. Out of line, so that the one-bank row stays short.
[[gnu::noinline]] void raster_split(uint16_t start, uint16_t y, uint32_t n, const uint8_t* row)
{
    window_span(start, y, n, [row](uint8_t* dst, uint32_t done, uint32_t k) { row_copy(dst, row + done, k); });
}

// A span past the end of its scan line goes on at the start of the next, as single
// pixels would; it reads exactly the span's bytes of the row. Built once for each copy.
[[gnu::always_inline]] inline void raster_line(uint16_t x0, uint16_t x1, uint16_t y, const uint8_t* row)
{
    if (!window_usable())
        return;
    uint16_t start = x0 < x1 ? x0 : x1, end = x0 < x1 ? x1 : x0;
    const uint32_t n = uint32_t(end - start) + 1;
    const window_place p = window_locate(start, y);
    uint8_t* win;
    if (p.offset + n <= WinBytes && window_at_inline(p.bank, win)) [[likely]] {
        copy_row(win + p.offset, row, n);
        return;
    }
    raster_split(start, y, n, row);
}

QEL_AVX2 void raster_line_avx2(uint16_t x0, uint16_t x1, uint16_t y, const uint8_t* row)
{
    raster_line(x0, x1, y, row);
}

void raster_line_sse2(uint16_t x0, uint16_t x1, uint16_t y, const uint8_t* row)
{
    raster_line(x0, x1, y, row);
}

}  // namespace

void qel_raster_line(uint16_t x0, uint16_t x1, uint16_t y, const uint8_t* row)
{
    if (g_avx2)
        raster_line_avx2(x0, x1, y, row);
    else
        raster_line_sse2(x0, x1, y, row);
}

namespace {

// The fixed geometry: 1024-byte lines, 64 KB banks, the window at A000h:0000.
constexpr uint32_t FIXED_WINDOW = 0xA0000000;

struct fixed_span {
    uint8_t* line;  // column 0 of the scan line in the window
    uint16_t start, end;
};

// The span of fixed line y, cut at column 1023, the end of the fixed scan line, and at the
// end of a window smaller than the fixed bank; the window positioned. False: nothing to store.
bool fixed_locate(uint16_t x0, uint16_t x1, uint16_t y, fixed_span& s)
{
    s.start = x0 < x1 ? x0 : x1;
    s.end = x0 < x1 ? x1 : x0;
    const uint32_t at = uint32_t(y % 64) * 1024;
    if (!window_usable() || s.start > 1023 || at + s.start >= WinBytes)
        return false;
    if (s.end > 1023)
        s.end = 1023;
    if (at + s.end >= WinBytes)
        s.end = uint16_t(WinBytes - 1 - at);
    sub_06(WriteWin, uint16_t(y / 64));
    s.line = bios_window_ptr(FIXED_WINDOW) + at;
    return true;
}

}  // namespace

void qel_raster_line_x(uint16_t x0, uint16_t x1, uint16_t y, const uint8_t* row)
{
    fixed_span s;
    if (fixed_locate(x0, x1, y, s))
        row_copy(s.line + s.start, row, uint32_t(s.end - s.start) + 1);
}

void qel_raster_line_xx(uint16_t x0, uint16_t x1, uint16_t y, const uint8_t* row)
{
    fixed_span s;
    if (!fixed_locate(x0, x1, y, s))
        return;
    uint8_t* line = s.line;
    uint32_t lo = 0, hi = uint32_t(s.end - s.start) + 1;  // row[lo, hi) still to store
    if (s.start & 1)
        line[s.start] = row[lo++];
    if (!(s.end & 1) && hi > lo)
        line[s.end] = row[--hi];
    // Pairs from an even column, one 16-bit store each, the even column's value at the
    // lower address as on the PC, whatever the host's byte order.
    for (uint32_t i = lo; i < hi; i += 2)
        std::memcpy(line + s.start + i, row + i, 2);
}
