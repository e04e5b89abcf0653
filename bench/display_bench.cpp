// The display path against libtiff: open, header, directory, every strip into the 256-colour
// screen (mode 105h), close; and the tag-dump cycle against libtiff's directory read.
// Files are 1024 x 768, 16 rows per strip (the extended mode's also compressed, tiled, or a
// scanned page), written with libtiff into the folder QEL_BENCH_DIR (bench/run makes a fresh
// one and removes it) and kept in the page cache.
// `display_bench --batch=N` writes N small files of the same kinds there for the
// whole-process figures, lists their names (relative to the folder) in batch.txt, and ends.
#include "bench/alternate.h"
#include "bios/bios.h"
#include "qel_all/qel_all.h"
#include "tifflb/codec/codec.h"
#include "tifflb/tifflb.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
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
    uint32_t tile = 0;  // tile width and length; 0: strips of `rows` rows
    uint16_t compression = COMPRESSION_NONE, predictor = 1;
    uint32_t width = W, length = H, rows = ROWS;
};

const kind kinds[] = {
    {"grey8", 8, 1, PHOTOMETRIC_MINISBLACK}, {"bilevel1", 1, 1, PHOTOMETRIC_MINISBLACK},
    {"palette4", 4, 1, PHOTOMETRIC_PALETTE},  {"palette8", 8, 1, PHOTOMETRIC_PALETTE},
    {"rgb888", 8, 3, PHOTOMETRIC_RGB},
};

// What the extended mode draws, against libtiff reading the same into the frame buffer; a
// kind whose codec this build lacks has no figures. Compressed files hold a photograph's
// detail, the G4 page a typed A4 page scanned at 300 dpi.
constexpr uint16_t RGB = PHOTOMETRIC_RGB, GREY = PHOTOMETRIC_MINISBLACK;
const kind extended_kinds[] = {
    {"ext_rgb888", 8, 3, RGB},
    {"ext_grey8", 8, 1, GREY},
    {"ext_grey16", 16, 1, GREY},
    {"ext_rgb888_tiled", 8, 3, RGB, 256},
    {"ext_lzw_rgb", 8, 3, RGB, 0, COMPRESSION_LZW},
    {"ext_lzw_grey", 8, 1, GREY, 0, COMPRESSION_LZW},
    {"ext_deflate_rgb", 8, 3, RGB, 0, COMPRESSION_ADOBE_DEFLATE},
    {"ext_deflate_grey", 8, 1, GREY, 0, COMPRESSION_ADOBE_DEFLATE},
    {"ext_packbits_rgb", 8, 3, RGB, 0, COMPRESSION_PACKBITS},
    {"ext_packbits_grey", 8, 1, GREY, 0, COMPRESSION_PACKBITS},
    {"ext_zstd_rgb", 8, 3, RGB, 0, COMPRESSION_ZSTD},
    {"ext_zstd_grey", 8, 1, GREY, 0, COMPRESSION_ZSTD},
    {"ext_deflate_tiled_rgb", 8, 3, RGB, 256, COMPRESSION_ADOBE_DEFLATE},
    {"ext_deflate_tiled_grey", 8, 1, GREY, 256, COMPRESSION_ADOBE_DEFLATE},
    {"ext_deflate_grey16", 16, 1, GREY, 0, COMPRESSION_ADOBE_DEFLATE, 2},
    {"ext_jpeg_ycbcr_2x2", 8, 3, PHOTOMETRIC_YCBCR, 0, COMPRESSION_JPEG},
    {"ext_g4_page", 1, 1, PHOTOMETRIC_MINISWHITE, 0, COMPRESSION_CCITTFAX4, 1, 2480, 3508, 3508},
};

bool has_codec(const kind& k)
{
    return tf_codec_of(k.compression) != nullptr;
}

