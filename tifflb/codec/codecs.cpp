// Compression value to codec: each codec's file defines its entry, and a build that cannot
// have one (the page without a library) leaves it out of the list.
#include "tifflb/codec/list.h"

namespace {

constexpr const tf_codec* codecs[] = {
    &codec_none,
    &codec_lzw,
    &codec_packbits,
    &codec_fax_rle,
    &codec_fax_rle_word,
    &codec_fax3,
    &codec_fax4,
#ifndef __EMSCRIPTEN__  // the page has none of these libraries
    &codec_deflate,
    &codec_adobe_deflate,
    &codec_lzma,
    &codec_zstd,
    &codec_jpeg,
    &codec_webp,
#endif
};

}  // namespace

const tf_codec* tf_codec_of(uint16_t compression)
{
    for (const tf_codec* c : codecs)
        if (c && c->compression == compression)
            return c;
    return nullptr;
}

uint16_t tf_samples_as_stored(const tf_piece& piece)
{
    return piece.samples;
}
