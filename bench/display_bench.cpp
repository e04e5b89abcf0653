// The display path against libtiff: open, header, directory, every strip into the 256-colour
// screen (mode 105h), close; and the tag-dump cycle against libtiff's directory read.
// Files are 1024 x 768, 16 rows per strip, written with libtiff into the folder QEL_BENCH_DIR
// (bench/run makes a fresh one and removes it) and kept in the page cache.
// `display_bench --batch=N` writes N small files of the same kinds there for the
// whole-process figures, lists their names (relative to the folder) in batch.txt, and ends.
#include "bench/alternate.h"
#include "bios/bios.h"
#include "qel_all/qel_all.h"
#include "tifflb/tifflb.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <string>
#include <utility>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t W = 1024, H = 768, ROWS = 16;

struct kind {
    const char* name;
    uint16_t bits, samples, photometric;
    uint32_t tile = 0;  // tile width and length; 0: strips of ROWS rows
};

const kind kinds[] = {
    {"grey8", 8, 1, PHOTOMETRIC_MINISBLACK}, {"bilevel1", 1, 1, PHOTOMETRIC_MINISBLACK},
    {"palette4", 4, 1, PHOTOMETRIC_PALETTE},  {"palette8", 8, 1, PHOTOMETRIC_PALETTE},
    {"rgb888", 8, 3, PHOTOMETRIC_RGB},
};

// What the extended mode draws, against libtiff reading the same into the frame buffer.
const kind extended_kinds[] = {
    {"ext_rgb888", 8, 3, PHOTOMETRIC_RGB}, {"ext_grey8", 8, 1, PHOTOMETRIC_MINISBLACK},
    {"ext_grey16", 16, 1, PHOTOMETRIC_MINISBLACK}, {"ext_rgb888_tiled", 8, 3, PHOTOMETRIC_RGB, 256},
};

uint32_t row_bytes(const kind& k)
{
    return (W * k.bits * k.samples + 7) / 8;
}

std::string folder()
{
    const char* dir = std::getenv("QEL_BENCH_DIR");
    if (!dir || !*dir) {
        std::fprintf(stderr, "display_bench: QEL_BENCH_DIR must name a folder for its files (bench/run sets it)\n");
        std::exit(2);
    }
    return dir;
}

std::string path_of(const kind& k)
{
    return folder() + "/" + k.name + ".tif";
}

void write_file(const kind& k, const std::string& path, uint32_t w = W, uint32_t h = H)
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t) {
        std::fprintf(stderr, "display_bench: cannot write %s\n", path.c_str());
        std::exit(2);
    }
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, k.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, k.samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, k.photometric);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (k.tile) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, k.tile);
        TIFFSetField(t, TIFFTAG_TILELENGTH, k.tile);
    } else {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, ROWS);
    }
    if (k.photometric == PHOTOMETRIC_PALETTE) {
        std::vector<uint16_t> r(1u << k.bits), g(r.size()), b(r.size());
        for (size_t i = 0; i < r.size(); ++i) {
            r[i] = uint16_t(i * 257 * 255 / (r.size() - 1));
            g[i] = uint16_t(65535 - r[i]);
            b[i] = uint16_t((i * 7919) & 0xFFFF);
        }
        TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    }
    if (k.tile) {
        std::vector<uint8_t> tile(size_t(TIFFTileSize(t)));
        for (uint32_t n = 0; n < TIFFNumberOfTiles(t); ++n) {
            for (size_t i = 0; i < tile.size(); ++i)
                tile[i] = uint8_t(i * 13 + n * 29);
            TIFFWriteEncodedTile(t, n, tile.data(), tsize_t(tile.size()));
        }
        TIFFClose(t);
        return;
    }
    std::vector<uint8_t> strip((w * k.bits * k.samples + 7) / 8 * ROWS);
    for (uint32_t s = 0; s < (h + ROWS - 1) / ROWS; ++s) {
        for (size_t i = 0; i < strip.size(); ++i)
            strip[i] = uint8_t(i * 13 + s * 29);
        TIFFWriteEncodedStrip(t, s, strip.data(), tsize_t(strip.size()));
    }
    TIFFClose(t);
}

void setup_once()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    TIFFSetWarningHandler(nullptr);
    for (const auto& k : kinds)
        write_file(k, path_of(k));
    for (const auto& k : extended_kinds)
        write_file(k, path_of(k));
    qel_init(0x105);
}

