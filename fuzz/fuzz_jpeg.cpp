// Bytes as one JPEG strip or tile, the piece described by the input's head.
#include "fuzz/fuzz_piece.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz_decode(7, data, size);
}
