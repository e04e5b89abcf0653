// Row conversion (TIFF 6.0 sections 3 to 5, chunky): samples below 8 bits unpacked to one
// index each, RGB reduced to its 3-3-2 index, 8-bit indices as they are.
#include "tifflb/rows.h"
#include "tifflb/tifflb.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TF_REDUCE_SSSE3 1
#endif

namespace {

bool unpacks()
{
    uint16_t bits = TF_BitsPerSample[0];
    return bits > 0 && bits < 8 && TF_PhotometricInterpretation != 2 &&
           TF_PhotometricInterpretation <= 3;
}

// Bits of one grey or palette pixel: its sample, and the extra samples (alpha) that follow
// it, which are dropped.
uint32_t pixel_bits()
{
    uint32_t bits = TF_BitsPerSample[0];
    for (uint16_t s = 1; s < TF_SamplesPerPixel && s < 3; ++s)
        bits += TF_BitsPerSample[s];
    return bits;
}

bool extra_samples()
{
    return TF_BitsPerSample[0] == 8 && TF_PhotometricInterpretation <= 3 &&
           TF_PhotometricInterpretation != 2 && pixel_bits() > 8;
}

}  // namespace

bool tf_row_as_is()
{
    return !unpacks() && TF_PhotometricInterpretation != 2 && !extra_samples();
}

uint32_t tf_row_pixels(uint32_t kept)
{
    uint32_t pixels;
    if (unpacks())
        pixels = tf_min32(kept * 8 / pixel_bits(), TF_UNPACK);
    else if (extra_samples())
        pixels = kept * 8 / pixel_bits();
    else if (TF_PhotometricInterpretation == 2)
        pixels = kept / (TF_SamplesPerPixel ? TF_SamplesPerPixel : 1);
    else
        pixels = kept;
    return tf_min32(pixels, TF_ImageWidth);
}

uint64_t tf_row_bytes()
{
    uint64_t bits = 0;
    for (uint16_t s = 0; s < TF_SamplesPerPixel && s < 3; ++s)
        bits += uint64_t(TF_BitsPerSample[s]) * TF_ImageWidth;
    return (bits + 7) / 8;
}

namespace {

// Indices of the samples of one byte, most significant first, for depths that divide 8:
// a table lookup per byte instead of a shift per sample.
template <int BITS>
struct unpack_table {
    static constexpr int PER = 8 / BITS;
    uint8_t index[256][PER] = {};
    constexpr unpack_table()
    {
        for (int b = 0; b < 256; ++b)
            for (int k = 0; k < PER; ++k)
                index[b][k] = uint8_t((b >> (8 - BITS * (k + 1))) & ((1 << BITS) - 1));
    }
};

template <int BITS>
uint32_t unpack_bytes(const uint8_t* row, uint8_t* out, uint32_t width)
{
    static constexpr unpack_table<BITS> table;
    constexpr uint32_t per = unpack_table<BITS>::PER;
    uint32_t whole = width / per;
    for (uint32_t i = 0; i < whole; ++i)
        std::memcpy(out + i * per, table.index[row[i]], per);
    return whole * per;
}

// The 3-3-2 index of each 8-8-8 pixel: top three bits of red, of green, two of blue.
uint8_t reduce_pixel(const uint8_t* p)
{
    return uint8_t((p[0] & 0xE0) | ((p[1] >> 5) << 2) | (p[2] >> 6));
}

#ifdef TF_REDUCE_SSSE3
// Sixteen pixels a step: the red, green and blue bytes gathered into lanes of their own.
// Returns how many pixels were reduced.
__attribute__((target("ssse3"))) uint32_t reduce_rgb_ssse3(const uint8_t* in, uint8_t* out, uint32_t n)
{
    const __m128i r0 = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i r1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1);
    const __m128i r2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13);
    const __m128i g0 = _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i g1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1);
    const __m128i g2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14);
    const __m128i b0 = _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i b1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1);
    const __m128i b2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15);
    uint32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const uint8_t* p = in + 3 * i;
        __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        __m128i c2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
        __m128i r = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(c0, r0), _mm_shuffle_epi8(c1, r1)),
                                 _mm_shuffle_epi8(c2, r2));
        __m128i g = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(c0, g0), _mm_shuffle_epi8(c1, g1)),
                                 _mm_shuffle_epi8(c2, g2));
        __m128i b = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(c0, b0), _mm_shuffle_epi8(c1, b1)),
                                 _mm_shuffle_epi8(c2, b2));
        // 16-bit shifts: the bits that cross from the neighbouring byte are masked off.
        __m128i idx = _mm_or_si128(
            _mm_or_si128(_mm_and_si128(r, _mm_set1_epi8(char(0xE0))),
                         _mm_and_si128(_mm_srli_epi16(g, 3), _mm_set1_epi8(0x1C))),
            _mm_and_si128(_mm_srli_epi16(b, 6), _mm_set1_epi8(0x03)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), idx);
    }
    return i;
}
#endif

