// Compression 50000, Zstandard: the piece decoded from the first frame. As libtiff decodes
// it, the piece full ends the decoding, whatever follows; less data, or damaged data before
// the piece is full, fails.
#include "tifflb/codec/list.h"

#include <zstd.h>

namespace {

const char* decode(const tf_piece&, const uint8_t* in, size_t in_size, uint8_t* out, size_t out_size)
{
    // One context for every piece of the run.
    static ZSTD_DCtx* const dctx = ZSTD_createDCtx();
    if (!dctx)
        return "out of memory for ZSTD";
    // A first frame that gives exactly the piece: what the stream decoder gives, at once.
    // (The stream decoder stops at the end of a frame, so a second one is never read.)
    size_t n = ZSTD_findFrameCompressedSize(in, in_size);
    if (!ZSTD_isError(n)) {
        n = ZSTD_decompressDCtx(dctx, out, out_size, in, n);
        if (!ZSTD_isError(n) && n == out_size)
            return nullptr;
    }
    ZSTD_DCtx_reset(dctx, ZSTD_reset_session_only);
    ZSTD_inBuffer src{in, in_size, 0};
    ZSTD_outBuffer dst{out, out_size, 0};
    do {
        n = ZSTD_decompressStream(dctx, &dst, &src);
        if (ZSTD_isError(n))
            return "ZSTD data damaged";
    } while (n != 0 && src.pos < src.size && dst.pos < dst.size);
    return dst.pos == out_size ? nullptr : "ZSTD data cut short";
}

}  // namespace

const tf_codec codec_zstd = {50000, "ZSTD", false, true, tf_samples_as_stored, decode};
