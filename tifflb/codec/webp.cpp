// WebP (Compression 50001) through libwebp, lossless or lossy: each strip or tile one WebP
// picture, decoded straight into the piece's rows as RGB or RGBA.
#include "tifflb/codec/list.h"

#include <cstring>

#include <webp/decode.h>

namespace {

const char* decode(const tf_piece& p, const uint8_t* in, size_t in_size, uint8_t* out, size_t out_size)
{
    if (p.bits != 8)
        return "WebP of other than 8 bits";
    if (p.samples != 3 && p.samples != 4)
        return "WebP of other than RGB or RGBA";
    WebPBitstreamFeatures f;
    if (WebPGetFeatures(in, in_size, &f) != VP8_STATUS_OK)
        return "WebP data damaged";
    // As libtiff has it: exactly the piece's rows, no wider than the piece (what a narrower
    // one leaves stays zero); alpha dropped from an RGB piece, made 255 in an RGBA one.
    if (uint32_t(f.width) > p.width || uint32_t(f.height) != p.rows)
        return "WebP size differs from its strip or tile";
    const size_t row = tf_piece_row_bytes(p, p.samples);
    if (out_size < row * p.rows)
        return "WebP strip or tile larger than its buffer";
    if (uint32_t(f.width) < p.width)
        std::memset(out, 0, out_size);
    const uint8_t* done = p.samples == 4 ? WebPDecodeRGBAInto(in, in_size, out, out_size, int(row))
                                         : WebPDecodeRGBInto(in, in_size, out, out_size, int(row));
    return done ? nullptr : "WebP data damaged";
}

}  // namespace

const tf_codec codec_webp = {50001, "WebP", false, false, tf_samples_as_stored, decode};
