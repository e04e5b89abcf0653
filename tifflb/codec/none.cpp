// Compression 1: the stored bytes are the rows.
#include "tifflb/codec/codec.h"

#include <cstring>

namespace {

uint16_t same_samples(const tf_piece& piece)
{
    return piece.samples;
}

const char* copy(const tf_piece&, const uint8_t* in, size_t in_size, uint8_t* out, size_t out_size)
{
    if (in_size < out_size) {
        // Short input still delivers what it holds before failing: 6 bytes for a piece of 8 fill
        // out[0] to out[5], the last two left untouched.
        std::memcpy(out, in, in_size);
        return "data cut short";
    }
    // Bounded by the piece, not the input: surplus stored bytes are ignored and still count as
    // success.
    std::memcpy(out, in, out_size);
    return nullptr;
}

}  // namespace

extern const tf_codec tf_codec_none = {1, "None", false, false, same_samples, copy};
