// Drawing through the bank window against the same work on plain memory: a full-screen fill
// against memset, a screen of raster lines against memcpy of the same rows, lines against a
// Bresenham loop over a linear buffer. Each on the default card, in modes 105h and 103h.
#include "bench/alternate.h"
#include "bios/bios.h"
#include "qel_all/qel_all.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

uint8_t ROW[2048];
constexpr uint16_t MODES[] = {0x105, 0x103};

// The default card in the mode, its memory cleared.
bool setup(uint16_t mode)
{
    bios_reset();
    if (qel_init(mode) != 0)
        return false;
    std::memset(bios_vram(), 0, bios_vram_size());
    for (size_t i = 0; i < sizeof ROW; ++i)
        ROW[i] = uint8_t(i * 7 + 1);
    return true;
}

// One screen of drawing in colour c, made for the mode set up.
using draw = std::function<void(uint8_t c)>;

draw rect_fill_screen()
{
    return [](uint8_t c) {
        qel_set_color(c);
        qel_move_to(0, 0);
        qel_rect_fill(uint16_t(XResolution - 1), uint16_t(YResolution - 1));
    };
}

// The same bytes in one call.
draw memset_screen()
{
    return [](uint8_t c) { std::memset(bios_vram(), c, uint32_t(BytesPerScanLine) * YResolution); };
}

draw raster_lines_screen()
{
    return [](uint8_t) {
        for (uint16_t y = 0; y < YResolution; ++y)
            qel_raster_line(0, uint16_t(XResolution - 1), y, ROW + (y & 63));
    };
}

// The same rows at the same places.
draw memcpy_rows()
{
    return [](uint8_t) {
        uint8_t* vram = bios_vram();
        for (uint32_t y = 0; y < YResolution; ++y)
            std::memcpy(vram + y * BytesPerScanLine, ROW + (y & 63), XResolution);
    };
}

draw set_pixel_screen()
{
    return [](uint8_t c) {
        qel_set_color(c);
        for (uint16_t y = 0; y < YResolution; ++y)
            for (uint16_t x = 0; x < XResolution; ++x)
                qel_set_pixel(x, y);
    };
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

draw line_to(segment s)
{
    return [s](uint8_t c) {
        qel_set_color(c);
        qel_move_to(s.x0, s.y0);
        qel_line_to(s.x1, s.y1);
    };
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

draw bresenham_linear(segment s)
{
    return [s](uint8_t c) { bresenham(bios_vram(), BytesPerScanLine, s, c); };
}

// Every figure, each pair a figure and its baseline; the last for the record alone.
struct figure {
    const char* name;
    draw (*make)();
};
const figure figures[] = {
    {"BM_rect_fill_screen", rect_fill_screen},
    {"BM_memset_screen", memset_screen},
    {"BM_raster_lines_screen", raster_lines_screen},
    {"BM_memcpy_rows", memcpy_rows},
    {"BM_line_to_diagonal", [] { return line_to(diagonal()); }},
    {"BM_bresenham_linear_diagonal", [] { return bresenham_linear(diagonal()); }},
    {"BM_line_to_flat", [] { return line_to(flat()); }},
    {"BM_bresenham_linear_flat", [] { return bresenham_linear(flat()); }},
    {"BM_set_pixel_screen", set_pixel_screen},
};
constexpr size_t PAIRED = 8;

// Runs the figure once an iteration on the mode's screen, counting its pixels as bytes.
void screen(benchmark::State& state, uint16_t mode, draw (*make)())
{
    if (!setup(mode)) {
        state.SkipWithError("qel_init failed");
        return;
    }
    const draw d = make();
    for (auto _ : state) {
        d(uint8_t(state.iterations()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * XResolution * YResolution);
}

std::string mode_suffix(uint16_t mode)
{
    char m[8];
    std::snprintf(m, sizeof m, "/%Xh", mode);
    return m;
}

// The paired figures of each mode in alternation, each pair in turn.
int alternate_all(uint32_t rounds)
{
    for (uint16_t mode : MODES) {
        if (!setup(mode))
            return 1;
        for (size_t i = 0; i < PAIRED; i += 2) {
            std::vector<alternated> pair;
            for (const figure& f : {figures[i], figures[i + 1]})
                pair.push_back({f.name + mode_suffix(mode), [d = f.make()](uint32_t r) { d(uint8_t(r)); }});
            alternate(pair, rounds);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (uint32_t rounds = alternate_rounds(argc, argv))
        return alternate_all(rounds);
    for (uint16_t mode : MODES)
        for (const figure& f : figures)
            benchmark::RegisterBenchmark((f.name + mode_suffix(mode)).c_str(), screen, mode, f.make);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
