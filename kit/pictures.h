// Pictures as rows of packed samples, and the baseline TIFF files that hold them: the sample
// pictures that come with the viewer, and the small pictures of tests and fuzz seeds.
#pragma once
#include "kit/tiff_builder.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct picture {
    uint32_t width = 0, height = 0;
    uint16_t bits = 8, samples = 1, photometric = 1;
    std::vector<uint8_t> data;      // rows of packed samples, each row whole bytes
    std::vector<uint16_t> colours;  // colour map: all red, all green, all blue
};

// Bytes of one row: every sample of every pixel, rounded up to a whole byte.
uint32_t picture_row_bytes(const picture& p);

// Sample s of pixel (x, y) is sample(x, y, s), cut to the depth and packed most
// significant first.
picture make_picture(uint32_t width, uint32_t height, uint16_t bits, uint16_t samples, uint16_t photometric,
                     const std::function<uint32_t(uint32_t x, uint32_t y, uint32_t s)>& sample);

// The picture as an uncompressed baseline file, rows_per_strip rows a strip (the last one
// shorter), 72 pixels an inch.
tiff_builder picture_file(const picture& p, uint32_t rows_per_strip = 16, bool big_endian = false);

// The same file with its directory first and the strips after it, as writers that stream
// the pixels lay it out: cut short, it keeps its directory and loses rows.
std::vector<uint8_t> picture_bytes_directory_first(const picture& p, uint32_t rows_per_strip = 16);

// The sample pictures.
// 320 x 240 RGB: colour bars, grey and colour ramps, a ring, a border; the same card drawn
// at another size for the figures of a whole screen.
picture test_card(uint32_t width = 320, uint32_t height = 240);
picture grey_ramp();  // 256 x 64, 8-bit grey, black to white
picture pattern();    // 200 x 200 bilevel, white is zero: rings of checks and stripes
picture palette16();  // 160 x 120, 4-bit palette of the sixteen text colours
// A scanned page at any size, bilevel, white is zero: lines of glyph-like strokes and words
// between margins, a ruled bar across the whole width and a solid block, so that a fax
// coder meets short runs, long ones of both colours and rows alike and unlike the one above.
picture document(uint32_t width, uint32_t height);

// The pictures of the golden scenes, written into dir: a small one of each colour model with
// a pattern that shows each row and column (bilevel.tif, grey.tif, palette.tif, rgb.tif), and
// one that is refused (lzw.tif). Throws std::runtime_error where a file cannot be written.
void write_test_pictures(const std::string& dir);

// The four pictures of the colour models, each laid out directory first and cut in the middle
// of a row halfway down (dir/bilevel_cut.tif, grey_cut.tif, palette_cut.tif, rgb_cut.tif), as
// a transfer that broke off leaves a file: the rows above that one whole, the rest missing.
struct cut_picture {
    std::string name, whole;  // the cut file, and the whole one write_test_pictures writes
    uint32_t rows_whole;      // the rows still there whole
};
std::vector<cut_picture> write_cut_pictures(const std::string& dir);
