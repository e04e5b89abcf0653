// The fax codecs against libtiff: every strip of a page through our codec,
// from its stored bytes held in memory into one buffer, beside libtiff's
// TIFFReadEncodedStrip of the same file into one buffer. One row of `pages` a file; the files
// are written with libtiff into QEL_BENCH_DIR (bench/run makes a fresh one) and kept in the
// page cache.
#include "bench/alternate.h"
#include "kit/pictures.h"
#include "tifflb/codec/codec.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Times how long a fax-coded page takes to decode, through the project's codec and through
// libtiff, on pages the program draws and writes itself. setup_once has to write the files first;
// codec_decode and libtiff_read_encoded_strip then open a page and return a closure that decodes
// its strips into one reused buffer. Preparation stays in the maker and only the closure is timed,
// either by Google Benchmark through run or, when alternate_rounds gives a count, by alternate
// with both closures of a page together.
struct page {
    const char* name;
    uint32_t width, height, rows_per_strip;
    uint16_t compression;
    uint32_t t4_options;
    uint16_t fill_order;
    picture (*draw)(uint32_t width, uint32_t height);
};

// An A4 page scanned at 300 dots an inch, in one strip as scanners write it, and as a fax
// machine would send it, in strips of 128 rows.
const page pages[] = {
    {"g4_a4_300dpi", 2480, 3508, 3508, COMPRESSION_CCITTFAX4, 0, FILLORDER_MSB2LSB, document},
    {"g3_2d_a4_300dpi_lsb2msb", 2480, 3508, 128, COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING,
     FILLORDER_LSB2MSB, document},
};

std::string path_of(const page& p)
{
    const char* dir = std::getenv("QEL_BENCH_DIR");
    if (!dir || !*dir) {
        std::fprintf(stderr, "fax_bench: QEL_BENCH_DIR must name a folder for its files (bench/run sets it)\n");
        std::exit(2);
    }
    return std::string(dir) + "/" + p.name + ".tif";
}

void write_page(const page& p)
{
    const picture pic = p.draw(p.width, p.height);
    TIFF* t = TIFFOpen(path_of(p).c_str(), "w");
    if (!t) {
        std::fprintf(stderr, "fax_bench: cannot write %s\n", path_of(p).c_str());
        std::exit(2);
    }
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, pic.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, pic.samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, pic.photometric);
    // Set before the Group 3 options, because libtiff knows a codec's own tags only once that
    // codec is chosen.
    TIFFSetField(t, TIFFTAG_COMPRESSION, p.compression);
    TIFFSetField(t, TIFFTAG_FILLORDER, p.fill_order);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, p.rows_per_strip);
    if (p.compression == COMPRESSION_CCITTFAX3)
        TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, p.t4_options);
    const uint32_t row = picture_row_bytes(pic);
    for (uint32_t y = 0; y < p.height; ++y)
        TIFFWriteScanline(t, const_cast<uint8_t*>(pic.data.data()) + size_t(y) * row, y, 0);
    TIFFClose(t);
}

// The file's strips as stored and as our codec is told of them.
struct stored {
    std::vector<std::vector<uint8_t>> strips;
    std::vector<tf_piece> pieces;
    size_t strip_size = 0;
};

stored read_stored(const page& p)
{
    stored s;
    TIFF* t = TIFFOpen(path_of(p).c_str(), "r");
    uint16_t photometric = 0;
    uint32_t t4 = 0, t6 = 0;
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(t, TIFFTAG_GROUP3OPTIONS, &t4);
    TIFFGetField(t, TIFFTAG_GROUP4OPTIONS, &t6);
    s.strip_size = size_t(TIFFStripSize(t));
    for (uint32_t k = 0; k < TIFFNumberOfStrips(t); ++k) {
        std::vector<uint8_t> raw(size_t(TIFFRawStripSize(t, k)));
        // TIFFReadRawStrip returns -1 on failure, which the clamp turns into 0, so an unreadable
        // strip is kept as an empty one and strips and pieces stay in step.
        raw.resize(size_t(std::max<tmsize_t>(TIFFReadRawStrip(t, k, raw.data(), tmsize_t(raw.size())), 0)));
        s.strips.push_back(std::move(raw));
        const uint32_t first = k * p.rows_per_strip;
        // The last strip may be short: with 3508 rows in strips of 128, strip 27 starts at row
        // 3456 and gets min(128, 52) = 52 rows. Raw strips keep the file's bit order, so the piece
        // must tell the codec the fill order.
        s.pieces.push_back(tf_piece{p.width, std::min(p.rows_per_strip, p.height - first), 1, 1,
                                    photometric, p.fill_order, false, t4, t6, nullptr, 0, {2, 2}});
    }
    TIFFClose(t);
    return s;
}

