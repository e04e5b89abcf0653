// The extended reader's codecs against libtiff: every strip or tile of a 1024 x 768 file,
// read from the file and decoded (the predictor undone), by ours and by libtiff's
// TIFFReadEncodedStrip or TIFFReadEncodedTile. Files are written with libtiff into the folder
// QEL_BENCH_DIR (bench/run makes a fresh one and removes it) and kept in the page cache.
// Each kind is a row of `kinds`: a figure of the whole display path can take the same files.
#include "bench/alternate.h"
#include "tifflb/codec/codec.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <functional>
#include <string>
#include <utility>
#include <unistd.h>
#include <vector>

namespace {

// Both piece sizes divide the image exactly: 768 / 16 gives 48 strips, and 1024 / 256 by 768 / 256
// gives 4 x 3 = 12 tiles. write_file relies on this, since it always writes full pieces and counts
// the tiles across with a truncating W / TILE; a width of 1100 would leave the right edge without
// tiles.
constexpr uint32_t W = 1024, H = 768, ROWS = 16, TILE = 256;

// The name goes into both the file name and the figure name, so two rows must not share one.
// Predictor 1 means none and 2 horizontal differencing; bits must be 8 or 16, because write_file
// stores whole bytes per sample.
struct kind {
    const char* name;
    uint16_t compression, predictor, bits, samples;
    bool tiled;
};

const kind kinds[] = {
    {"lzw_rgb", COMPRESSION_LZW, 1, 8, 3, false},
    {"lzw_grey", COMPRESSION_LZW, 1, 8, 1, false},
    {"lzw_predictor_rgb", COMPRESSION_LZW, 2, 8, 3, false},
    {"deflate_rgb", COMPRESSION_ADOBE_DEFLATE, 1, 8, 3, false},
    {"deflate_grey", COMPRESSION_ADOBE_DEFLATE, 1, 8, 1, false},
    {"packbits_rgb", COMPRESSION_PACKBITS, 1, 8, 3, false},
    {"packbits_grey", COMPRESSION_PACKBITS, 1, 8, 1, false},
    {"zstd_rgb", COMPRESSION_ZSTD, 1, 8, 3, false},
    {"zstd_grey", COMPRESSION_ZSTD, 1, 8, 1, false},
    {"deflate_tiled_rgb", COMPRESSION_ADOBE_DEFLATE, 1, 8, 3, true},
    {"deflate_tiled_grey", COMPRESSION_ADOBE_DEFLATE, 1, 8, 1, true},
    {"lzw_predictor_grey16", COMPRESSION_LZW, 2, 16, 1, false},
    {"deflate_predictor_grey16", COMPRESSION_ADOBE_DEFLATE, 2, 16, 1, false},
};

std::string path_of(const kind& k)
{
    const char* dir = std::getenv("QEL_BENCH_DIR");
    if (!dir || !*dir) {
        std::fprintf(stderr, "codec_bench: QEL_BENCH_DIR must name a folder for its files (bench/run sets it)\n");
        std::exit(2);
    }
    return std::string(dir) + "/codec_" + k.name + ".tif";
}

// A photograph's worth of detail: smooth shapes, edges and a little noise, so that each
// codec meets runs, repeats and strings as it would in a real picture.
uint16_t sample(uint32_t x, uint32_t y, uint32_t s, uint32_t& noise)
{
    // The generator's state lives with the caller and advances once per sample, so a value depends
    // on the order of the calls as well as on its position.
    noise = noise * 1103515245 + 12345;
    // The waves give 0.15 to 0.85 and the 128 x 96 checkerboard adds 0 or 0.1, so v * 65000 stays
    // between 9750 and 61750 and fits 16 bits.
    const double v = 0.5 + 0.35 * std::sin(x / (37.0 + 11 * s)) * std::cos(y / 23.0) + (x / 128 + y / 96) % 2 * 0.1;
    // The XOR touches only bits 0 to 10, so it cannot overflow. Three noise bits land in bits 8 to
    // 10, which leaves an 8-bit sample, the high byte, with noise in its lowest three bits.
    return uint16_t(std::lround(v * 65000) ^ (noise >> 29 << 8) ^ (noise >> 16 & 0xFF));
}

void write_file(const kind& k)
{
    TIFF* t = TIFFOpen(path_of(k).c_str(), "w");
    if (!t) {
        std::fprintf(stderr, "codec_bench: cannot write %s\n", path_of(k).c_str());
        std::exit(2);
    }
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, W);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, H);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, k.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, k.samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, k.samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_COMPRESSION, k.compression);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // The predictor tag belongs to the codecs that support it, so it is set after the compression
    // and left out for kinds without one, PackBits among them.
    if (k.predictor != 1)
        TIFFSetField(t, TIFFTAG_PREDICTOR, k.predictor);
    const uint32_t w = k.tiled ? TILE : W, rows = k.tiled ? TILE : ROWS;
    if (k.tiled) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, TILE);
        TIFFSetField(t, TIFFTAG_TILELENGTH, TILE);
    } else {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, ROWS);
    }
    const size_t bytes = k.bits / 8u;
    std::vector<uint8_t> piece(size_t(w) * k.samples * bytes * rows);
    uint32_t noise = 1;
    const uint32_t across = k.tiled ? W / TILE : 1;
    for (uint32_t n = 0; n < across * ((H + rows - 1) / rows); ++n) {
        // Pieces are numbered left to right, then down: tile 5 of 4 across starts at x0 = 256, y0
        // = 256. For strips across is 1, so x0 stays 0 and strip 5 starts at row 80.
        const uint32_t x0 = n % across * w, y0 = n / across * rows;
        for (uint32_t y = 0; y < rows; ++y)
            for (uint32_t x = 0; x < w; ++x)
                for (uint32_t s = 0; s < k.samples; ++s) {
                    const uint16_t v = sample(x0 + x, y0 + y, s, noise);
                    uint8_t* p = &piece[((size_t(y) * w + x) * k.samples + s) * bytes];
                    // 16-bit samples go in the machine's own byte order, as libtiff expects them;
                    // 8-bit ones keep the high byte.
                    if (bytes == 2)
                        std::memcpy(p, &v, 2);
                    else
                        *p = uint8_t(v >> 8);
                }
        if (k.tiled)
            TIFFWriteEncodedTile(t, n, piece.data(), tsize_t(piece.size()));
        else
            TIFFWriteEncodedStrip(t, n, piece.data(), tsize_t(piece.size()));
    }
    TIFFClose(t);
}

