// The terminal display's encoding: the time of one whole picture of a screen in each protocol
// (block symbols through libchafa, sixels, kitty's and iTerm2's images), at the cells of a
// terminal of a fixed size. The screen is a snapshot, QEL_BENCH_SCREEN (bench/term_bytes.py
// writes it through the dialogue). `term_bench --fit` prints the cells the picture takes in
// each protocol there, "NAME COLS ROWS" a line, and ends.
#include "host/term/term_draw.h"
#include "tests/png_read.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The terminal bench/term_bytes.py draws in: 160 x 50 cells of 8 x 16 pixels.
const term_size TERMINAL{160, 50, 1280, 800};

const term_pixels protocols[] = {term_pixels::symbols, term_pixels::sixel, term_pixels::kitty, term_pixels::iterm};

struct screen {
    png_picture pic;
    uint8_t dac[256][3] = {};

    term_frame frame() const { return {pic.width, pic.height, pic.pixels.data(), dac}; }
};

// The snapshot with its palette back as the DAC's six bits.
const screen& the_screen()
{
    static screen s = [] {
        screen read;
        const char* path = std::getenv("QEL_BENCH_SCREEN");
        if (!path || !read_png(path, read.pic)) {
            std::fprintf(stderr, "term_bench: QEL_BENCH_SCREEN must name an 8-bit indexed snapshot\n");
            std::exit(2);
        }
        for (int i = 0; i < read.pic.palette_size; ++i) {
            read.dac[i][0] = uint8_t(read.pic.palette[i].red >> 2);
            read.dac[i][1] = uint8_t(read.pic.palette[i].green >> 2);
            read.dac[i][2] = uint8_t(read.pic.palette[i].blue >> 2);
        }
        return read;
    }();
    return s;
}

term_caps caps_of(term_pixels p)
{
    term_caps caps;
    caps.pixels = p;
    caps.colours = term_colours::truecolour;
    return caps;
}

void BM_term_full_frame(benchmark::State& state, term_pixels p)
{
    const screen& s = the_screen();
    term_caps caps = caps_of(p);
    term_place place = term_fit(s.pic.width, s.pic.height, TERMINAL, caps);
    size_t bytes = 0;
    for (auto _ : state) {
        std::string out = term_draw(s.frame(), place, caps);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = double(bytes);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--fit") == 0) {
        const screen& s = the_screen();
        for (term_pixels p : protocols) {
            term_place place = term_fit(s.pic.width, s.pic.height, TERMINAL, caps_of(p));
            std::printf("%s %u %u\n", term_pixels_name(p), place.cols, place.rows);
        }
        return 0;
    }
    for (term_pixels p : protocols)
        benchmark::RegisterBenchmark((std::string("BM_term_full_frame/") + term_pixels_name(p)).c_str(),
                                     BM_term_full_frame, p)
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
