// Samples of the extended display: their sizes, byte orders and formats.
#include "tifflb/ext_samples.h"

#include <cmath>
#include <cstring>

// Turns one stored sample into the byte the display takes, without shared state. tf_raw_sample
// pulls the bits from a row and tf_form_value maps them. Floating point passes through tf_float_of
// and then the clamp here, while integers are scaled unless they are 8 bits or keep their depth.
// The same bit size must be given at both steps.
uint8_t tf_float_to_8(double v)
{
    if (std::isnan(v) || v <= 0)
        return 0;
    if (v >= 1)
        return 255;
    return uint8_t(std::floor(v * 255 + 0.5));
}

uint64_t tf_raw_sample(const uint8_t* row, uint64_t index, uint16_t bits, bool big_endian)
{
    if (bits == 8)
        return row[index];
    if (bits % 8 == 0 && (bits == 16 || bits == 24 || bits == 32 || bits == 64)) {
        const unsigned n = bits / 8;
        const uint8_t* p = row + index * n;
        uint64_t v = 0;
        for (unsigned i = 0; i < n; ++i)
            v |= uint64_t(p[big_endian ? i : n - 1 - i]) << (8 * (n - 1 - i));
        return v;
    }
    // Other sizes are a stream of bits, most significant first, in either byte order.
    uint64_t bit = index * bits, v = 0;
    // For 12 bits and index 1 it starts at bit 12, takes the low 4 bits of byte 1, then all 8 of
    // byte 2.
    for (uint16_t left = bits; left;) {
        const unsigned in_byte = 8 - unsigned(bit & 7);
        const unsigned take = left < in_byte ? left : in_byte;
        const unsigned b = row[bit >> 3];
        v = v << take | ((b >> (in_byte - take)) & ((1u << take) - 1));
        bit += take;
        left = uint16_t(left - take);
    }
    return v;
}

double tf_float_of(uint64_t raw, uint16_t bits)
{
    if (bits == 32) {
        float f;
        auto u = uint32_t(raw);
        std::memcpy(&f, &u, 4);
        return f;
    }
    if (bits == 64) {
        double d;
        std::memcpy(&d, &raw, 8);
        return d;
    }
    // Half (1, 5, 10; bias 15) and 24-bit (1, 7, 16; bias 63) floating point.
    const int exp_bits = bits == 16 ? 5 : 7, man_bits = bits == 16 ? 10 : 16;
    const int bias = (1 << (exp_bits - 1)) - 1;
    const bool negative = (raw >> (bits - 1)) & 1;
    const int e = int((raw >> man_bits) & ((1u << exp_bits) - 1));
    const double m = double(raw & ((uint64_t(1) << man_bits) - 1));
    double v;
    if (e == (1 << exp_bits) - 1)
        v = m != 0 ? NAN : INFINITY;
    else if (e == 0)
        v = std::ldexp(m, 1 - bias - man_bits);
    else
        v = std::ldexp(m + double(uint64_t(1) << man_bits), e - bias - man_bits);
    return negative ? -v : v;
}

uint8_t tf_form_value(uint64_t raw, const tf_sample_form& f)
{
    if (f.format == 3)
        return tf_float_to_8(tf_float_of(raw, f.bits));
    // Flipping the sign bit moves signed values to an unsigned range in the same order: at 8 bits,
    // -128 becomes 0 and 0 becomes 128.
    if (f.format == 2)
        raw ^= uint64_t(1) << (f.bits - 1);
    if (tf_keeps_depth(f) || f.bits == 8)
        return uint8_t(raw);
    return tf_scale_to_8(raw, f.bits);
}
