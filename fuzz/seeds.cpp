// Seed corpora for the fuzzers: DIR/tiff, made with the test TIFF builder, one small file
// for each kind of picture and directory the reader knows; DIR/drawing, for each card and
// mode of fuzz_drawing, every drawing call once across a bank boundary; DIR/lzw, DIR/zstd
// and the others, for each codec target, whole pieces of a few shapes in its own terms;
// DIR/jpeg and DIR/webp, a piece of each colour, subsampling and kind of stream they read;
// DIR/fax, strips that libtiff's coders wrote in each facsimile coding and fill order.
#include "fuzz/fax_input.h"
#include "fuzz/fuzz_piece.h"
#include "kit/layouts.h"
#include "kit/pictures.h"
#include "kit/streams.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <sys/stat.h>

namespace {

// Rows of varied samples, three rows a strip, so that the strip walk is seeded too.
tiff_builder small(bool big, uint16_t photometric, uint16_t bits, uint16_t samples, uint32_t w, uint32_t h)
{
    picture p = make_picture(w, h, bits, samples, photometric,
                             [&](uint32_t x, uint32_t y, uint32_t s) { return (x + y * w) * samples * 37 + s * 37; });
    if (photometric == 3)
        for (uint32_t i = 0; i < 3u << bits; ++i)
            p.colours.push_back(uint16_t(i * 4099 & 0xFFFF));
    return picture_file(p, 3, big);
}

// Operation byte and three 16-bit coordinates, as fuzz_drawing reads them.
void call(std::vector<uint8_t>& out, uint8_t op, uint16_t a, uint16_t b, uint16_t c)
{
    out.push_back(op);
    for (uint16_t v : {a, b, c}) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
}

void drawing_seeds(const std::string& dir)
{
    mkdir(dir.c_str(), 0755);
    for (int g = 0; g < 64; ++g) {
        std::vector<uint8_t> in{uint8_t(g)};
        call(in, 0, 7, 0, 0);
        call(in, 1, 250, 100, 0);
        for (uint8_t op = 2; op < 16; ++op)
            call(in, op, uint16_t(3 + op * 37), uint16_t(500 + op * 11), uint16_t(60 + op * 13));
        write_file(dir, "draw" + std::to_string(g), in);
    }
}

// The four bytes of fuzz_codec's shape, then the piece's stored data: for each of a few
// shapes (its index in fuzz_codec's table, samples and depth), varied rows in each codec.
void codec_seeds(const std::string& dir)
{
    struct shape {
        uint8_t index, samples, bits;
    };
    const shape shapes[] = {{0, 1, 8}, {1, 3, 8}, {2, 1, 16}, {6, 1, 16}, {11, 1, 4}};
    using stream = std::vector<uint8_t> (*)(const std::vector<uint8_t>&);
    const std::pair<const char*, stream> codecs[] = {
        {"none", [](const std::vector<uint8_t>& d) { return d; }},
        {"packbits", packbits},
        {"lzw", [](const std::vector<uint8_t>& d) { return lzw_pack(lzw_codes(d), false); }},
        {"lzw", [](const std::vector<uint8_t>& d) { return lzw_pack(lzw_codes(d), true); }},
        {"deflate", deflated},
        {"lzma", xz},
        {"zstd", [](const std::vector<uint8_t>& d) { return zstd_frame(d); }},
    };
    int n = 0;
    for (const auto& [name, encode] : codecs) {
        mkdir((dir + "/" + name).c_str(), 0755);
        for (const shape& s : shapes) {
            const uint8_t width = 37, rows = 11;
            std::vector<uint8_t> piece((width * s.samples * s.bits + 7) / 8 * rows);
            for (size_t i = 0; i < piece.size(); ++i)
                piece[i] = uint8_t(i % 5 < 2 ? i / 40 : i * 37 ^ i >> 3);
            std::vector<uint8_t> seed{uint8_t(width - 1), uint8_t(rows - 1), s.index, uint8_t(n & 1)};
            const std::vector<uint8_t> stored = encode(piece);
            seed.insert(seed.end(), stored.begin(), stored.end());
            write_file(dir + "/" + name, "seed" + std::to_string(n++), seed);
        }
    }
}

void image_seeds(const std::string& dir)
{
    mkdir((dir + "/jpeg").c_str(), 0755);
    mkdir((dir + "/webp").c_str(), 0755);
    const picture rgb = test_card(24, 20), rgba = make_picture(24, 20, 8, 4, 2, [](uint32_t x, uint32_t y, uint32_t s) {
        return s == 3 ? x * 10 : (x * 9 + y * 13 + s * 80) % 256;
    });
    int n = 0;
    auto put = [&](const char* kind, const std::vector<uint8_t>& bytes) {
        write_file(dir + "/" + kind, "seed" + std::to_string(n++), bytes);
    };
    for (int sub = 0; sub < 8; ++sub) {
        const int luma[2] = {fuzz_subsampling[sub][0], fuzz_subsampling[sub][1]};
        if (luma[0] * luma[1] > 8)
            continue;  // more blocks a unit than a JPEG stream may have; a seed for a refusal as it is
        std::vector<uint8_t> tables;
        std::vector<uint8_t> image = jpeg_stream(rgb, 0, {24, 20, 3, 3, {luma[0], luma[1]}}, &tables);
        put("jpeg", fuzz_piece_bytes(2, sub, 24, 20, tables, image));
    }
    put("jpeg", fuzz_piece_bytes(0, 0, 24, 20, {}, jpeg_stream(rgb, 0, {24, 20, 1, 1, {1, 1}, true})));
    put("jpeg", fuzz_piece_bytes(1, 0, 24, 20, {}, jpeg_stream(rgb, 0, {24, 20, 3, 2, {1, 1}, false, true})));
    put("jpeg", fuzz_piece_bytes(2, 2, 24, 20, {}, jpeg_stream(rgb, 0, {24, 20, 3, 3, {2, 2}, true})));
    put("jpeg", fuzz_piece_bytes(3, 0, 24, 20, {}, jpeg_stream(rgba, 0, {24, 20, 4, 4, {1, 1}})));
    for (bool lossless : {true, false}) {
        put("webp", fuzz_piece_bytes(1, 0, 24, 20, {}, webp_stream(rgb, 24, 20, false, lossless)));
        put("webp", fuzz_piece_bytes(3, 0, 24, 20, {}, webp_stream(rgba, 24, 20, true, lossless)));
    }
}

// The picture's one strip as libtiff codes it.
std::vector<uint8_t> fax_strip(const picture& p, uint16_t compression, uint32_t t4, uint16_t fill,
                               const std::string& scratch)
{
    TIFF* t = TIFFOpen(scratch.c_str(), "w");
    if (!t)
        return {};
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(t, TIFFTAG_FILLORDER, fill);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, p.height);
    if (compression == COMPRESSION_CCITTFAX3)
        TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, t4);
    for (uint32_t y = 0; y < p.height; ++y)
        TIFFWriteScanline(t, const_cast<uint8_t*>(p.data.data()) + size_t(y) * picture_row_bytes(p), y, 0);
    TIFFClose(t);
    t = TIFFOpen(scratch.c_str(), "r");
    std::vector<uint8_t> raw(size_t(TIFFRawStripSize(t, 0)));
    raw.resize(size_t(std::max<tmsize_t>(TIFFReadRawStrip(t, 0, raw.data(), tmsize_t(raw.size())), 0)));
    TIFFClose(t);
    std::remove(scratch.c_str());
    return raw;
}

