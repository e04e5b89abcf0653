// The JPEG and WebP codecs against libtiff: every strip of a 1024 x 768 file, read from the
// file and decoded, by ours and by libtiff's TIFFReadEncodedStrip (JPEG YCbCr in libtiff's
// RGB colour mode, as ours gives it). Files are written with libtiff into the folder
// QEL_BENCH_DIR (bench/run makes a fresh one and removes it) and kept in the page cache.
#include "bench/alternate.h"
#include "tifflb/codec/codec.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Compares the decoding of JPEG and WebP strips by the project's codec and by libtiff, on files
// built from a computed pattern. setup_once writes one file a kind before the readers open them;
// ours and libtiff then each prepare a closure that decodes the strips of a file into one reused
// buffer. ours takes offsets, byte counts and JPEG tables from libtiff but decodes straight from a
// mapping of the file, while libtiff goes through its own reader. The closures are timed by Google
// Benchmark or, given a round count, in pairs by alternate.
constexpr uint32_t W = 1024, H = 768, ROWS = 16;

struct kind {
    const char* name;
    uint16_t compression, samples, photometric;
    bool lossless;
};

const kind kinds[] = {
    {"jpeg_ycbcr_2x2", COMPRESSION_JPEG, 3, PHOTOMETRIC_YCBCR, false},
    {"jpeg_grey", COMPRESSION_JPEG, 1, PHOTOMETRIC_MINISBLACK, false},
    {"webp_lossy_rgb", COMPRESSION_WEBP, 3, PHOTOMETRIC_RGB, false},
    {"webp_lossless_rgb", COMPRESSION_WEBP, 3, PHOTOMETRIC_RGB, true},
};

std::string path_of(const kind& k)
{
    const char* dir = std::getenv("QEL_BENCH_DIR");
    if (!dir || !*dir) {
        std::fprintf(stderr, "image_codec_bench: QEL_BENCH_DIR must name a folder for its files (bench/run sets it)\n");
        std::exit(2);
    }
    return std::string(dir) + "/image_codec_" + k.name + ".tif";
}

// YCbCr files are read in RGB, as the extended reader has them.
TIFF* open_for_reading(const kind& k)
{
    TIFF* t = TIFFOpen(path_of(k).c_str(), "r");
    // The colour mode is a setting of the open handle, not a tag in the file, so it has to be set
    // at each opening. It also makes TIFFStripSize count full RGB: 1024 x 3 x 16 = 49152 bytes a
    // strip.
    if (t && k.photometric == PHOTOMETRIC_YCBCR)
        TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    return t;
}

// A photograph's worth of detail: smooth shapes, edges and a little noise.
uint8_t sample(uint32_t x, uint32_t y, uint32_t s, uint32_t& noise)
{
    // The caller holds the running state, which wraps modulo 2^32, so a fixed seed gives the same
    // samples on every run.
    noise = noise * 1103515245 + 12345;
    const double v = 0.5 + 0.35 * std::sin(x / (37.0 + 11 * s)) * std::cos(y / 23.0) + (x / 128 + y / 96) % 2 * 0.1;
    // v lies between 0.15 and 0.95, so v * 230 rounds to at most 219, and the top four bits of
    // noise add 0 to 15: the sum stays within 234 and fits a byte.
    return uint8_t(std::lround(v * 230) + (noise >> 28));
}

void write_file(const kind& k)
{
    TIFF* t = TIFFOpen(path_of(k).c_str(), "w");
    if (!t) {
        std::fprintf(stderr, "image_codec_bench: cannot write %s\n", path_of(k).c_str());
        std::exit(2);
    }
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, W);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, H);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, k.samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, k.photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Must come before the quality, colour mode and lossless settings below, which libtiff accepts
    // only once their codec is chosen.
    TIFFSetField(t, TIFFTAG_COMPRESSION, k.compression);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, ROWS);
    if (k.compression == COMPRESSION_JPEG) {
        TIFFSetField(t, TIFFTAG_JPEGQUALITY, 85);
        if (k.photometric == PHOTOMETRIC_YCBCR) {
            TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
            TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        }
    } else {
        TIFFSetField(t, TIFFTAG_WEBP_LOSSLESS, int(k.lossless));
    }
    std::vector<uint8_t> strip(size_t(W) * k.samples * ROWS);
    uint32_t noise = 1;
    // 768 rows make 48 full strips of 16, so one buffer size serves them all. With 2x2 subsampling
    // a JPEG coding unit is 16 rows high, so a strip holds exactly one row of units.
    for (uint32_t n = 0; n < H / ROWS; ++n) {
        for (uint32_t y = 0; y < ROWS; ++y)
            for (uint32_t x = 0; x < W; ++x)
                for (uint32_t s = 0; s < k.samples; ++s)
                    strip[(size_t(y) * W + x) * k.samples + s] = sample(x, n * ROWS + y, s, noise);
        TIFFWriteEncodedStrip(t, n, strip.data(), tsize_t(strip.size()));
    }
    TIFFClose(t);
}

