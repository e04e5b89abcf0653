// Compression 8 and 32946, Deflate: a zlib stream (RFC 1950), the piece decoded whole by
// libdeflate, as libtiff decodes a whole strip or tile. A stream with more than the piece
// fills it and the rest is ignored; one that gives less, or is damaged, fails.
#include "tifflb/codec/list.h"

#include <libdeflate.h>

#include <cstring>

namespace {

const char* decode(const tf_piece&, const uint8_t* in, size_t in_size, uint8_t* out, size_t out_size)
{
    // One decompressor for every piece of the run.
    static libdeflate_decompressor* const d = libdeflate_alloc_decompressor();
    if (!d)
        return "out of memory for Deflate";
    switch (libdeflate_zlib_decompress(d, in, in_size, out, out_size, nullptr)) {
    case LIBDEFLATE_SUCCESS:
        return nullptr;
    case LIBDEFLATE_INSUFFICIENT_SPACE:
        // Accepted, as libtiff accepts it; what the decompressor left unwritten is zero
        // rather than the bytes of the piece before.
        std::memset(out, 0, out_size);
        libdeflate_zlib_decompress(d, in, in_size, out, out_size, nullptr);
        return nullptr;
    case LIBDEFLATE_SHORT_OUTPUT:
        return "Deflate data cut short";
    default:
        return "Deflate data damaged";
    }
}

}  // namespace

const tf_codec codec_deflate = {8, "Deflate", false, true, tf_samples_as_stored, decode};
const tf_codec codec_adobe_deflate = {32946, "Deflate", false, true, tf_samples_as_stored, decode};
