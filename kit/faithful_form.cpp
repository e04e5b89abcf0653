/*
 * Each output pixel is mapped back to a stored one, whose samples are cut from the packed rows,
 * brought to a displayable range and packed into one new strip. faithful_form drives this through
 * value, which reads with raw_sample and converts with float_value or scaled as format and depth
 * demand. No state is kept from pixel to pixel.
 */
#include "kit/faithful_form.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {

// Whole-byte sizes above 8 follow the file's byte order; the rest, 8 included, are gathered bit by
// bit from the top. With one 4-bit sample a pixel, x = 1 reads bits 4 to 7, the low half of byte
// 0.
uint64_t raw_sample(const decoded_image& img, uint32_t x, uint32_t y, uint16_t s)
{
    const uint64_t row_bytes = (uint64_t(img.width) * img.spp * img.bits + 7) / 8;
    const uint8_t* row = img.rows.data() + y * row_bytes;
    const uint64_t index = uint64_t(x) * img.spp + s;
    const uint16_t n = img.bits;
    if (n == 16 || n == 24 || n == 32 || n == 64) {
        uint64_t v = 0;
        for (int i = 0; i < n / 8; ++i) {
            uint8_t b = row[index * (n / 8) + i];
            v = img.big_endian ? v << 8 | b : v | uint64_t(b) << (8 * i);
        }
        return v;
    }
    uint64_t v = 0;
    for (uint64_t bit = index * n; bit < (index + 1) * n; ++bit)
        v = v << 1 | ((row[bit / 8] >> (7 - bit % 8)) & 1);
    return v;
}

double float_value(uint64_t raw, uint16_t n)
{
    if (n == 32) {
        float f;
        uint32_t u = uint32_t(raw);
        std::memcpy(&f, &u, 4);
        return f;
    }
    if (n == 64) {
        double d;
        std::memcpy(&d, &raw, 8);
        return d;
    }
    // 16 bits hold 5 of exponent and 10 of mantissa, 24 bits hold 7 and 16. 0x3800 has e = 14
    // against a bias of 15 and m = 0, which gives 0.5.
    int e_bits = n == 16 ? 5 : 7, m_bits = n == 16 ? 10 : 16;
    int e = int(raw >> m_bits) & ((1 << e_bits) - 1);
    double m = double(raw & ((1u << m_bits) - 1)) / double(1u << m_bits);
    int bias = (1 << (e_bits - 1)) - 1;
    double sign = (raw >> (n - 1)) & 1 ? -1 : 1;
    if (e == (1 << e_bits) - 1)
        return m ? NAN : sign * INFINITY;
    // No implied leading 1 here, and the scale is that of exponent 1.
    if (e == 0)
        return sign * m * std::pow(2.0, 1 - bias);
    return sign * (1 + m) * std::pow(2.0, e - bias);
}

uint32_t scaled(uint64_t v, uint16_t n)
{
    // Adding half of top rounds the division: 7 in 4 bits gives (1785 + 7) / 15 = 119.
    uint64_t top = (uint64_t(1) << n) - 1;
    return uint32_t((v * 255 + top / 2) / top);
}

// The sample as the form shows it: 8 bits, or its own depth for grey and palette of up to
// 8 bits.
uint32_t value(const decoded_image& img, uint32_t x, uint32_t y, uint16_t s, bool colour)
{
    uint64_t v = raw_sample(img, x, y, s);
    const uint16_t n = img.bits;
    if (img.format == 3) {
        double f = float_value(v, n);
        // NaN would pass the clamp below unchanged, and its conversion to an integer is undefined.
        if (std::isnan(f))
            return 0;
        f = f < 0 ? 0 : f > 1 ? 1 : f;
        return uint32_t(std::floor(f * 255 + 0.5));
    }
    if (img.format == 2) {
        // Sign-extended, then raised by half the range: at 8 bits -128 becomes 0 and 0 becomes
        // 128.
        int64_t signed_v = int64_t(v << (64 - n)) >> (64 - n);
        v = uint64_t(signed_v + (int64_t(1) << (n - 1)));
    }
    if (n > 8 || (colour && n < 8))
        return scaled(v, n);
    return uint32_t(v);
}

}  // namespace

tiff_builder faithful_form(const decoded_image& img)
{
    const uint16_t p = img.photometric;
    const bool colour = p == 2 || p == 5;
    // A palette must have its full table, 768 entries at 8 bits, because it is copied as it
    // stands.
    if (p > 5 || p == 4 || (p == 3 && img.colormap.size() != 3u << img.bits))
        throw std::invalid_argument("no faithful form");
    const bool turned = img.orientation >= 5 && img.orientation <= 8;
    const uint32_t W = img.width, L = img.length;
    const uint32_t ow = turned ? L : W, ol = turned ? W : L;
    const uint16_t bits = colour || img.format == 3 || img.bits > 8 ? 8 : img.bits;
    const uint64_t row_bytes = colour ? 3ull * ow : (uint64_t(ow) * bits + 7) / 8;
    std::vector<uint8_t> out(row_bytes * ol, 0);
    for (uint32_t oy = 0; oy < ol; ++oy)
        for (uint32_t ox = 0; ox < ow; ++ox) {
            // With W = 3, L = 2 and orientation 6 the output is 2 x 3, and its top left comes from
            // x = 0, y = 1, the stored bottom left.
            uint32_t x = ox, y = oy;  // the stored pixel shown there
            switch (img.orientation) {
            case 2: x = W - 1 - ox; break;
            case 3: x = W - 1 - ox; y = L - 1 - oy; break;
            case 4: y = L - 1 - oy; break;
            case 5: x = oy; y = ox; break;
            case 6: x = oy; y = L - 1 - ox; break;
            case 7: x = W - 1 - oy; y = L - 1 - ox; break;
            case 8: x = W - 1 - oy; y = ox; break;
            default: break;
            }
            uint8_t* row = out.data() + oy * row_bytes;
            if (p == 2) {
                for (uint16_t s = 0; s < 3; ++s)
                    row[3 * ox + s] = uint8_t(value(img, x, y, s, true));
            } else if (p == 5) {
                // Sample 3 is black: k = 55 and an ink of 155 give 200 * 100 / 255 = 78.
                uint32_t k = value(img, x, y, 3, true);
                for (uint16_t s = 0; s < 3; ++s)
                    row[3 * ox + s] = uint8_t((255 - k) * (255 - value(img, x, y, s, true)) / 255);
            } else {
                uint32_t v = value(img, x, y, 0, false);
                for (uint16_t b = 0; b < bits; ++b) {
                    uint64_t bit = uint64_t(ox) * bits + b;
                    if ((v >> (bits - 1 - b)) & 1)
                        row[bit / 8] = uint8_t(row[bit / 8] | (0x80 >> (bit % 8)));
                }
            }
        }
    tiff_builder b;
    const uint32_t at = b.blob(out);
    b.dir().add(256, LONG, {ow}).add(257, LONG, {ol});
    if (colour)
        b.add(258, SHORT, {8, 8, 8});
    else
        b.add(258, SHORT, {bits});
    // Grey keeps its photometric, so white-is-zero samples are stored without inversion.
    b.add(262, SHORT, {colour ? 2u : p}).add(273, LONG, {at});
    if (colour)
        b.add(277, SHORT, {3});
    b.add(278, LONG, {ol}).add(279, LONG, {uint32_t(out.size())});
    if (p == 3)
        b.add(320, SHORT, std::vector<uint32_t>(img.colormap.begin(), img.colormap.end()));
    return b;
}
