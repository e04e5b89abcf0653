// Compression value to codec: each codec's file defines its entry, and a build that cannot
// have one (the page without a library) leaves it out of the list.
#include "tifflb/codec/codec.h"

extern const tf_codec tf_codec_fax_rle, tf_codec_fax_rle_word, tf_codec_fax3, tf_codec_fax4;

namespace {

// Filled by the codecs' files as they come.
constexpr const tf_codec* codecs[] = {
    nullptr,
    &tf_codec_fax_rle, &tf_codec_fax_rle_word, &tf_codec_fax3, &tf_codec_fax4,
};

}  // namespace

const tf_codec* tf_codec_of(uint16_t compression)
{
    for (const tf_codec* c : codecs)
        if (c && c->compression == compression)
            return c;
    return nullptr;
}

// To be replaced by the predictors' own file.
bool tf_unpredict(const tf_piece&, uint16_t, uint8_t*, size_t)
{
    return false;
}
