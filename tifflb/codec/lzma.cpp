// Compression 34925, LZMA2 in an .xz stream, decoded with liblzma. As libtiff decodes it, the
// piece full ends the decoding, whatever follows; less data, or damaged data before the piece
// is full, fails.
#include "tifflb/codec/list.h"

#include <lzma.h>

namespace {

// What one stream's decoder may take: far beyond the dictionaries of xz's presets (64 MiB at
// -9), short of what a forged header could ask for.
constexpr uint64_t MEMORY_LIMIT = uint64_t(1) << 30;

const char* decode(const tf_piece&, const uint8_t* in, size_t in_size, uint8_t* out, size_t out_size)
{
    // One stream for every piece of the run: its decoder's memory is kept between pieces.
    static lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_stream_decoder(&stream, MEMORY_LIMIT, 0) != LZMA_OK)
        return "out of memory for LZMA";
    stream.next_in = in;
    stream.avail_in = in_size;
    stream.next_out = out;
    stream.avail_out = out_size;
    while (stream.avail_out > 0) {
        lzma_ret r = lzma_code(&stream, LZMA_RUN);
        if (r == LZMA_STREAM_END)
            break;
        if (r == LZMA_MEMLIMIT_ERROR)
            return "LZMA stream needs too much memory";
        if (r != LZMA_OK)
            break;
    }
    return stream.avail_out == 0 ? nullptr : "LZMA data cut short or damaged";
}

}  // namespace

const tf_codec codec_lzma = {34925, "LZMA", false, true, tf_samples_as_stored, decode};
