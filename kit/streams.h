// JPEG and WebP streams of a picture's pixels, as the writers of TIFF files make them: for
// the codecs' tests, their edge cases and the fuzzers' seeds.
#pragma once
#include "kit/pictures.h"

#include <cstdint>
#include <vector>

struct jpeg_spec {
    uint32_t width, height;
    int components = 3;
    int colour = 3;            // as stored: a J_COLOR_SPACE (1 grey, 2 RGB, 3 YCbCr)
    int luma[2] = {2, 2};      // sampling of the first component
    bool progressive = false;
    bool optimized = false;    // Huffman tables of its own, not the standard ones
    int quality = 75;
    bool scan_per_coefficient = false;  // progressive, each AC coefficient of each component a scan
};

// A JPEG stream of the picture's rows first_row on (the edges repeated where the stream
// is larger). With tables given, they get the tables alone as a stream of their own
// (JPEGTables) and the image stream goes without them.
std::vector<uint8_t> jpeg_stream(const picture& pic, uint32_t first_row, const jpeg_spec& s,
                                 std::vector<uint8_t>* tables = nullptr);

// A lossless WebP picture of the top left width x height of an RGB or RGBA picture, its
// alpha as the picture has it (255 for RGB) or none at all.
std::vector<uint8_t> webp_stream(const picture& pic, uint32_t width, uint32_t height, bool alpha,
                                 bool lossless = true);
