/*
 * Builds a TIFF from a layout in two passes: first the strips or tiles are filled and stored,
 * their offsets and sizes noted, then the directory is written from those lists. One generator
 * runs through all the pieces, so the same layout gives the same bytes, while a change in one
 * piece's size shifts the samples of those after it.
 */
#include "kit/layouts.h"

#include <cmath>
#include <cstring>

namespace {

// A linear congruential generator from a fixed seed. The byte is taken from bits 16 to 23 since
// the low bits of such a generator repeat after short cycles.
struct pattern {
    uint32_t state = 12345;
    uint8_t next()
    {
        state = state * 1103515245u + 12345u;
        return uint8_t(state >> 16);
    }
};

// A real value in [-0.1, 1.2) as a floating-point sample of n bits in the byte order.
void put_real(std::vector<uint8_t>& out, double v, uint16_t n, bool big_endian)
{
    uint64_t raw = 0;
    if (n == 32) {
        float f = float(v);
        uint32_t u;
        std::memcpy(&u, &f, 4);
        raw = u;
    } else if (n == 64) {
        std::memcpy(&raw, &v, 8);
    } else {
        const int e_bits = n == 16 ? 5 : 7, m_bits = n == 16 ? 10 : 16, bias = (1 << (e_bits - 1)) - 1;
        const bool negative = v < 0;
        double a = std::fabs(v);
        int e = 0;
        if (a != 0) {
            // frexp's m in [0.5, 1) becomes 1.f by doubling, hence e - 1. For 0.5 in 16 bits, e =
            // 0, biased = 14 and the mantissa is 0: 0x3800. There is no subnormal case: the
            // smallest non-zero size passed in is about 0.01, far above that range.
            double m = std::frexp(a, &e);  // a = m 2^e, m in [0.5, 1)
            int biased = e - 1 + bias;
            auto mantissa = uint64_t(std::floor((m * 2 - 1) * double(1u << m_bits)));
            raw = uint64_t(biased) << m_bits | mantissa;
        }
        raw |= uint64_t(negative) << (n - 1);
    }
    for (int i = 0; i < n / 8; ++i) {
        int shift = big_endian ? 8 * (n / 8 - 1 - i) : 8 * i;
        out.push_back(uint8_t(raw >> shift));
    }
}

}  // namespace

tiff_builder layout_file(const layout& l)
{
    tiff_builder b(l.big_endian);
    if (l.bigtiff)
        b.bigtiff();
    pattern p;
    const bool planar = l.planar == 2;
    const uint16_t piece_spp = planar ? 1 : l.spp;
    const uint32_t pw = l.tile ? l.tile : l.width;
    const uint32_t rps = l.rows_per_strip ? l.rows_per_strip : l.length;
    const uint32_t pl = l.tile ? (l.tile_length ? l.tile_length : l.tile) : rps;
    // Rounded up. The default 37 x 23 in strips of 5 rows gives across = 1 and down = 5.
    const uint32_t across = (l.width + pw - 1) / pw, down = (l.length + pl - 1) / pl;
    std::vector<uint32_t> offsets, counts;
    for (uint16_t plane = 0; plane < (planar ? l.spp : 1); ++plane)
        for (uint32_t k = 0; k < across * down; ++k) {
            // Tiles keep their full size at the edges, while the last strip holds what is left: 23
            // - 4 * 5 = 3 rows. For strips across is 1, so k counts strips downwards.
            const uint32_t rows = l.tile ? pl : std::min(pl, l.length - k * pl);
            std::vector<uint8_t> data;
            // A subsampled block holds its luma samples and one Cb and Cr, a byte each: at 2 x 2,
            // 37 pixels by 5 rows make 19 * 3 blocks of 6 bytes, 342 in all.
            if (l.sub[0] && (l.sub[0] > 1 || l.sub[1] > 1)) {
                const uint32_t blocks = ((pw + l.sub[0] - 1) / l.sub[0]) * ((rows + l.sub[1] - 1) / l.sub[1]);
                for (uint32_t i = 0; i < blocks * (l.sub[0] * l.sub[1] + 2u); ++i)
                    data.push_back(p.next());
            } else if (l.format == 3) {
                // The values run below 0 and above 1, so a reader's clamping is exercised too.
                for (uint64_t i = 0; i < uint64_t(rows) * pw * piece_spp; ++i)
                    put_real(data, (p.next() % 131) / 100.0 - 0.1, l.bits, l.big_endian);
            } else {
                const uint64_t row_bytes = (uint64_t(pw) * piece_spp * l.bits + 7) / 8;
                for (uint64_t i = 0; i < row_bytes * rows; ++i)
                    data.push_back(p.next());
            }
            offsets.push_back(b.blob(data));
            counts.push_back(uint32_t(data.size()));
        }
    const uint16_t table = l.bigtiff ? LONG8 : LONG;
    // Entries are added in rising tag order, as TIFF requires; a new tag belongs at its number's
    // place, which is why the strip tags are split around 274 and 277.
    b.dir().add(256, LONG, {l.width}).add(257, LONG, {l.length});
    b.add(258, SHORT, std::vector<uint32_t>(l.spp, l.bits)).add(259, SHORT, {l.compression});
    b.add(262, SHORT, {l.photometric});
    if (l.fill != 1)
        b.add(266, SHORT, {l.fill});
    if (!l.tile)
        b.add(273, table, offsets);
    if (l.orientation != 1)
        b.add(274, SHORT, {l.orientation});
    b.add(277, SHORT, {l.spp});
    if (!l.tile)
        b.add(278, LONG, {rps}).add(279, table, counts);
    if (l.planar != 1)
        b.add(284, SHORT, {l.planar});
    if (l.photometric == 3) {
        std::vector<uint32_t> map;
        // The multiplier is odd, so the first 65536 entries are all different.
        for (uint32_t i = 0; i < (3u << l.bits); ++i)
            map.push_back(uint32_t(i * 40503u) & 0xFFFF);
        b.add(320, SHORT, map);
    }
    if (l.tile)
        b.add(322, LONG, {l.tile}).add(323, LONG, {pl}).add(324, table, offsets).add(325, table, counts);
    if (l.inkset)
        b.add(332, SHORT, {l.inkset});
    if (l.extra)
        b.add(338, SHORT, std::vector<uint32_t>(l.extra, 2));
    if (l.format != 1)
        b.add(339, SHORT, std::vector<uint32_t>(l.spp, l.format));
    if (l.studio_ycbcr)
        b.add(529, RATIONAL, {2126, 10000, 7152, 10000, 722, 10000});
    if (l.sub[0])
        b.add(530, SHORT, {l.sub[0], l.sub[1]});
    if (l.studio_ycbcr)
        b.add(532, RATIONAL, {33, 2, 235, 1, 255, 2, 240, 1, 128, 1, 481, 2});
    return b;
}