// The conversion of our display, done the plain way over a libtiff strip.
void to_indices(const kind& k, const uint8_t* src, uint8_t* dst, uint32_t n = W)
{
    if (k.samples == 3) {
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* p = src + 3 * i;
            dst[i] = uint8_t((p[0] & 0xE0) | ((p[1] >> 5) << 2) | (p[2] >> 6));
        }
    } else if (k.bits == 16) {
        const auto* s = reinterpret_cast<const uint16_t*>(src);
        for (uint32_t i = 0; i < n; ++i)
            dst[i] = uint8_t((uint32_t(s[i]) * 255 + 32767) / 65535);
    } else if (k.bits < 8) {
        uint32_t per = 8 / k.bits, mask = (1u << k.bits) - 1;
        for (uint32_t i = 0; i < n; ++i)
            dst[i] = uint8_t((src[i / per] >> (8 - k.bits * (i % per + 1))) & mask);
    } else {
        std::memcpy(dst, src, n);
    }
}

// One run of a figure, made for a kind of file.
using round = std::function<void()>;

round display_in_mode(const kind& k, bool extended)
{
    return [path = path_of(k), extended] {
        tf_set_extended(extended);
        tf_open_file(path.c_str());
        tf_get_file_info();
        tf_set_defaults();
        tf_read_ifd();
        tf_display_image(0, 0);
        tf_close_file();
        tf_set_extended(0);
        benchmark::DoNotOptimize(bios_vram()[0]);
    };
}

round display_image(const kind& k)
{
    return display_in_mode(k, false);
}

round extended_display_image(const kind& k)
{
    return display_in_mode(k, true);
}

// Tile by tile, each row of a tile converted into its place in the frame buffer.
round libtiff_tiles_to_framebuffer(const kind& k)
{
    return [path = path_of(k), &k, frame = std::vector<uint8_t>(W * H)]() mutable {
        TIFF* t = TIFFOpen(path.c_str(), "r");
        std::vector<uint8_t> tile(size_t(TIFFTileSize(t)));
        const uint32_t tile_row = (k.tile * k.bits * k.samples + 7) / 8;
        for (uint32_t y = 0; y < H; y += k.tile)
            for (uint32_t x = 0; x < W; x += k.tile) {
                TIFFReadEncodedTile(t, TIFFComputeTile(t, x, y, 0, 0), tile.data(), tsize_t(tile.size()));
                for (uint32_t r = 0; r < k.tile && y + r < H; ++r) {
                    uint8_t line[W];
                    to_indices(k, tile.data() + r * tile_row, line, k.tile);
                    std::memcpy(&frame[(y + r) * W + x], line, std::min(k.tile, W - x));
                }
            }
        TIFFClose(t);
    };
}

round libtiff_to_framebuffer(const kind& k)
{
    if (k.tile)
        return libtiff_tiles_to_framebuffer(k);
    return [path = path_of(k), &k, frame = std::vector<uint8_t>(W * H),
            strip = std::vector<uint8_t>(row_bytes(k) * ROWS)]() mutable {
        TIFF* t = TIFFOpen(path.c_str(), "r");
        uint32_t strips = TIFFNumberOfStrips(t);
        for (uint32_t s = 0; s < strips; ++s) {
            tsize_t n = TIFFReadEncodedStrip(t, s, strip.data(), tsize_t(strip.size()));
            uint32_t rows = uint32_t(n) / row_bytes(k);
            for (uint32_t r = 0; r < rows; ++r) {
                uint8_t line[W];
                to_indices(k, strip.data() + r * row_bytes(k), line);
                std::memcpy(&frame[(s * ROWS + r) * W], line, W);
            }
        }
        TIFFClose(t);
    };
}

// A page-aligned buffer of n bytes, cleared.
std::shared_ptr<uint8_t> page_buffer(size_t n)
{
    std::shared_ptr<uint8_t> b(static_cast<uint8_t*>(std::aligned_alloc(4096, (n + 4095) / 4096 * 4096)), std::free);
    std::memset(b.get(), 0, n);
    return b;
}

// The buffers are page-aligned, so that the copy runs at the machine's speed whatever the
// allocator hands out: some processors copy many times slower when the target lies a few
// bytes past the source in the page.
round read_and_copy(const kind& k)
{
    const size_t file_size = row_bytes(k) * H + 65536, frame_size = row_bytes(k) * H;
    return [path = path_of(k), file_size, frame_size, file = page_buffer(file_size), frame = page_buffer(frame_size)] {
        int fd = ::open(path.c_str(), O_RDONLY);
        ssize_t n = ::read(fd, file.get(), file_size);
        ::close(fd);
        std::memcpy(frame.get(), file.get() + 8, std::min(size_t(n), frame_size));
    };
}

round tagdump_cycle(const kind& k)
{
    return [path = path_of(k)] {
        tf_open_file(path.c_str());
        tf_get_file_info();
        tf_set_defaults();
        tf_read_ifd();
        tf_close_file();
        benchmark::DoNotOptimize(TF_ImageWidth);
    };
}

