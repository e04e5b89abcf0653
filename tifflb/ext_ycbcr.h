// YCbCr to RGB with the file's coefficients and reference black and white, in 16-bit fixed
// point over tables of 256 entries for each component, as libtiff's TIFFYCbCrToRGB gives it.
#pragma once
#include <cstdint>

struct tf_ycbcr {
    int32_t y[256], cr_r[256], cb_b[256], cr_g[256], cb_g[256];
};

void tf_ycbcr_init(tf_ycbcr& t, const float luma[3], const float ref_bw[6]);

inline uint8_t tf_clamp_255(int32_t v)
{
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

inline void tf_ycbcr_rgb(const tf_ycbcr& t, uint8_t y, uint8_t cb, uint8_t cr, uint8_t* rgb)
{
    const int32_t luma = t.y[y];
    rgb[0] = tf_clamp_255(luma + t.cr_r[cr]);
    rgb[1] = tf_clamp_255(luma + ((t.cb_g[cb] + t.cr_g[cr]) >> 16));
    rgb[2] = tf_clamp_255(luma + t.cb_b[cb]);
}