uint32_t reduce_rgb(const uint8_t* in, uint8_t* out, uint32_t n)
{
    uint32_t i = 0;
#ifdef TF_REDUCE_SSSE3
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3)
        i = reduce_rgb_ssse3(in, out, n);
#endif
    for (; i < n; ++i)
        out[i] = reduce_pixel(in + 3 * i);
    return n;
}

}  // namespace

void tf_sub_04(uint8_t* row, uint16_t row_size)
{
    uint32_t width = tf_row_pixels(row_size);
    if (unpacks()) {
        uint8_t unpacked[TF_UNPACK];
        uint16_t bits = TF_BitsPerSample[0];
        uint32_t stride = pixel_bits();
        uint32_t done = stride != bits ? 0
                        : bits == 1    ? unpack_bytes<1>(row, unpacked, width)
                        : bits == 2    ? unpack_bytes<2>(row, unpacked, width)
                        : bits == 4    ? unpack_bytes<4>(row, unpacked, width)
                                       : 0;
        auto mask = uint32_t((1u << bits) - 1);
        for (uint32_t i = done, bit = done * stride; i < width; ++i, bit += stride) {
            // The sample's bits, most significant first, possibly across two bytes.
            uint32_t byte = bit >> 3;
            uint32_t pair = uint32_t(row[byte]) << 8 | (byte + 1 < row_size ? row[byte + 1] : 0);
            unpacked[i] = uint8_t((pair >> (16 - bits - (bit & 7))) & mask);
        }
        std::memcpy(row, unpacked, width);
    } else if (TF_PhotometricInterpretation == 2) {
        uint32_t step = TF_SamplesPerPixel;
        if (step == 3) {
            // Every pixel's three samples lie in the row: the width was taken from its bytes.
            // Reduced a buffer at a time, so that no store waits on the loads beside it; each
            // buffer's indices land below the samples still to come, so a row of any length
            // converts in place.
            uint8_t reduced[TF_ROW / 3];
            for (uint32_t i = 0; i < width; i += sizeof reduced) {
                uint32_t n = tf_min32(width - i, sizeof reduced);
                std::memcpy(row + i, reduced, reduce_rgb(row + 3 * i, reduced, n));
            }
            return;
        }
        for (uint32_t i = 0; i < width; ++i) {
            // With fewer than three samples the missing ones past the row read as 0.
            uint32_t at = i * step;
            const uint8_t p[3] = {row[at], at + 1 < row_size ? row[at + 1] : uint8_t(0),
                                  at + 2 < row_size ? row[at + 2] : uint8_t(0)};
            row[i] = reduce_pixel(p);
        }
    } else if (extra_samples()) {
        // The first sample of each pixel, in place: it lies at or behind the index it becomes.
        uint32_t stride = pixel_bits();
        for (uint32_t i = 0, bit = 0; i < width; ++i, bit += stride) {
            uint32_t byte = bit >> 3;
            uint32_t pair = uint32_t(row[byte]) << 8 | (byte + 1 < row_size ? row[byte + 1] : 0);
            row[i] = uint8_t(pair >> (8 - (bit & 7)));
        }
    }
}