void fax_seeds(const std::string& dir)
{
    mkdir(dir.c_str(), 0755);
    struct coding {
        uint16_t compression;
        uint32_t t4;
        uint16_t fill;
    };
    const coding codings[] = {{COMPRESSION_CCITTRLE, 0, 1}, {COMPRESSION_CCITTRLEW, 0, 1},
                              {COMPRESSION_CCITTFAX3, 0, 1}, {COMPRESSION_CCITTFAX3, 1, 2},
                              {COMPRESSION_CCITTFAX3, 5, 1}, {COMPRESSION_CCITTFAX4, 0, 1},
                              {COMPRESSION_CCITTFAX4, 0, 2}};
    int n = 0;
    TIFFSetWarningHandler(nullptr);
    for (const picture& p : {pattern(), document(97, 41), document(1, 5)})
        for (const coding& c : codings)
            write_file(dir, "fax" + std::to_string(n++),
                       fax_input(c.compression, c.fill, c.t4, uint16_t(p.width), uint16_t(p.height),
                                 fax_strip(p, c.compression, c.t4, c.fill, dir + "/scratch.tif")));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: seeds DIR\n");
        return 2;
    }
    mkdir(argv[1], 0755);
    drawing_seeds(std::string(argv[1]) + "/drawing");
    codec_seeds(argv[1]);
    image_seeds(argv[1]);
    fax_seeds(std::string(argv[1]) + "/fax");
    std::string dir = std::string(argv[1]) + "/tiff";
    mkdir(dir.c_str(), 0755);
    int n = 0;
    auto put = [&](const tiff_builder& b) { b.write(dir, "seed" + std::to_string(n++) + ".tif"); };
    for (bool big : {false, true}) {
        put(small(big, 1, 1, 1, 13, 5));
        put(small(big, 0, 4, 1, 9, 4));
        put(small(big, 1, 8, 1, 16, 8));
        put(small(big, 3, 4, 1, 10, 6));
        put(small(big, 3, 8, 1, 8, 8));
        put(small(big, 2, 8, 3, 7, 7));
        put(small(big, 1, 3, 1, 5, 3));
    }
    // The sample pictures small enough for the fuzzers' inputs.
    for (const picture& p : {grey_ramp(), pattern(), palette16()})
        put(picture_file(p));
    tiff_builder chain;
    chain.dir().add(256, SHORT, {4}).dir().add(256, SHORT, {5}).link_to_dir(0);
    put(chain);
    tiff_builder odd;
    odd.dir().add(300, SHORT, {1}).add(259, SHORT, {5}).add(273, LONG, std::vector<uint32_t>(40, 8));
    put(odd);
    // The layouts only the extended mode reads.
    const layout layouts[] = {
        {.bits = 16, .big_endian = true},
        {.bits = 12, .format = 2},
        {.bits = 32, .format = 3},
        {.bits = 4, .orientation = 6, .tile = 16},
        {.spp = 3, .photometric = 2, .planar = 2, .fill = 2},
        {.spp = 4, .photometric = 5, .extra = 0},
        {.spp = 3, .photometric = 6, .rows_per_strip = 8, .sub = {4, 2}},
        {.spp = 3, .photometric = 2, .tile = 16, .bigtiff = true},
        {.bits = 2, .photometric = 3, .orientation = 3, .bigtiff = true},
    };
    for (const layout& l : layouts)
        put(layout_file(l));
    return 0;
}
