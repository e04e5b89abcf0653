// Sixels: the registers of the colours a rectangle uses, then per band of six pixel rows each
// colour's bits from its first column to its last, runs of one sixel counted.
#include "host/term/term_sixel.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

void sixel_run(std::string& out, char c, unsigned n)
{
    if (n > 3) {
        char rep[16];
        std::snprintf(rep, sizeof rep, "!%u", n);
        out += rep;
        out += c;
    } else {
        out.append(n, c);
    }
}

void sixel_head(std::string& out, const term_rect& r)
{
    char head[48];
    std::snprintf(head, sizeof head, "\x1bP9;1q\"1;1;%u;%u", r.width, r.height);
    out += head;
}

void sixel_registers(std::string& out, const term_rect& r, const uint8_t (*rgb)[3])
{
    bool used[256] = {};
    for (unsigned y = 0; y < r.height; ++y) {
        const uint8_t* row = r.first + size_t(y) * r.stride;
        for (unsigned x = 0; x < r.width; ++x)
            used[row[x]] = true;
    }
    for (int c = 0; c < 256; ++c) {
        if (!used[c])
            continue;
        char reg[40];
        auto pct = [](uint8_t v) { return (v * 100 + 127) / 255; };
        std::snprintf(reg, sizeof reg, "#%d;2;%d;%d;%d", c, pct(rgb[c][0]), pct(rgb[c][1]), pct(rgb[c][2]));
        out += reg;
    }
}

// The sixels of one band, each colour's from its first column to its last; kept between bands
// so that only the columns a colour used are cleared again.
struct sixel_band {
    unsigned width;
    std::vector<uint8_t> bits;  // per colour, per column
    unsigned lo[256], hi[256];

    explicit sixel_band(unsigned w) : width(w), bits(size_t(256) * w, 0)
    {
        std::fill(std::begin(lo), std::end(lo), UINT_MAX);
        std::fill(std::begin(hi), std::end(hi), 0u);
    }

    void gather(const term_rect& r, unsigned y)
    {
        unsigned n = std::min(6u, r.height - y);
        for (unsigned dy = 0; dy < n; ++dy) {
            const uint8_t* row = r.first + size_t(y + dy) * r.stride;
            uint8_t bit = uint8_t(1u << dy);
            for (unsigned x = 0; x < r.width; ++x) {
                unsigned c = row[x];
                bits[c * width + x] |= bit;
                lo[c] = std::min(lo[c], x);
                hi[c] = std::max(hi[c], x);
            }
        }
    }

    // Each colour's row of the band, back to the band's first column after it ('$'), the band
    // ended ('-') after the last.
    void write(std::string& out)
    {
        for (unsigned c = 0; c < 256; ++c) {
            if (lo[c] == UINT_MAX)
                continue;
            char reg[8];
            std::snprintf(reg, sizeof reg, "#%u", c);
            out += reg;
            sixel_run(out, '?', lo[c]);
            uint8_t* b = &bits[c * width];
            for (unsigned x = lo[c]; x <= hi[c];) {
                unsigned end = x + 1;
                while (end <= hi[c] && b[end] == b[x])
                    ++end;
                sixel_run(out, char(63 + b[x]), end - x);
                x = end;
            }
            std::memset(b + lo[c], 0, hi[c] - lo[c] + 1);
            lo[c] = UINT_MAX;
            hi[c] = 0;
            out += '$';
        }
        out.back() = '-';
    }
};

}  // namespace

void term_sixel(std::string& out, const term_rect& r, const uint8_t (*rgb)[3])
{
    sixel_head(out, r);
    sixel_registers(out, r, rgb);
    sixel_band band(r.width);
    for (unsigned y = 0; y < r.height; y += 6) {
        band.gather(r, y);
        band.write(out);
    }
    out.back() = '\x1b';
    out += '\\';
}