// The files, written at the first figure that needs them.
void setup_once()
{
    // The static's initialiser runs on the first call only, so later figures reuse the files.
    static const bool written = [] {
        TIFFSetWarningHandler(nullptr);
        for (const kind& k : kinds)
            write_file(k);
        return true;
    }();
    benchmark::DoNotOptimize(written);
}

// One run of a figure, made for a kind of file; the file stays open between runs.
using piece_round_fn = std::function<void()>;
using piece_round = piece_round_fn(const kind&);

// Ours: each piece's stored bytes decoded from the file mapped in memory, as libtiff reads
// them, into one buffer.
piece_round_fn ours(const kind& k)
{
    // libtiff serves here only to find where the pieces lie. This, the mapping and the buffer are
    // prepared before the closure exists, so none of it is timed.
    TIFF* t = TIFFOpen(path_of(k).c_str(), "r");
    const uint32_t n = k.tiled ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
    std::vector<uint64_t> offsets(n), counts(n);
    for (uint32_t i = 0; i < n; ++i) {
        offsets[i] = TIFFGetStrileOffset(t, i);
        counts[i] = TIFFGetStrileByteCount(t, i);
    }
    const size_t piece_size = size_t(k.tiled ? TIFFTileSize(t) : TIFFStripSize(t));
    TIFFClose(t);
    const tf_codec* codec = tf_codec_of(k.compression);
    const int fd = ::open(path_of(k).c_str(), O_RDONLY);
    struct stat st {};
    ::fstat(fd, &st);
    // A mapping stays valid after its descriptor is closed.
    const auto* file = static_cast<const uint8_t*>(::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0));
    ::close(fd);
    // The capture copies the kind itself, not the reference, along with the offsets and counts;
    // mutable lets each run decode into the closure's own buffer.
    return [=, out = std::vector<uint8_t>(piece_size)]() mutable {
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t rows = k.tiled ? TILE : std::min(ROWS, H - i * ROWS);
            const tf_piece piece{k.tiled ? TILE : W, rows, k.bits, k.samples, 1, 1, false, 0, 0, nullptr, 0, {2, 2}};
            const size_t size = tf_piece_row_bytes(piece, k.samples) * rows;
            // The order matters: the mapping and the piece's bounds are checked before decode
            // reads a byte, and the predictor is undone only on decoded data. decode reports
            // failure with a nonzero result, tf_unpredict with false.
            if (file == MAP_FAILED || offsets[i] + counts[i] > uint64_t(st.st_size) ||
                codec->decode(piece, file + offsets[i], counts[i], out.data(), size) ||
                (k.predictor != 1 && !tf_unpredict(piece, k.predictor, out.data(), size))) {
                std::fprintf(stderr, "codec_bench: %s: piece %u not decoded\n", k.name, i);
                std::exit(1);
            }
        }
        benchmark::DoNotOptimize(out.data());
    };
}

