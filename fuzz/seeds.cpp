// Seed corpora for the fuzzers: DIR/tiff, made with the test TIFF builder, one small file
// for each kind of picture and directory the reader knows; DIR/drawing, for each card and
// mode of fuzz_drawing, every drawing call once across a bank boundary; DIR/fax, strips
// that libtiff's coders wrote in each facsimile coding and fill order.
#include "fuzz/fax_input.h"
#include "kit/pictures.h"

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
    return 0;
}
