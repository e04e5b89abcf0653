// Bytes as one WebP strip or tile, the piece described by the input's head.
#include "fuzz/fuzz_piece.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz_decode(50001, data, size);
}
