// Drawing through the bank window against the same work on plain memory: a full-screen fill
// against memset, a screen of raster lines against memcpy of the same rows, lines against a
// Bresenham loop over a linear buffer. Each on the default card, in modes 105h and 103h.
#include "bios/bios.h"
#include "qel_all/qel_all.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

uint8_t ROW[2048];

// The default card in the mode, its memory cleared.
bool setup(benchmark::State& state, uint16_t mode)
{
    bios_reset();
    if (qel_init(mode) != 0) {
        state.SkipWithError("qel_init failed");
        return false;
    }
    std::memset(bios_vram(), 0, bios_vram_size());
    for (size_t i = 0; i < sizeof ROW; ++i)
        ROW[i] = uint8_t(i * 7 + 1);
    return true;
}

// Runs draw once an iteration on the mode's screen, counting the screen's pixels as bytes.
template <class Draw>
void screen(benchmark::State& state, uint16_t mode, Draw draw)
{
    if (!setup(state, mode))
        return;
    for (auto _ : state) {
        draw(uint8_t(state.iterations()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * XResolution * YResolution);
}

void rect_fill_screen(benchmark::State& state, uint16_t mode)
{
    screen(state, mode, [](uint8_t c) {
        qel_set_color(c);
        qel_move_to(0, 0);
        qel_rect_fill(uint16_t(XResolution - 1), uint16_t(YResolution - 1));
    });
}

// The same bytes in one call.
void memset_screen(benchmark::State& state, uint16_t mode)
{
    screen(state, mode, [](uint8_t c) { std::memset(bios_vram(), c, uint32_t(BytesPerScanLine) * YResolution); });
}

void raster_lines_screen(benchmark::State& state, uint16_t mode)
{
    screen(state, mode, [](uint8_t) {
        for (uint16_t y = 0; y < YResolution; ++y)
            qel_raster_line(0, uint16_t(XResolution - 1), y, ROW + (y & 63));
    });
}

// The same rows at the same places.
void memcpy_rows(benchmark::State& state, uint16_t mode)
{
    screen(state, mode, [](uint8_t) {
        uint8_t* vram = bios_vram();
        for (uint32_t y = 0; y < YResolution; ++y)
            std::memcpy(vram + y * BytesPerScanLine, ROW + (y & 63), XResolution);
    });
}

void set_pixel_screen(benchmark::State& state, uint16_t mode)
{
    screen(state, mode, [](uint8_t c) {
        qel_set_color(c);
        for (uint16_t y = 0; y < YResolution; ++y)
            for (uint16_t x = 0; x < XResolution; ++x)
                qel_set_pixel(x, y);
    });
}

struct segment {
    uint16_t x0, y0, x1, y1;
};

segment diagonal()
{
    return {0, 0, uint16_t(XResolution - 1), uint16_t(YResolution - 1)};
}

segment flat()
{
    return {0, uint16_t(YResolution / 2 - 20), uint16_t(XResolution - 1), uint16_t(YResolution / 2 + 20)};
}

void line_to(benchmark::State& state, uint16_t mode, segment (*shape)())
{
    if (!setup(state, mode))
        return;
    const segment s = shape();
    for (auto _ : state) {
        qel_set_color(uint16_t(state.iterations() & 0xFF));
        qel_move_to(s.x0, s.y0);
        qel_line_to(s.x1, s.y1);
        benchmark::ClobberMemory();
    }
}

// The same pixels as qel_line_to, in a buffer with no window.
void bresenham(uint8_t* buf, uint32_t pitch, const segment& s, uint8_t c)
{
    const int32_t dx = s.x1 > s.x0 ? s.x1 - s.x0 : s.x0 - s.x1, dy = s.y1 > s.y0 ? s.y1 - s.y0 : s.y0 - s.y1;
    const int32_t sx = s.x1 < s.x0 ? -1 : 1, sy = s.y1 < s.y0 ? -int32_t(pitch) : int32_t(pitch);
    const bool y_major = dy > dx;
    const int32_t M = y_major ? dy : dx, m = y_major ? dx : dy;
    const int32_t major = y_major ? sy : sx, minor = y_major ? sx : sy;
    uint8_t* p = buf + s.y0 * pitch + s.x0;
    int32_t e = 2 * m - M;
    for (int32_t n = M;; --n) {
        *p = c;
        if (n == 0)
            return;
        if (e >= 0) {
            p += minor;
            e -= 2 * M;
        }
        p += major;
        e += 2 * m;
    }
}

void bresenham_linear(benchmark::State& state, uint16_t mode, segment (*shape)())
{
    if (!setup(state, mode))
        return;
    const segment s = shape();
    for (auto _ : state) {
        bresenham(bios_vram(), BytesPerScanLine, s, uint8_t(state.iterations()));
        benchmark::ClobberMemory();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    for (uint16_t mode : {uint16_t(0x105), uint16_t(0x103)}) {
        char m[8];
        std::snprintf(m, sizeof m, "/%Xh", mode);
        auto add = [&](const char* name, auto fn, auto... args) {
            benchmark::RegisterBenchmark((std::string(name) + m).c_str(), fn, mode, args...);
        };
        add("BM_rect_fill_screen", rect_fill_screen);
        add("BM_memset_screen", memset_screen);
        add("BM_raster_lines_screen", raster_lines_screen);
        add("BM_memcpy_rows", memcpy_rows);
        add("BM_line_to_diagonal", line_to, diagonal);
        add("BM_bresenham_linear_diagonal", bresenham_linear, diagonal);
        add("BM_line_to_flat", line_to, flat);
        add("BM_bresenham_linear_flat", bresenham_linear, flat);
        add("BM_set_pixel_screen", set_pixel_screen);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
