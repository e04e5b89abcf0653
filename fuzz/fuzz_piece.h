// Fuzz input as one strip or tile for a codec: a head of seven bytes that describes the
// piece (its colour and subsampling, width, rows, the length of JPEGTables), then those
// tables, then the piece's stored bytes.
#pragma once
#include "tifflb/codec/codec.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

struct fuzz_colour {
    uint16_t samples, photometric;
};
// JPEG's grey, RGB, YCbCr and CMYK; WebP reads the samples alone (3 or 4 are its own).
constexpr fuzz_colour fuzz_colours[4] = {{1, 1}, {3, 2}, {3, 6}, {4, 5}};
constexpr uint16_t fuzz_subsampling[8][2] = {{1, 1}, {2, 1}, {2, 2}, {4, 1}, {4, 2}, {1, 2}, {4, 4}, {2, 4}};
constexpr uint32_t fuzz_largest = 600;  // rows and width, so that a piece stays small

// The head for a piece: colour and subsampling as indices into the tables above.
inline std::vector<uint8_t> fuzz_piece_bytes(int colour, int sub, uint32_t width, uint32_t rows,
                                             const std::vector<uint8_t>& tables, const std::vector<uint8_t>& stream)
{
    std::vector<uint8_t> out = {uint8_t(colour | sub << 2), uint8_t(width - 1), uint8_t((width - 1) >> 8),
                                uint8_t(rows - 1), uint8_t((rows - 1) >> 8), uint8_t(tables.size()),
                                uint8_t(tables.size() >> 8)};
    out.insert(out.end(), tables.begin(), tables.end());
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

// Decodes the input as the piece it describes, into a buffer of the piece's size, with the
// codec of a Compression value this build must have.
inline int fuzz_decode(uint16_t compression, const uint8_t* data, size_t size)
{
    static const tf_codec* codec = tf_codec_of(compression);
    if (!codec)
        std::abort();
    if (size < 7)
        return 0;
    const fuzz_colour c = fuzz_colours[data[0] & 3];
    const uint16_t* sub = fuzz_subsampling[data[0] >> 2 & 7];
    const size_t tables = std::min<size_t>(size - 7, size_t(data[5] | data[6] << 8));
    tf_piece p{};
    p.width = 1 + (uint32_t(data[1] | data[2] << 8) % fuzz_largest);
    p.rows = 1 + (uint32_t(data[3] | data[4] << 8) % fuzz_largest);
    p.bits = 8;
    p.samples = c.samples;
    p.photometric = c.photometric;
    p.fill_order = 1;
    p.tables = tables ? data + 7 : nullptr;
    p.tables_size = uint32_t(tables);
    p.ycbcr_sub[0] = sub[0];
    p.ycbcr_sub[1] = sub[1];
    static std::vector<uint8_t> out;
    out.resize(tf_piece_row_bytes(p, codec->samples_out(p)) * p.rows);
    codec->decode(p, data + 7 + tables, size - 7 - tables, out.data(), out.size());
    return 0;
}
