// Compression 32773, PackBits: a signed count byte, then n + 1 bytes as they are (0 to 127)
// or one byte repeated 1 - n times (-1 to -127); -128 is nothing. As libtiff decodes it, a
// run past the end of the piece is cut at the end, and data that ends before the piece is
// full fails.
#include "tifflb/codec/list.h"

#include <cstring>

namespace {

// Runs are at most 128 bytes: in words where both sides have room for the last one (what a
// word writes past the run, the next run overwrites), so that no call is made per run.
inline bool fits_words(size_t count, size_t room)
{
    return count + 16 <= room;
}

const char* decode(const tf_piece&, const uint8_t* in, size_t in_size, uint8_t* out, size_t out_size)
{
    const uint8_t* end = in + in_size;
    uint8_t* op = out;
    uint8_t* const out_end = out + out_size;
    while (in < end && op < out_end) {
        int n = int8_t(*in++);
        if (n == -128)
            continue;
        const size_t room = size_t(out_end - op);
        if (n < 0) {
            size_t count = size_t(1 - n);
            if (count > room)
                count = room;
            if (in == end)
                break;
            const uint8_t v = *in++;
            if (fits_words(count, room)) {
                uint8_t word[16];
                std::memset(word, v, 16);
                for (size_t i = 0; i < count; i += 16)
                    std::memcpy(op + i, word, 16);
            } else {
                std::memset(op, v, count);
            }
            op += count;
        } else {
            size_t count = size_t(n) + 1;
            if (count > room)
                count = room;
            if (size_t(end - in) < count)
                break;
            if (fits_words(count, room) && fits_words(count, size_t(end - in))) {
                for (size_t i = 0; i < count; i += 16)
                    std::memcpy(op + i, in + i, 16);
            } else {
                std::memcpy(op, in, count);
            }
            op += count;
            in += count;
        }
    }
    return op == out_end ? nullptr : "PackBits data cut short";
}

}  // namespace

const tf_codec codec_packbits = {32773, "PackBits", false, false, tf_samples_as_stored, decode};
