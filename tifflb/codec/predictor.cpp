// Predictor (TIFF 6.0 section 14 and the floating point predictor of Adobe's technical note
// 3): undone row by row on decoded pieces, as libtiff undoes it. Samples stay in the file's
// byte order.
#include "tifflb/codec/codec.h"

#include <bit>
#include <cstring>
#include <vector>

namespace {

template <typename T>
T swapped(T v)
{
    if constexpr (sizeof(T) == 2)
        return T(__builtin_bswap16(v));
    else if constexpr (sizeof(T) == 4)
        return T(__builtin_bswap32(v));
    else
        return T(__builtin_bswap64(v));
}

// Predictor 2: each sample is the difference from the same sample of the pixel before.
template <typename T, bool Swap>
void horizontal(uint8_t* row, size_t count, size_t stride)
{
    auto load = [&](size_t i) {
        T v;
        std::memcpy(&v, row + i * sizeof(T), sizeof(T));
        return Swap ? swapped(v) : v;
    };
    auto store = [&](size_t i, T v) {
        if (Swap)
            v = swapped(v);
        std::memcpy(row + i * sizeof(T), &v, sizeof(T));
    };
    for (size_t i = stride; i < count; ++i)
        store(i, T(load(i) + load(i - stride)));
}

template <typename T>
void horizontal(uint8_t* row, size_t count, size_t stride, bool swap)
{
    if (swap)
        horizontal<T, true>(row, count, stride);
    else
        horizontal<T, false>(row, count, stride);
}

void horizontal_8(uint8_t* row, size_t count, size_t stride)
{
    for (size_t i = stride; i < count; ++i)
        row[i] = uint8_t(row[i] + row[i - stride]);
}

// Predictor 3: the bytes of a row are differences from the byte `stride` before, and the
// row holds each sample's most significant bytes first, then the next ones, and so on.
void floating(uint8_t* row, size_t size, size_t stride, unsigned bytes, bool big_endian,
              std::vector<uint8_t>& planes)
{
    for (size_t i = stride; i < size; ++i)
        row[i] = uint8_t(row[i] + row[i - stride]);
    planes.assign(row, row + size);
    const size_t count = size / bytes;
    for (size_t n = 0; n < count; ++n)
        for (unsigned b = 0; b < bytes; ++b)
            row[n * bytes + b] = planes[(big_endian ? b : bytes - 1 - b) * count + n];
}

}  // namespace

bool tf_unpredict(const tf_piece& piece, uint16_t predictor, uint8_t* data, size_t size)
{
    const size_t row = tf_piece_row_bytes(piece, piece.samples);
    const size_t stride = piece.samples;
    if (row == 0 || size % row != 0)
        return false;
    const bool swap = piece.big_endian != (std::endian::native == std::endian::big);
    if (predictor == 2) {
        if (piece.bits != 8 && piece.bits != 16 && piece.bits != 32 && piece.bits != 64)
            return false;
        const size_t count = row / (piece.bits / 8);
        for (size_t at = 0; at < size; at += row) {
            switch (piece.bits) {
            case 8: horizontal_8(data + at, count, stride); break;
            case 16: horizontal<uint16_t>(data + at, count, stride, swap); break;
            case 32: horizontal<uint32_t>(data + at, count, stride, swap); break;
            default: horizontal<uint64_t>(data + at, count, stride, swap); break;
            }
        }
        return true;
    }
    if (predictor == 3) {
        if (piece.bits != 16 && piece.bits != 24 && piece.bits != 32 && piece.bits != 64)
            return false;
        // One row's planes, kept for the next piece: nothing allocated once it is big enough.
        static std::vector<uint8_t> planes;
        for (size_t at = 0; at < size; at += row)
            floating(data + at, row, stride, piece.bits / 8u, piece.big_endian, planes);
        return true;
    }
    return false;
}