void setup_once()
{
    // A static initialiser runs once however many figures call in, so the pages are written a
    // single time per process. libtiff's warnings go off for the whole process before the first
    // file is opened.
    [[maybe_unused]] static const bool written = [] {
        TIFFSetWarningHandler(nullptr);
        for (const page& p : pages)
            write_page(p);
        return true;
    }();
}

using round = std::function<void()>;

// Our codec over every strip, checked once against libtiff's bytes: a figure of a wrong
// decoding would mean nothing.
round codec_decode(const page& p)
{
    // Held by shared_ptr because std::function may copy the closure: copies then share the strips
    // and the buffer. The buffer takes a full strip, so a shorter last one fits too.
    auto s = std::make_shared<stored>(read_stored(p));
    auto out = std::make_shared<std::vector<uint8_t>>(s->strip_size);
    const tf_codec* codec = tf_codec_of(p.compression);
    TIFF* t = TIFFOpen(path_of(p).c_str(), "r");
    std::vector<uint8_t> theirs(s->strip_size);
    for (size_t k = 0; k < s->strips.size(); ++k) {
        const tf_piece& piece = s->pieces[k];
        const size_t size = tf_piece_row_bytes(piece, 1) * piece.rows;
        const tmsize_t got = TIFFReadEncodedStrip(t, uint32_t(k), theirs.data(), tmsize_t(theirs.size()));
        // A non-zero return from decode means failure. It has to run first in the condition, since
        // it fills the buffer that std::equal reads; libtiff's byte count must also match before
        // the contents are compared.
        if (codec->decode(piece, s->strips[k].data(), s->strips[k].size(), out->data(), size) ||
            got != tmsize_t(size) || !std::equal(out->begin(), out->begin() + long(size), theirs.begin())) {
            std::fprintf(stderr, "fax_bench: strip %zu of %s decodes otherwise than libtiff\n", k, p.name);
            std::exit(1);
        }
    }
    TIFFClose(t);
    return [s, out, codec] {
        for (size_t k = 0; k < s->strips.size(); ++k) {
            const tf_piece& piece = s->pieces[k];
            const size_t size = tf_piece_row_bytes(piece, 1) * piece.rows;
            if (codec->decode(piece, s->strips[k].data(), s->strips[k].size(), out->data(), size))
                std::abort();
        }
        benchmark::DoNotOptimize(out->data());
    };
}

round libtiff_read_encoded_strip(const page& p)
{
    // Opened here and left open across rounds, so that opening the file and parsing its directory
    // stay out of the timed part.
    TIFF* t = TIFFOpen(path_of(p).c_str(), "r");
    auto out = std::make_shared<std::vector<uint8_t>>(size_t(TIFFStripSize(t)));
    return [t, out] {
        for (uint32_t k = 0; k < TIFFNumberOfStrips(t); ++k)
            if (TIFFReadEncodedStrip(t, k, out->data(), tmsize_t(out->size())) < 0)
                std::abort();
        benchmark::DoNotOptimize(out->data());
    };
}

using make = round (*)(const page&);
const std::pair<const char*, make> figures[] = {
    {"BM_fax_decode/", codec_decode},
    {"BM_fax_libtiff/", libtiff_read_encoded_strip},
};

// Files are written only when a benchmark starts, and the maker's reading and checking fall
// outside the timed loop.
void run(benchmark::State& state, make fn, const page& p)
{
    setup_once();
    round r = fn(p);
    for (auto _ : state)
        r();
}

}  // namespace

int main(int argc, char** argv)
{
    // A non-zero count selects alternation and returns before Google Benchmark is initialised. The
    // files must exist before fn(p) runs, because both makers open them.
    if (uint32_t rounds = alternate_rounds(argc, argv)) {
        setup_once();
        for (const page& p : pages) {
            std::vector<alternated> each;
            for (auto [name, fn] : figures)
                each.push_back({name + std::string(p.name), [r = fn(p)](uint32_t) { r(); }});
            alternate(each, rounds);
        }
        return 0;
    }
    for (const page& p : pages)
        for (auto [name, fn] : figures)
            benchmark::RegisterBenchmark((name + std::string(p.name)).c_str(), run, fn, p)
                ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