uint32_t row_bytes(const kind& k)
{
    return (k.width * k.bits * k.samples + 7) / 8;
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

// A photograph's worth of detail in 16 bits: smooth shapes, edges and a little noise, so that
// each codec meets runs, repeats and strings as it would in a real picture.
uint16_t photo(uint32_t x, uint32_t y, uint32_t s, uint32_t& noise)
{
    noise = noise * 1103515245 + 12345;
    const double v = 0.5 + 0.35 * std::sin(x / (37.0 + 11 * s)) * std::cos(y / 23.0) + (x / 128 + y / 96) % 2 * 0.1;
    return uint16_t(std::lround(v * 58000) + (noise >> 21));
}

// A typed page: 1-inch margins, lines of 50 rows in paragraphs of 12, words of glyphs 24
// pixels apart made of stems, bars and bowls. Whether pixel (x, y) is ink.
bool page_ink(uint32_t x, uint32_t y)
{
    constexpr uint32_t MARGIN = 300, LINE = 50, CELL = 24, GLYPH_W = 20, GLYPH_H = 32, GLYPHS = 48;
    static const std::vector<uint8_t> glyphs = [] {
        std::vector<uint8_t> g(GLYPHS * GLYPH_W * GLYPH_H);
        uint32_t seed = 7;
        auto next = [&seed](uint32_t n) { return ((seed = seed * 1103515245 + 12345) >> 16 & 0x7FFF) % n; };
        for (uint32_t i = 0; i < GLYPHS; ++i) {
            uint8_t* p = &g[i * GLYPH_W * GLYPH_H];
            const uint32_t stem = next(16), bar = 12 + next(20), top = next(2) * 12;
            const double cx = 6 + next(8), cy = 14 + next(10), r = 5 + next(3);
            const uint32_t strokes = 1 + next(7);
            for (uint32_t gy = 0; gy < GLYPH_H; ++gy)
                for (uint32_t gx = 0; gx < GLYPH_W; ++gx) {
                    const double d = std::hypot(gx - cx, gy - cy);
                    p[gy * GLYPH_W + gx] = uint8_t(((strokes & 1) && gx >= stem && gx < stem + 4 && gy >= top) ||
                                                   ((strokes & 2) && gy >= bar && gy < bar + 3) ||
                                                   ((strokes & 4) && std::fabs(d - r) < 1.8));
                }
        }
        return g;
    }();
    if (x < MARGIN || x >= 2480 - MARGIN || y < MARGIN || y >= 3508 - MARGIN)
        return false;
    const uint32_t line = (y - MARGIN) / LINE, gy = (y - MARGIN) % LINE, c = (x - MARGIN) / CELL, gx = (x - MARGIN) % CELL;
    if (line % 13 == 12 || gy >= GLYPH_H || gx >= GLYPH_W)
        return false;
    uint32_t h = (line * 977 + c) * 2654435761u;
    h ^= h >> 15;
    if (h % 7 == 0 || (line % 13 == 11 && c > 20 + line % 40))  // spaces; a paragraph's last line
        return false;
    return glyphs[(h >> 8) % GLYPHS * GLYPH_W * GLYPH_H + gy * GLYPH_W + gx] != 0;
}

// The bytes of a strip or tile `n` of w x rows pixels at (x0, y0): a pattern for uncompressed
// files, where the bytes do not matter, else a photograph or the page.
void fill_piece(const kind& k, std::vector<uint8_t>& piece, uint32_t n, uint32_t x0, uint32_t y0, uint32_t w,
                uint32_t rows)
{
    if (k.compression == COMPRESSION_NONE) {
        for (size_t i = 0; i < piece.size(); ++i)
            piece[i] = uint8_t(i * 13 + n * 29);
        return;
    }
    if (k.bits == 1) {
        std::fill(piece.begin(), piece.end(), 0);
        const uint32_t stride = (w + 7) / 8;
        for (uint32_t y = 0; y < rows; ++y)
            for (uint32_t x = 0; x < w; ++x)
                if (page_ink(x0 + x, y0 + y))
                    piece[y * stride + x / 8] |= uint8_t(0x80 >> (x % 8));
        return;
    }
    uint32_t noise = n + 1;
    const size_t bytes = k.bits / 8u;
    for (uint32_t y = 0; y < rows; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (uint32_t s = 0; s < k.samples; ++s) {
                const uint16_t v = photo(x0 + x, y0 + y, s, noise);
                uint8_t* p = &piece[((size_t(y) * w + x) * k.samples + s) * bytes];
                if (bytes == 2)
                    std::memcpy(p, &v, 2);
                else
                    *p = uint8_t(v >> 8);
            }
}

// libtiff reads YCbCr JPEG files as RGB, as the extended mode has them.
TIFF* open_for_reading(const kind& k, const std::string& path)
{
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (t && k.compression == COMPRESSION_JPEG && k.photometric == PHOTOMETRIC_YCBCR)
        TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    return t;
}

void write_file(const kind& k, const std::string& path, uint32_t w = 0, uint32_t h = 0)
{
    w = w ? w : k.width;
    h = h ? h : k.length;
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
    TIFFSetField(t, TIFFTAG_COMPRESSION, k.compression);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (k.predictor != 1)
        TIFFSetField(t, TIFFTAG_PREDICTOR, k.predictor);
    if (k.compression == COMPRESSION_JPEG) {
        TIFFSetField(t, TIFFTAG_JPEGQUALITY, 85);
        if (k.photometric == PHOTOMETRIC_YCBCR) {
            TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
            TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        }
    }
    if (k.compression == COMPRESSION_CCITTFAX4)
        TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0f), TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0f);
    if (k.tile) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, k.tile);
        TIFFSetField(t, TIFFTAG_TILELENGTH, k.tile);
    } else {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, k.rows);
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
        std::vector<uint8_t> tile(size_t(k.tile) * k.tile * k.samples * k.bits / 8);
        const uint32_t across = (w + k.tile - 1) / k.tile;
        for (uint32_t n = 0; n < TIFFNumberOfTiles(t); ++n) {
            fill_piece(k, tile, n, n % across * k.tile, n / across * k.tile, k.tile, k.tile);
            TIFFWriteEncodedTile(t, n, tile.data(), tsize_t(tile.size()));
        }
        TIFFClose(t);
        return;
    }
    std::vector<uint8_t> strip((w * k.bits * k.samples + 7) / 8 * k.rows);
    for (uint32_t s = 0; s < (h + k.rows - 1) / k.rows; ++s) {
        const uint32_t rows = std::min(k.rows, h - s * k.rows);
        strip.resize((w * k.bits * k.samples + 7) / 8 * rows);
        fill_piece(k, strip, s, 0, s * k.rows, w, rows);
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
using round_fn = std::function<void()>;

round_fn display_in_mode(const kind& k, bool extended)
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

round_fn display_image(const kind& k)
{
    return display_in_mode(k, false);
}

round_fn extended_display_image(const kind& k)
{
    return display_in_mode(k, true);
}

// Tile by tile, each row of a tile converted into its place in the frame buffer.
round_fn libtiff_tiles_to_framebuffer(const kind& k)
{
    return [path = path_of(k), &k, frame = std::vector<uint8_t>(W * H)]() mutable {
        TIFF* t = open_for_reading(k, path);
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

// Strip by strip, each row that lands on the screen converted into its place in the frame
// buffer (of a page larger than the screen, its top left corner).
round_fn libtiff_to_framebuffer(const kind& k)
{
    if (k.tile)
        return libtiff_tiles_to_framebuffer(k);
    return [path = path_of(k), &k, frame = std::vector<uint8_t>(W * H),
            strip = std::vector<uint8_t>(size_t(row_bytes(k)) * k.rows)]() mutable {
        TIFF* t = open_for_reading(k, path);
        const uint32_t strips = TIFFNumberOfStrips(t), shown = std::min(W, k.width);
        for (uint32_t s = 0; s < strips; ++s) {
            tsize_t n = TIFFReadEncodedStrip(t, s, strip.data(), tsize_t(strip.size()));
            uint32_t rows = uint32_t(n) / row_bytes(k);
            for (uint32_t r = 0; r < rows && s * k.rows + r < H; ++r) {
                uint8_t line[W];
                to_indices(k, strip.data() + r * row_bytes(k), line, shown);
                std::memcpy(&frame[(s * k.rows + r) * W], line, shown);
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
round_fn read_and_copy(const kind& k)
{
    const size_t file_size = row_bytes(k) * H + 65536, frame_size = row_bytes(k) * H;
    return [path = path_of(k), file_size, frame_size, file = page_buffer(file_size), frame = page_buffer(frame_size)] {
        int fd = ::open(path.c_str(), O_RDONLY);
        ssize_t n = ::read(fd, file.get(), file_size);
        ::close(fd);
        std::memcpy(frame.get(), file.get() + 8, std::min(size_t(n), frame_size));
    };
}

round_fn tagdump_cycle(const kind& k)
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

round_fn libtiff_read_directory(const kind& k)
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

void run(benchmark::State& state, round_fn (*make)(const kind&), const kind& k)
{
    setup_once();
    const round_fn r = make(k);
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
        if (has_codec(k))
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
    using make = round_fn (*)(const kind&);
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
        if (!has_codec(k))
            continue;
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
