// Drawing the first image (TIFF 6.0 sections 3 to 5: bilevel, greyscale, palette colour
// and RGB, uncompressed, chunky): a palette for the photometric interpretation, then
// strip by strip, row by row, one raster line per row, with fixed buffers only.
#include "tifflb/tifflb.h"
#include "tifflb/messages.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TF_REDUCE_SSSE3 1
#endif

namespace {

constexpr uint32_t ROW = 4096;     // row buffer: bytes of one row of file data
constexpr uint32_t UNPACK = 1280;  // widest row of samples below 8 bits
constexpr uint32_t MAX_STRIPS = 1024;

uint32_t min32(uint32_t a, uint32_t b)
{
    return a < b ? a : b;
}

bool unpacks()
{
    uint16_t bits = TF_BitsPerSample[0];
    return bits > 0 && bits < 8 && TF_PhotometricInterpretation != 2 &&
           TF_PhotometricInterpretation <= 3;
}

// Pixels a row yields from the bytes of it that the buffer holds. A row wider than the
// buffers is cut at their edge.
uint32_t row_pixels(uint32_t kept)
{
    uint32_t pixels;
    if (unpacks())
        pixels = min32(kept * 8 / TF_BitsPerSample[0], UNPACK);
    else if (TF_PhotometricInterpretation == 2)
        pixels = kept / (TF_SamplesPerPixel ? TF_SamplesPerPixel : 1);
    else
        pixels = kept;
    return min32(pixels, TF_ImageWidth);
}

// Bytes per row: every sample of every pixel, rounded up to a whole byte. Counted in full
// width so that a row too wide for the buffer is skipped exactly, not mistaken for a
// narrower one.
uint64_t row_bytes()
{
    uint64_t bits = 0;
    for (uint16_t s = 0; s < TF_SamplesPerPixel && s < 3; ++s)
        bits += uint64_t(TF_BitsPerSample[s]) * TF_ImageWidth;
    return (bits + 7) / 8;
}

// Reads n bytes of the current row into row[at..]; bytes past the buffer are read and
// dropped. False after a read that failed or came short.
bool read_row(uint8_t* row, uint32_t at, uint32_t n)
{
    uint8_t drop[ROW];
    while (n) {
        uint8_t* dst = at < ROW ? row + at : drop;
        uint32_t chunk = min32(n, at < ROW ? ROW - at : ROW);
        if (tf_sub_25(TF_FILE_HANDLE, dst, uint16_t(chunk)) != int32_t(chunk))
            return false;
        at += chunk;
        n -= chunk;
    }
    return true;
}

}  // namespace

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

namespace {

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
    uint32_t width = row_pixels(row_size);
    if (unpacks()) {
        uint8_t unpacked[UNPACK];
        uint16_t bits = TF_BitsPerSample[0];
        uint32_t done = bits == 1   ? unpack_bytes<1>(row, unpacked, width)
                        : bits == 2 ? unpack_bytes<2>(row, unpacked, width)
                        : bits == 4 ? unpack_bytes<4>(row, unpacked, width)
                                    : 0;
        auto mask = uint32_t((1u << bits) - 1);
        for (uint32_t i = done, bit = done * bits; i < width; ++i, bit += bits) {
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
            // Reduced into a buffer of its own, so that no store waits on the loads beside it.
            uint8_t reduced[ROW / 3];
            std::memcpy(row, reduced, reduce_rgb(row, reduced, width));
            return;
        }
        for (uint32_t i = 0; i < width; ++i) {
            // With fewer than three samples the missing ones past the row read as 0.
            uint32_t at = i * step;
            uint8_t r = row[at];
            uint8_t g = at + 1 < row_size ? row[at + 1] : 0;
            uint8_t b = at + 2 < row_size ? row[at + 2] : 0;
            row[i] = uint8_t((r & 0xE0) | ((g >> 5) << 2) | (b >> 6));
        }
    }
}

void tf_sub_05()
{
    uint16_t bits = TF_BitsPerSample[0] < 8 ? TF_BitsPerSample[0] : 8;
    uint32_t n = 1u << bits, max = n - 1;
    uint8_t table[256 * 3];
    for (uint32_t v = 0; v <= max; ++v) {
        uint32_t u = TF_PhotometricInterpretation == 0 ? max - v : v;
        // 63 * u / max, rounded to the nearest; a 0-bit image has one black entry.
        auto level = uint8_t(max ? (126 * u + max) / (2 * max) : 0);
        table[3 * v] = table[3 * v + 1] = table[3 * v + 2] = level;
    }
    qel_write_color_block(0, uint16_t(n), table);
}

