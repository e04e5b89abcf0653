// Compression 1: the stored bytes are the rows. Bytes past the piece are ignored; too few
// fail, as libtiff fails them.
#include "tifflb/codec/list.h"

#include <cstring>

namespace {

const char* decode(const tf_piece&, const uint8_t* in, size_t in_size, uint8_t* out, size_t out_size)
{
    if (in_size < out_size)
        return "strip or tile cut short";
    std::memcpy(out, in, out_size);
    return nullptr;
}

}  // namespace

const tf_codec codec_none = {1, "None", false, false, tf_samples_as_stored, decode};