// The handle is opened once, outside the timing, and kept by the closure. No predictor step
// appears because libtiff undoes it within the read.
piece_round_fn libtiff(const kind& k)
{
    TIFF* t = TIFFOpen(path_of(k).c_str(), "r");
    const uint32_t n = k.tiled ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
    const size_t piece_size = size_t(k.tiled ? TIFFTileSize(t) : TIFFStripSize(t));
    return [=, out = std::vector<uint8_t>(piece_size)]() mutable {
        for (uint32_t i = 0; i < n; ++i) {
            const tsize_t got = k.tiled ? TIFFReadEncodedTile(t, i, out.data(), tsize_t(out.size()))
                                        : TIFFReadEncodedStrip(t, i, out.data(), tsize_t(out.size()));
            // libtiff returns -1 on failure; ending here keeps a failed read from passing as a
            // fast one.
            if (got < 0) {
                std::fprintf(stderr, "codec_bench: %s: libtiff failed piece %u\n", k.name, i);
                std::exit(1);
            }
        }
        benchmark::DoNotOptimize(out.data());
    };
}

int alternate_all(uint32_t rounds)
{
    // The files must exist first, as ours and libtiff open them while the list of figures is being
    // built.
    setup_once();
    for (const kind& k : kinds)
        alternate({{"BM_codec_ours/" + std::string(k.name), [r = ours(k)](uint32_t) mutable { r(); }},
                   {"BM_codec_libtiff/" + std::string(k.name), [r = libtiff(k)](uint32_t) mutable { r(); }}},
                  rounds);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // An alternating run returns before Google Benchmark is initialised, so its own flags have no
    // effect there.
    if (uint32_t rounds = alternate_rounds(argc, argv))
        return alternate_all(rounds);
    for (const kind& k : kinds)
        for (auto [name, make] : {std::pair<const char*, piece_round*>{"BM_codec_ours/", ours}, {"BM_codec_libtiff/", libtiff}}) {
            // The reference to k outlives this loop because kinds is static. make is copied by an
            // initialiser, as C++17 does not let a lambda capture a structured binding directly.
            auto figure = [&k, make = make](benchmark::State& state) {
                // Writing the files and making the closure come before the state loop, so only the
                // decoding is timed, and the files are written only once a figure really runs.
                setup_once();
                piece_round_fn r = make(k);
                for (auto _ : state)
                    r();
            };
            benchmark::RegisterBenchmark((name + std::string(k.name)).c_str(), figure)->Unit(benchmark::kMicrosecond);
        }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
