// Writes the sample pictures that come with the viewer: an RGB test card, an 8-bit grey
// ramp, a 1-bit pattern and a 4-bit palette picture, as baseline uncompressed TIFF.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct picture {
    uint32_t width, height;
    uint16_t bits, samples, photometric;
    std::vector<uint8_t> data;      // rows of packed samples
    std::vector<uint16_t> colours;  // colour map: all red, all green, all blue
};

void put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

bool write(const std::string& path, const picture& p)
{
    const uint32_t rows_per_strip = 16;
    const uint32_t row_bytes = (p.width * p.bits * p.samples + 7) / 8;
    const uint32_t strips = (p.height + rows_per_strip - 1) / rows_per_strip;
    std::vector<uint8_t> out = {'I', 'I', 42, 0, 0, 0, 0, 0};
    std::vector<uint32_t> offsets, counts;
    for (uint32_t s = 0; s < strips; ++s) {
        uint32_t first = s * rows_per_strip, rows = std::min(rows_per_strip, p.height - first);
        offsets.push_back(uint32_t(out.size()));
        counts.push_back(rows * row_bytes);
        out.insert(out.end(), p.data.begin() + first * row_bytes,
                   p.data.begin() + (first + rows) * row_bytes);
    }
    auto table = [&](const std::vector<uint32_t>& v) {
        if (out.size() % 2)
            out.push_back(0);
        auto at = uint32_t(out.size());
        for (uint32_t x : v)
            put32(out, x);
        return at;
    };
    uint32_t offsets_at = strips > 1 ? table(offsets) : offsets[0];
    uint32_t counts_at = strips > 1 ? table(counts) : counts[0];
    uint32_t bits_at = 0;
    if (p.samples == 3) {
        bits_at = uint32_t(out.size());
        for (int i = 0; i < 3; ++i)
            put16(out, p.bits);
    }
    uint32_t resolution_at = uint32_t(out.size());
    put32(out, 72);
    put32(out, 1);
    uint32_t map_at = uint32_t(out.size());
    for (uint16_t c : p.colours)
        put16(out, c);
    if (out.size() % 2)
        out.push_back(0);

    struct entry {
        uint16_t tag, type;
        uint32_t count, value;
    };
    std::vector<entry> e = {
        {256, 4, 1, p.width},
        {257, 4, 1, p.height},
        {258, 3, p.samples, p.samples == 3 ? bits_at : p.bits},
        {259, 3, 1, 1},
        {262, 3, 1, p.photometric},
        {273, 4, strips, offsets_at},
        {277, 3, 1, p.samples},
        {278, 4, 1, rows_per_strip},
        {279, 4, strips, counts_at},
        {282, 5, 1, resolution_at},
        {283, 5, 1, resolution_at},
        {296, 3, 1, 2},
    };
    if (!p.colours.empty())
        e.push_back({320, 3, uint32_t(p.colours.size()), map_at});
    uint32_t ifd = uint32_t(out.size());
    out[4] = uint8_t(ifd);
    out[5] = uint8_t(ifd >> 8);
    out[6] = uint8_t(ifd >> 16);
    out[7] = uint8_t(ifd >> 24);
    put16(out, uint32_t(e.size()));
    for (const auto& x : e) {
        put16(out, x.tag);
        put16(out, x.type);
        put32(out, x.count);
        if (x.type == 3 && x.count == 1) {
            put16(out, x.value);
            put16(out, 0);
        } else {
            put32(out, x.value);
        }
    }
    put32(out, 0);

    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    return std::fclose(f) == 0 && ok;
}

picture test_card()
{
    picture p{320, 240, 8, 3, 2, {}, {}};
    static const uint8_t bars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                       {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
    for (uint32_t y = 0; y < p.height; ++y) {
        for (uint32_t x = 0; x < p.width; ++x) {
            uint8_t c[3];
            double dx = x - 160.0, dy = y - 120.0;
            bool ring = std::fabs(std::sqrt(dx * dx + dy * dy) - 90) < 2;
            if (x < 3 || y < 3 || x >= p.width - 3 || y >= p.height - 3 || ring) {
                c[0] = c[1] = c[2] = 255;
            } else if (y < 150) {
                const uint8_t* b = bars[x * 8 / p.width];
                c[0] = b[0];
                c[1] = b[1];
                c[2] = b[2];
            } else if (y < 195) {
                c[0] = c[1] = c[2] = uint8_t(x * 255 / (p.width - 1));
            } else {
                c[0] = uint8_t(x * 255 / (p.width - 1));
                c[1] = uint8_t(255 - c[0]);
                c[2] = uint8_t((y - 195) * 255 / 44);
            }
            p.data.insert(p.data.end(), c, c + 3);
        }
    }
    return p;
}

picture grey_ramp()
{
    picture p{256, 64, 8, 1, 1, {}, {}};
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x)
            p.data.push_back(uint8_t(x));
    return p;
}

picture pattern()
{
    picture p{200, 200, 1, 1, 0, {}, {}};  // WhiteIsZero, as fax pages are
    const uint32_t row = (p.width + 7) / 8;
    p.data.assign(row * p.height, 0);
    for (uint32_t y = 0; y < p.height; ++y) {
        for (uint32_t x = 0; x < p.width; ++x) {
            double dx = x - 100.0, dy = y - 100.0;
            bool ink = (int(std::sqrt(dx * dx + dy * dy)) / 8) % 2 == 0 ? ((x / 4 + y / 4) % 2 == 0)
                                                                      : ((x + y) % 16 < 2);
            if (ink)
                p.data[y * row + x / 8] |= uint8_t(0x80 >> (x % 8));
        }
    }
    return p;
}

picture palette16()
{
    picture p{160, 120, 4, 1, 3, {}, {}};
    static const uint8_t pc[16][3] = {
        {0, 0, 0},       {0, 0, 170},    {0, 170, 0},    {0, 170, 170},  {170, 0, 0},     {170, 0, 170},
        {170, 85, 0},    {170, 170, 170}, {85, 85, 85},  {85, 85, 255},  {85, 255, 85},   {85, 255, 255},
        {255, 85, 85},   {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};
    for (int k = 0; k < 3; ++k)
        for (const auto& c : pc)
            p.colours.push_back(uint16_t(c[k] * 257));
    const uint32_t row = p.width / 2;
    for (uint32_t y = 0; y < p.height; ++y) {
        for (uint32_t x = 0; x < row; ++x) {
            uint8_t a = uint8_t((2 * x * 16 / p.width + y / 30) % 16);
            uint8_t b = uint8_t(((2 * x + 1) * 16 / p.width + y / 30) % 16);
            p.data.push_back(uint8_t(a << 4 | b));
        }
    }
    return p;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string dir = argc > 1 ? argv[1] : ".";
    const std::pair<const char*, picture> samples[] = {
        {"testcard.tif", test_card()},
        {"greyramp.tif", grey_ramp()},
        {"pattern.tif", pattern()},
        {"palette.tif", palette16()},
    };
    for (const auto& [name, p] : samples) {
        if (!write(dir + "/" + name, p)) {
            std::fprintf(stderr, "mksamples: cannot write %s/%s\n", dir.c_str(), name);
            return 1;
        }
    }
    return 0;
}