void tf_sub_06()
{
    uint8_t map[1536] = {};
    uint8_t table[256 * 3];
    uint32_t values = min32(TF_ColorMapSize, 768);
    tf_sub_26(TF_FILE_HANDLE, TF_ColorMapOffset, 0);
    tf_sub_25(TF_FILE_HANDLE, map, uint16_t(2 * values));
    uint32_t count = values / 3;
    for (uint32_t i = 0; i < count; ++i) {
        table[3 * i] = uint8_t(tf_sub_29(map, 2 * i) >> 10);
        table[3 * i + 1] = uint8_t(tf_sub_29(map, 2 * i + 2 * count) >> 10);
        table[3 * i + 2] = uint8_t(tf_sub_29(map, 2 * i + 4 * count) >> 10);
    }
    qel_write_color_block(0, uint16_t(count), table);
}

void tf_sub_07()
{
    uint8_t table[256 * 3];
    for (uint32_t i = 0; i < 256; ++i) {
        table[3 * i] = uint8_t(((i >> 5) & 7) * 9);
        table[3 * i + 1] = uint8_t(((i >> 2) & 7) * 9);
        table[3 * i + 2] = uint8_t((i & 3) * 21);
    }
    qel_write_color_block(0, 256, table);
}

void tf_display_image(int16_t x0, int16_t y0)
{
    tf_message_preamble();
    if (TF_PhotometricInterpretation == 0 || TF_PhotometricInterpretation == 1)
        tf_sub_05();
    if (TF_PhotometricInterpretation == 2)
        tf_sub_07();
    if (TF_PhotometricInterpretation == 3)
        tf_sub_06();

    // One strip when RowsPerStrip covers the image (the default 2^32 - 1 among them) and,
    // as no rows per strip can be worked out from 0, when it is 0; never more strips than
    // the tables hold.
    uint32_t strips = 1;
    if (TF_RowsPerStrip != 0 && TF_RowsPerStrip < TF_ImageLength)
        strips = min32(TF_ImageLength / TF_RowsPerStrip + (TF_ImageLength % TF_RowsPerStrip != 0),
                       MAX_STRIPS);

    uint64_t size = row_bytes();
    if (size == 0 || size > 0xFFFFFFFFu)
        return;  // no row to read: a width of 0 would read nothing forever
    auto row_size = uint32_t(size);
    uint32_t kept = min32(row_size, ROW);
    // A row is drawn from x0 to at most column 65535, never wrapping round to 0.
    uint32_t pixels = min32(row_pixels(kept), 65536u - uint16_t(x0));
    if (pixels == 0)
        return;
    auto x1 = uint16_t(uint16_t(x0) + pixels - 1);

    uint8_t row[ROW];
    int16_t line = y0;
    auto draw = [&] {
        tf_sub_04(row, uint16_t(kept));
        qel_raster_line(uint16_t(x0), x1, uint16_t(line), row);
        line = int16_t(line + 1);
    };

    uint32_t rest = 0, filled = 0;  // bytes a split row still misses, and has
    for (uint32_t k = 0; k < strips; ++k) {
        if (tf_sub_26(TF_FILE_HANDLE, TF_StripOffsets[k], 0) == -1)
            continue;
        uint32_t left = TF_StripByteCounts[k];
        // A read that fails or comes short ends the strip: its data runs past the file.
        while (left) {
            if (rest) {
                uint32_t n = min32(rest, left);
                bool ok = read_row(row, filled, n);
                left -= n;
                rest -= n;
                filled += n;
                if (rest == 0)
                    draw();
                if (!ok)
                    break;
            }
            if (left >= row_size) {
                bool ok = read_row(row, 0, row_size);
                left -= row_size;
                draw();
                if (!ok)
                    break;
            } else if (left) {
                bool ok = read_row(row, 0, left);
                filled = left;
                rest = row_size - left;
                left = 0;
                if (!ok)
                    break;
            }
        }
    }
}
