// One row of file data: its size in bytes, the pixels it yields, and the buffers that hold it
// on its way to the screen (tf_sub_04 turns it into palette indices in place).
#pragma once
#include "dos/file.h"
#include "tifflb/tifflb.h"

#include <cstdint>

constexpr uint32_t TF_ROW = 4096;     // row buffer: bytes of one row of file data
constexpr uint32_t TF_UNPACK = 1280;  // widest row of samples below 8 bits

inline uint32_t tf_min32(uint32_t a, uint32_t b)
{
    return a < b ? a : b;
}

// Pixels a row yields from the bytes of it that the buffer holds. A row wider than the
// buffers is cut at their edge.
uint32_t tf_row_pixels(uint32_t kept);

// The palette for the photometric interpretation: tf_sub_05, tf_sub_06 or tf_sub_07.
void tf_load_palette();

// Bytes per row: every sample of every pixel, rounded up to a whole byte. Counted in full
// width so that a row too wide for the buffer is skipped exactly, not mistaken for a
// narrower one.
uint64_t tf_row_bytes();

// True where a row's bytes are its palette indices already (8-bit greyscale and palette
// colour), so that tf_sub_04 leaves it as it is.
bool tf_row_as_is();

// Whether 8-bit rows are drawn from where they lie in the file buffer (the fast path) or
// copied into the row buffer first, as every other row is. For tests, which draw both ways;
// on at start.
void tf_rows_in_place(bool on);

// The next n bytes of the file, read as tf_sub_25 reads them when all n are there, where
// they lie in the file buffer: a row drawn from there skips the copy into the row buffer.
// nullptr, with nothing read, otherwise. Inline: it is called for every row drawn.
inline const uint8_t* tf_row_in_place(uint32_t n)
{
    return n <= 0xFFFF ? dos_read_in_place(TF_FILE_HANDLE, uint16_t(n)) : nullptr;
}
