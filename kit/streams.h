// Stored streams of the compressions the extended reader decodes, made here so that tests
// and fuzz seeds can hold what no writer writes: the old LZW bit order, a clear too late, a
// code out of place. LZW and PackBits are our own small encoders; Deflate, ZSTD, LZMA, JPEG
// and WebP the libraries' own, as the writers of TIFF files make them.
#pragma once
#include "kit/pictures.h"

#include <cstdint>
#include <vector>

// LZW codes into bytes, the width growing as a decoder grows it; either bit order.
std::vector<uint8_t> lzw_pack(const std::vector<unsigned>& codes, bool old_order);

// Greedy LZW codes of data: a clear first and then after every `clear_after` codes (0:
// only when the table is full; -1: never), the end code last unless left out.
std::vector<unsigned> lzw_codes(const std::vector<uint8_t>& data, long clear_after = 0, bool end = true);

std::vector<uint8_t> packbits(const std::vector<uint8_t>& data);
std::vector<uint8_t> deflated(const std::vector<uint8_t>& data);  // a zlib stream
std::vector<uint8_t> zstd_frame(const std::vector<uint8_t>& data, bool checksum = false);
std::vector<uint8_t> xz(const std::vector<uint8_t>& data);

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
