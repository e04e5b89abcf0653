// The tables of YCbCr to RGB. Each code is first placed on its component's scale between
// the reference black and white (computed in single precision, the black point truncated
// to an integer), then weighted by the coefficients in 16-bit fixed point.
#include "tifflb/ext_ycbcr.h"

namespace {

constexpr int SHIFT = 16;
constexpr int32_t HALF = 1 << (SHIFT - 1);

int32_t fixed(float x)
{
    return int32_t(double(x) * double(1L << SHIFT) + 0.5);
}

float clamp(float v, float lo, float hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// Code c on the scale from black to white, `range` its span.
float on_scale(int32_t c, float black, float white, float range)
{
    const float span = white - black != 0 ? white - black : 1;
    return float(c - int32_t(black)) * range / span;
}

}  // namespace

void tf_ycbcr_init(tf_ycbcr& t, const float luma[3], const float ref_bw[6])
{
    const float red = luma[0], green = luma[1], blue = luma[2];
    const float f1 = 2.0f - 2.0f * red, f3 = 2.0f - 2.0f * blue;
    const int32_t d1 = fixed(clamp(f1, 0, 2));
    const int32_t d2 = -fixed(clamp(red * f1 / green, 0, 2));
    const int32_t d3 = fixed(clamp(f3, 0, 2));
    const int32_t d4 = -fixed(clamp(blue * f3 / green, 0, 2));
    for (int32_t i = 0; i < 256; ++i) {
        const int32_t x = i - 128;
        const auto cr = int32_t(clamp(on_scale(x, ref_bw[4] - 128.0f, ref_bw[5] - 128.0f, 127), -128.0f * 32, 128.0f * 32));
        const auto cb = int32_t(clamp(on_scale(x, ref_bw[2] - 128.0f, ref_bw[3] - 128.0f, 127), -128.0f * 32, 128.0f * 32));
        t.cr_r[i] = (d1 * cr + HALF) >> SHIFT;
        t.cb_b[i] = (d3 * cb + HALF) >> SHIFT;
        t.cr_g[i] = d2 * cr;
        t.cb_g[i] = d4 * cb + HALF;
        t.y[i] = int32_t(clamp(on_scale(i, ref_bw[0], ref_bw[1], 255), -128.0f * 32, 128.0f * 32));
    }
}
