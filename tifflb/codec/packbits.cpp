// Compression 32773, PackBits: a signed count byte, then n + 1 bytes as they are (0 to 127)
// or one byte repeated 1 - n times (-1 to -127); -128 is nothing. As libtiff decodes it, a
// run past the end of the piece is cut at the end, and data that ends before the piece is
// full fails.
#include "tifflb/codec/list.h"

#include <cstring>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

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
#if defined(__x86_64__)
    // Far from either end, a run a turn with no branch on its kind: the literal bytes and the
    // repeated one both loaded, the word stored chosen by a mask (a word past the longest run
    // stays inside both buffers).
    constexpr size_t ROOM = 128 + 32;
    while (size_t(end - in) >= ROOM && size_t(out_end - op) >= ROOM) {
        const int n = int8_t(*in);
        const bool literal = n >= 0;
        const size_t count = literal ? size_t(n) + 1 : n == -128 ? 0 : size_t(1 - n);
        const size_t used = literal ? count + 1 : n == -128 ? 1 : 2;
        const __m128i mask = _mm_set1_epi8(literal ? char(-1) : char(0));
        const __m128i repeat = _mm_andnot_si128(mask, _mm_set1_epi8(char(in[1])));
        for (size_t i = 0; i < count; i += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 1 + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(op + i), _mm_or_si128(_mm_and_si128(mask, bytes), repeat));
        }
        op += count;
        in += used;
    }
#endif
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
