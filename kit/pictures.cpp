/*
 * Pictures are computed from formulas: make_picture asks a function for each sample and packs the
 * answers, and the named pictures differ mainly in the function they pass. A picture then becomes
 * a file in one of two ways, with the strips stored ahead of the directory by picture_file, or
 * with the pixels last by picture_bytes_directory_first, which the truncated files depend on.
 * picture_directory writes the same tags for both, and colour_model_pictures feeds both the whole
 * and the cut files.
 */
#include "kit/pictures.h"

#include <algorithm>
#include <cmath>

// Rows are padded to whole bytes: 61 pixels of 1 bit take 8 bytes. Packing, strip sizes and
// cutting all rely on this one figure.
uint32_t picture_row_bytes(const picture& p)
{
    return (p.width * p.bits * p.samples + 7) / 8;
}

// The function gets x, y and the sample's index within the pixel. Its result is cut to the low
// bits of the depth, so a formula may run over and wrap. bits must stay below 32 for the mask's
// shift.
picture make_picture(uint32_t width, uint32_t height, uint16_t bits, uint16_t samples, uint16_t photometric,
                     const std::function<uint32_t(uint32_t, uint32_t, uint32_t)>& sample)
{
    picture p;
    p.width = width;
    p.height = height;
    p.bits = bits;
    p.samples = samples;
    p.photometric = photometric;
    const uint32_t row = picture_row_bytes(p), mask = (1u << bits) - 1;
    p.data.assign(size_t(row) * height, 0);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t i = 0; i < width * samples; ++i) {
            // Bit by bit: a depth that does not divide 8 puts samples across bytes.
            uint32_t v = sample(i / samples, y, i % samples) & mask;
            for (uint32_t k = 0, bit = i * bits; k < bits; ++k, ++bit)
                if (v >> (bits - 1 - k) & 1)
                    p.data[size_t(y) * row + bit / 8] |= uint8_t(0x80 >> bit % 8);
        }
    }
    return p;
}

namespace {

// picture_file's directory, its strips at these offsets.
void picture_directory(tiff_builder& b, const picture& p, uint32_t rows_per_strip, const std::vector<uint32_t>& offsets)
{
    const uint32_t row = picture_row_bytes(p);
    std::vector<uint32_t> counts;
    // The last strip may be shorter. rows_per_strip must not be 0, as the loop advances by it.
    for (uint32_t first = 0; first < p.height; first += rows_per_strip)
        counts.push_back(std::min(rows_per_strip, p.height - first) * row);
    b.dir().add(256, LONG, {p.width}).add(257, LONG, {p.height});
    b.add(258, SHORT, std::vector<uint32_t>(p.samples, p.bits)).add(259, SHORT, {1});
    b.add(262, SHORT, {p.photometric}).add(273, LONG, offsets).add(277, SHORT, {p.samples});
    b.add(278, LONG, {rows_per_strip}).add(279, LONG, counts);
    b.add(282, RATIONAL, {72, 1}).add(283, RATIONAL, {72, 1}).add(296, SHORT, {2});
    if (!p.colours.empty())
        b.add(320, SHORT, {p.colours.begin(), p.colours.end()});
}

}  // namespace

tiff_builder picture_file(const picture& p, uint32_t rows_per_strip, bool big_endian)
{
    tiff_builder b(big_endian);
    const uint32_t row = picture_row_bytes(p);
    std::vector<uint32_t> offsets;
    for (uint32_t first = 0; first < p.height; first += rows_per_strip) {
        uint32_t rows = std::min(rows_per_strip, p.height - first);
        // Strips are stored first because the directory needs their offsets.
        offsets.push_back(b.blob({p.data.begin() + long(first) * row, p.data.begin() + long(first + rows) * row}));
    }
    picture_directory(b, p, rows_per_strip, offsets);
    return b;
}

std::vector<uint8_t> picture_bytes_directory_first(const picture& p, uint32_t rows_per_strip)
{
    const uint32_t row = picture_row_bytes(p);
    // Counted from the start of the pixels for now; the directory's size is added once it is
    // known.
    std::vector<uint32_t> offsets;
    for (uint32_t first = 0; first < p.height; first += rows_per_strip)
        offsets.push_back(first * row);
    // Offsets of one type take the same room whatever their values: the directory's size,
    // and so where the strips start, is known before they are filled in.
    tiff_builder probe;
    picture_directory(probe, p, rows_per_strip, offsets);
    const auto data_at = uint32_t(probe.build().size());
    for (uint32_t& at : offsets)
        at += data_at;
    tiff_builder b;
    picture_directory(b, p, rows_per_strip, offsets);
    std::vector<uint8_t> bytes = b.build();
    // The strips are consecutive runs of rows, so the data appended in one piece land at the
    // offsets computed above.
    bytes.insert(bytes.end(), p.data.begin(), p.data.end());
    return bytes;
}

