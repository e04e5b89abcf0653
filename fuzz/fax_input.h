// A fuzz input for the facsimile codecs: five bytes that describe the strip, then its bytes.
// Byte 0: bits 0-1 the coding (Modified Huffman, the same on words, Group 3, Group 4), bit 2
// FillOrder 2, bits 3-5 T4Options; bytes 1-2 the width and 3-4 the rows, little-endian.
#pragma once
#include "tifflb/codec/codec.h"

#include <cstdint>
#include <vector>

constexpr uint16_t fax_input_codings[] = {2, 32771, 3, 4};
constexpr size_t fax_input_head = 5;

inline std::vector<uint8_t> fax_input(uint16_t compression, uint16_t fill_order, uint32_t t4_options,
                                      uint16_t width, uint16_t rows, const std::vector<uint8_t>& strip)
{
    uint8_t coding = 0;
    while (fax_input_codings[coding] != compression)
        ++coding;
    std::vector<uint8_t> in{uint8_t(coding | (fill_order == 2) << 2 | (t4_options & 7) << 3),
                            uint8_t(width), uint8_t(width >> 8), uint8_t(rows), uint8_t(rows >> 8)};
    in.insert(in.end(), strip.begin(), strip.end());
    return in;
}

// The piece the head describes; false where the input is too short for one.
inline bool fax_input_piece(const uint8_t* data, size_t size, tf_piece& piece, uint16_t& compression)
{
    if (size < fax_input_head)
        return false;
    compression = fax_input_codings[data[0] & 3];
    piece = tf_piece{uint32_t(data[1] | data[2] << 8), uint32_t(data[3] | data[4] << 8), 1, 1, 0,
                     uint16_t(data[0] & 4 ? 2 : 1), false, uint32_t(data[0] >> 3 & 7),
                     0, nullptr, 0, {2, 2}};
    return true;
}