round libtiff_read_directory(const kind& k)
{
    return [path = path_of(k)] {
        TIFF* t = TIFFOpen(path.c_str(), "r");
        uint32_t w = 0, l = 0, rows = 0, subfile = 0;
        uint16_t bits = 0, comp = 0, photo = 0, spp = 0, planar = 0, unit = 0, pred = 0;
        float xres = 0, yres = 0;
        TIFFGetField(t, TIFFTAG_SUBFILETYPE, &subfile);
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &l);
        TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetField(t, TIFFTAG_COMPRESSION, &comp);
        TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photo);
        TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
        TIFFGetField(t, TIFFTAG_ROWSPERSTRIP, &rows);
        TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres);
        TIFFGetField(t, TIFFTAG_YRESOLUTION, &yres);
        TIFFGetField(t, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetField(t, TIFFTAG_RESOLUTIONUNIT, &unit);
        TIFFGetField(t, TIFFTAG_PREDICTOR, &pred);
        uint64_t* offsets = nullptr;
        uint64_t* counts = nullptr;
        TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets);
        TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts);
        benchmark::DoNotOptimize(w + l + bits + comp + photo + spp + rows);
        benchmark::DoNotOptimize(offsets);
        TIFFNumberOfDirectories(t);
        TIFFClose(t);
    };
}

void run(benchmark::State& state, round (*make)(const kind&), const kind& k)
{
    setup_once();
    const round r = make(k);
    for (auto _ : state) {
        r();
        benchmark::ClobberMemory();
    }
}

// The figures of each kind against libtiff and the limit, in alternation; the tag-dump
// cycle against libtiff's directory read, on the first kind.
int alternate_all(uint32_t rounds)
{
    setup_once();
    for (const auto& k : kinds)
        alternate({{"BM_display_image/" + std::string(k.name), [r = display_image(k)](uint32_t) { r(); }},
                   {"BM_libtiff_to_framebuffer/" + std::string(k.name), [r = libtiff_to_framebuffer(k)](uint32_t) { r(); }},
                   {"BM_read_and_copy/" + std::string(k.name), [r = read_and_copy(k)](uint32_t) { r(); }}},
                  rounds);
    for (const auto& k : extended_kinds)
        alternate({{"BM_extended_display/" + std::string(k.name), [r = extended_display_image(k)](uint32_t) { r(); }},
                   {"BM_libtiff_to_framebuffer/" + std::string(k.name), [r = libtiff_to_framebuffer(k)](uint32_t) { r(); }}},
                  rounds);
    alternate({{"BM_tagdump_cycle", [r = tagdump_cycle(kinds[0])](uint32_t) { r(); }},
               {"BM_libtiff_read_directory", [r = libtiff_read_directory(kinds[0])](uint32_t) { r(); }}},
              rounds);
    return 0;
}

// Small files of every kind, 96 x 64 in strips of 16 rows, and the list of their names.
int write_batch(int n)
{
    const std::string dir = folder() + "/batch";
    ::mkdir(dir.c_str(), 0777);
    FILE* names = std::fopen((folder() + "/batch.txt").c_str(), "w");
    if (!names)
        return 2;
    for (int i = 0; i < n; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/%04d.tif", i);
        write_file(kinds[i % (sizeof kinds / sizeof kinds[0])], dir + name, 96, 64);
        std::fprintf(names, "batch%s\n", name);
    }
    return std::fclose(names) == 0 ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strncmp(argv[1], "--batch=", 8) == 0) {
        TIFFSetWarningHandler(nullptr);
        return write_batch(std::atoi(argv[1] + 8));
    }
    if (uint32_t rounds = alternate_rounds(argc, argv))
        return alternate_all(rounds);
    using make = round (*)(const kind&);
    for (const auto& k : kinds) {
        const std::pair<const char*, make> figures[] = {
            {"BM_display_image/", display_image},
            {"BM_libtiff_to_framebuffer/", libtiff_to_framebuffer},
            {"BM_read_and_copy/", read_and_copy},
        };
        for (auto [name, fn] : figures)
            benchmark::RegisterBenchmark((name + std::string(k.name)).c_str(), run, fn, k)
                ->Unit(benchmark::kMicrosecond);
    }
    for (const auto& k : extended_kinds) {
        benchmark::RegisterBenchmark(("BM_extended_display/" + std::string(k.name)).c_str(), run,
                                     make(extended_display_image), k)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_libtiff_to_framebuffer/" + std::string(k.name)).c_str(), run,
                                     make(libtiff_to_framebuffer), k)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("BM_tagdump_cycle", run, make(tagdump_cycle), kinds[0])->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_libtiff_read_directory", run, make(libtiff_read_directory), kinds[0])
        ->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
