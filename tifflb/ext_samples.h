// The extended display's samples: one sample of any stored size and format read from a
// decoded row, and turned into the 8-bit (or, for grey and palette of up to 8 bits, the
// stored) value the display's forms take.
#pragma once
#include <cstdint>

struct tf_sample_form {
    uint16_t bits, format;  // as stored: 1 to 32 bits (16, 24, 32, 64 floating point); 1, 2, 3
    bool colour;            // RGB, CMYK, YCbCr: samples below 8 bits are scaled up too
    bool big_endian;
};

// Scaled value of an unsigned n-bit sample: floor((v * 255 + floor((2^n - 1) / 2)) / (2^n - 1)).
inline uint8_t tf_scale_to_8(uint64_t v, uint16_t n)
{
    const uint64_t max = (uint64_t(1) << n) - 1;
    return uint8_t((v * 255 + max / 2) / max);
}

// A floating-point sample clamped to [0, 1], then floor(v * 255 + 0.5); NaN is 0.
uint8_t tf_float_to_8(double v);

// The raw bits of sample `index` of a row (index counts samples from the row's start).
uint64_t tf_raw_sample(const uint8_t* row, uint64_t index, uint16_t bits, bool big_endian);

// A floating-point sample's value from its raw bits (16, 24, 32 or 64 of them).
double tf_float_of(uint64_t raw, uint16_t bits);

// The display value of one raw sample.
uint8_t tf_form_value(uint64_t raw, const tf_sample_form& f);

// Whether the form keeps a grey or palette sample at its stored depth.
inline bool tf_keeps_depth(const tf_sample_form& f)
{
    return !f.colour && f.format != 3 && f.bits <= 8;
}