picture test_card(uint32_t w, uint32_t h)
{
    static const uint8_t bars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                       {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
    // The bands' bounds and the ring's radius as drawn on the 240 rows of the sample.
    const uint32_t grey_at = 150 * h / 240, colour_at = 195 * h / 240;
    // Scaled by height alone, so the ring stays round at any width.
    const double radius = 90.0 * h / 240;
    return make_picture(w, h, 8, 3, 2, [&](uint32_t x, uint32_t y, uint32_t s) -> uint32_t {
        double dx = x - w / 2.0, dy = y - h / 2.0;
        bool ring = std::fabs(std::sqrt(dx * dx + dy * dy) - radius) < 2;
        // The border is tested first, which also keeps the divisors below from being 0: a pixel
        // that gets past it has w above 6 and at least three rows under it.
        if (x < 3 || y < 3 || x >= w - 3 || y >= h - 3 || ring)
            return 255;
        if (y < grey_at)
            return bars[x * 8 / w][s];
        if (y < colour_at)
            return x * 255 / (w - 1);
        uint32_t red = x * 255 / (w - 1);
        // Red rises and green falls across while blue rises downwards. At h = 240 the band starts
        // at row 195 with blue 0 and would reach 255 at row 239, under the border.
        return s == 0 ? red : s == 1 ? 255 - red : (y - colour_at) * 255 / (h - 1 - colour_at);
    });
}

picture grey_ramp()
{
    return make_picture(256, 64, 8, 1, 1, [](uint32_t x, uint32_t, uint32_t) { return x; });
}

picture pattern()
{
    // White is zero, as fax pages are.
    return make_picture(200, 200, 1, 1, 0, [](uint32_t x, uint32_t y, uint32_t) -> uint32_t {
        // Rings 8 pixels wide around the centre alternate between a checkerboard of 4-pixel
        // squares and thin diagonals, 2 pixels in 16. At (109, 100) the distance 9 falls in ring
        // 1, and 209 % 16 = 1 sets the pixel.
        double dx = x - 100.0, dy = y - 100.0;
        return (int(std::sqrt(dx * dx + dy * dy)) / 8) % 2 == 0 ? ((x / 4 + y / 4) % 2 == 0) : ((x + y) % 16 < 2);
    });
}

picture document(uint32_t width, uint32_t height)
{
    const uint32_t margin = width / 12;
    return make_picture(width, height, 1, 1, 0, [=](uint32_t x, uint32_t y, uint32_t) -> uint32_t {
        // The page is cut into lines of 40 rows, and every nine lines one is a rule and one a
        // block. On text lines the letters take the first 24 rows, and the rest is spacing.
        const uint32_t line = y / 40, ry = y % 40;
        if (line % 9 == 4)
            return ry >= 10 && ry < 16;                             // a rule across the page
        if (line % 9 == 7)
            return ry < 30 && x >= width / 3 && x < width * 2 / 3;  // a block
        if (x < margin || x >= width - margin || ry >= 24)
            return 0;
        const uint32_t cell = (x - margin) / 16, gx = (x - margin) % 16;
        // A hash of line and cell, in wrapping unsigned arithmetic, so each cell's shape is fixed
        // and the page is the same on every run.
        uint32_t id = (line * 7919 + cell * 104729) * 2654435761u >> 7;
        if (id % 7 == 0 || gx >= 13)
            return 0;                                              // between words and letters
        // Six bits of id each switch on a stroke: left and right stems, top, middle and bottom
        // bars, and a diagonal. The diagonal is 3 pixels wide and drifts with ry, from columns 1
        // to 3 at the top to 9 to 11 at row 23.
        return (id & 1 && gx >= 2 && gx <= 4) || (id & 2 && gx >= 9 && gx <= 11) ||
               (id & 4 && ry <= 2 && gx >= 2) || (id & 8 && ry >= 10 && ry <= 12 && gx >= 2) ||
               (id & 16 && ry >= 21 && gx >= 2) ||
               (id & 32 && gx + 1 >= 2 + ry * 9 / 24 && gx <= 3 + ry * 9 / 24);
    });
}

picture palette16()
{
    static const uint8_t pc[16][3] = {
        {0, 0, 0},       {0, 0, 170},    {0, 170, 0},    {0, 170, 170},  {170, 0, 0},     {170, 0, 170},
        {170, 85, 0},    {170, 170, 170}, {85, 85, 85},  {85, 85, 255},  {85, 255, 85},   {85, 255, 255},
        {255, 85, 85},   {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};
    const uint32_t w = 160;
    // Sixteen columns of 10 pixels, moved on by one colour every 30 rows, so neighbours differ
    // downwards as well as across.
    picture p = make_picture(w, 120, 4, 1, 3, [&](uint32_t x, uint32_t y, uint32_t) { return (x * 16 / w + y / 30) % 16; });
    // A TIFF colour map holds all reds, then all greens, then all blues. Multiplying by 257
    // spreads 8 bits over 16: 255 becomes 65535.
    for (int k = 0; k < 3; ++k)
        for (const auto& c : pc)
            p.colours.push_back(uint16_t(c[k] * 257));
    return p;
}

namespace {

// The pictures of the golden scenes, one of each colour model.
std::vector<std::pair<std::string, picture>> colour_model_pictures()
{
    // The names serve as file stems in both writers, which is how a cut file can name its whole
    // counterpart.
    std::vector<std::pair<std::string, picture>> out;
    out.emplace_back("bilevel", make_picture(61, 40, 1, 1, 1, [](uint32_t x, uint32_t y, uint32_t) {
                         return (x / 4 + y / 4 + (x == y)) & 1;
                     }));
    out.emplace_back("grey", make_picture(128, 48, 8, 1, 1, [](uint32_t x, uint32_t y, uint32_t) { return x * 2 + y / 16; }));
    // The sum reaches 15 + 12 = 27, which make_picture's mask wraps to 11.
    picture palette = make_picture(48, 32, 4, 1, 3, [](uint32_t x, uint32_t y, uint32_t) { return x / 3 + (y / 8) * 4; });
    for (uint32_t i = 0; i < 16; ++i)  // entry 0 black, as the screen's background stays
        palette.colours.push_back(uint16_t(i * 0x1111));
    // Multiplying by 5 modulo 16 only reorders the levels, so green takes all sixteen in another
    // order than red.
    for (uint32_t i = 0; i < 16; ++i)
        palette.colours.push_back(uint16_t((i * 5 & 15) * 0x1111));
    for (uint32_t i = 0; i < 16; ++i)
        palette.colours.push_back(i & 1 ? 0xFFFF : 0);
    out.emplace_back("palette", palette);
    out.emplace_back("rgb", make_picture(64, 64, 8, 3, 2, [](uint32_t x, uint32_t y, uint32_t s) {
                         return s == 0 ? x * 4 : s == 1 ? y * 4 : (x + y) * 2;
                     }));
    return out;
}

}  // namespace

void write_test_pictures(const std::string& dir)
{
    for (const auto& [name, p] : colour_model_pictures())
        picture_file(p).write(dir, name + ".tif");
    // Compression 5 declares LZW, but the strip is 256 plain bytes of filler that were never
    // encoded.
    tiff_builder lzw;
    uint32_t at = lzw.blob(std::vector<uint8_t>(256, 7));
    lzw.dir().add(256, SHORT, {16}).add(257, SHORT, {16}).add(258, SHORT, {8}).add(259, SHORT, {5});
    lzw.add(262, SHORT, {1}).add(273, LONG, {at}).add(279, LONG, {256});
    lzw.write(dir, "lzw.tif");
}

std::vector<cut_picture> write_cut_pictures(const std::string& dir)
{
    std::vector<cut_picture> out;
    for (const auto& [name, p] : colour_model_pictures()) {
        std::vector<uint8_t> bytes = picture_bytes_directory_first(p);
        const uint32_t row = picture_row_bytes(p), whole = p.height / 2;
        // The cut falls in the middle of a row, with the directory before it intact. The bilevel
        // picture has 40 rows of 8 bytes: 20 whole rows and 4 bytes more remain, 164 of 320.
        bytes.resize(bytes.size() - p.data.size() + whole * row + row / 2);
        out.push_back({name + "_cut.tif", name + ".tif", whole});
        write_file(dir, out.back().name, bytes);
    }
    return out;
}