void setup_once()
{
    static const bool written = [] {
        TIFFSetWarningHandler(nullptr);
        for (const kind& k : kinds)
            write_file(k);
        return true;
    }();
    benchmark::DoNotOptimize(written);
}

using round_fn = std::function<void()>;
using round_maker = round_fn(const kind&);

// Ours: each strip's stored bytes decoded from the file mapped in memory into one buffer.
round_fn ours(const kind& k)
{
    TIFF* t = open_for_reading(k);
    const uint32_t n = TIFFNumberOfStrips(t);
    std::vector<uint64_t> offsets(n), counts(n);
    for (uint32_t i = 0; i < n; ++i) {
        offsets[i] = TIFFGetStrileOffset(t, i);
        counts[i] = TIFFGetStrileByteCount(t, i);
    }
    uint32_t tables_size = 0;
    void* tables = nullptr;
    std::vector<uint8_t> kept;
    // The tables belong to the open TIFF, so they are copied before TIFFClose. A file without the
    // tag, such as a WebP one, leaves kept empty, and the piece then gets a null pointer and size
    // 0.
    if (TIFFGetField(t, TIFFTAG_JPEGTABLES, &tables_size, &tables) == 1 && tables)
        kept.assign(static_cast<uint8_t*>(tables), static_cast<uint8_t*>(tables) + tables_size);
    TIFFClose(t);
    const tf_codec* codec = tf_codec_of(k.compression);
    const int fd = ::open(path_of(k).c_str(), O_RDONLY);
    struct stat st {};
    ::fstat(fd, &st);
    // The mapping outlives the descriptor, which can be closed at once. A failed mapping is caught
    // inside the round, before a strip is decoded from it.
    const auto* file = static_cast<const uint8_t*>(::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0));
    ::close(fd);
    return [=, out = std::vector<uint8_t>(size_t(W) * k.samples * ROWS)]() mutable {
        // Built inside the closure because its table pointer must point into the closure's own
        // copy of kept; the local vector is gone by the time a round runs.
        const tf_piece piece{W, ROWS, 8, k.samples, k.photometric, 1, false, 0, 0,
                             kept.empty() ? nullptr : kept.data(), uint32_t(kept.size()), {2, 2}};
        for (uint32_t i = 0; i < n; ++i)
            if (file == MAP_FAILED || offsets[i] + counts[i] > uint64_t(st.st_size) ||
                codec->decode(piece, file + offsets[i], counts[i], out.data(), out.size())) {
                std::fprintf(stderr, "image_codec_bench: %s: strip %u not decoded\n", k.name, i);
                std::exit(1);
            }
        benchmark::DoNotOptimize(out.data());
    };
}

round_fn libtiff(const kind& k)
{
    TIFF* t = open_for_reading(k);
    const uint32_t n = TIFFNumberOfStrips(t);
    return [=, out = std::vector<uint8_t>(size_t(TIFFStripSize(t)))]() mutable {
        for (uint32_t i = 0; i < n; ++i)
            if (TIFFReadEncodedStrip(t, i, out.data(), tsize_t(out.size())) < 0) {
                std::fprintf(stderr, "image_codec_bench: %s: libtiff failed strip %u\n", k.name, i);
                std::exit(1);
            }
        benchmark::DoNotOptimize(out.data());
    };
}

int alternate_all(uint32_t rounds)
{
    setup_once();
    for (const kind& k : kinds)
        alternate({{"BM_image_codec_ours/" + std::string(k.name), [r = ours(k)](uint32_t) mutable { r(); }},
                   {"BM_image_codec_libtiff/" + std::string(k.name), [r = libtiff(k)](uint32_t) mutable { r(); }}},
                  rounds);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (uint32_t rounds = alternate_rounds(argc, argv))
        return alternate_all(rounds);
    for (const kind& k : kinds)
        for (auto [name, make] : {std::pair<const char*, round_maker*>{"BM_image_codec_ours/", ours},
                                  {"BM_image_codec_libtiff/", libtiff}}) {
            // k can be captured by reference since kinds has static storage and outlives the run.
            // Writing the files and making the closure happen here but before the timed loop.
            auto figure = [&k, make = make](benchmark::State& state) {
                setup_once();
                round_fn r = make(k);
                for (auto _ : state)
                    r();
            };
            benchmark::RegisterBenchmark((name + std::string(k.name)).c_str(), figure)->Unit(benchmark::kMicrosecond);
        }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
