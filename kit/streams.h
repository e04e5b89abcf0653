// Stored streams of the compressions the extended reader decodes, made here so that tests
// and fuzz seeds can hold what no writer writes: the old LZW bit order, a clear too late, a
// code out of place. LZW and PackBits are our own small encoders; Deflate, ZSTD and LZMA the
// libraries' own.
#pragma once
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
