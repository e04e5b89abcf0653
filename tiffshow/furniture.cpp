// The viewer's fixed screen: spectrum palette, colour bar, prime colour legend, title
// band, and the panel that describes the picture just shown.
#include "tiffshow/furniture.h"

#include "qel_all/qel_all.h"
#include "tifflb/tifflb.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

// Signed, so the layout sums below, such as x - 1 or 3 * W() / 4, are worked out in int and
// narrowed only when handed to the drawing calls.
int16_t W()
{
    return int16_t(XResolution);
}

int16_t H()
{
    return int16_t(YResolution);
}

// 63 sin(t) truncated toward zero.
uint8_t arch(double t)
{
    // t must stay within 0 to pi, as in each loop below: a negative sine would wrap to a large
    // byte. The humps peak at t = 1.57, just short of pi/2, so the top value is 62, not 63.
    return uint8_t(int(63 * std::sin(t)));
}

}  // namespace

void load_spectrum_palette()
{
    // Zeroed first because each loop fills one column over part of the rows; row 0 stays black,
    // and rows 126 to 139 hold column 1 alone.
    uint8_t table[224][3] = {};
    for (int i = 0; i <= 55; ++i)
        table[i][0] = arch(i * 6.28 / 112);
    for (int i = 0; i <= 125; ++i)
        table[i][2] = arch(i * 6.28 / 252);
    // The phase counts from 90 but the loop starts at 96, so this column enters at 9 instead of
    // rising from 0.
    for (int i = 96; i <= 209; ++i)
        table[i][1] = arch((i - 90) * 6.28 / 252);
    for (int i = 140; i <= 223; ++i)
        table[i][0] = arch((i - 140) * 6.28 / 280);
    // 32 + 224 = 256: the block ends at the last palette entry and leaves entries 0 to 31 as they
    // were.
    qel_write_color_block(32, 224, &table[0][0]);
}

void draw_color_bar(int16_t x, int16_t y)
{
    // Integer arithmetic: a 640 by 480 screen gives b = 480 and h = 6240 / 200 = 31.
    int32_t b = 3 * W() / 4;   // W x 0.75, truncated
    int32_t h = 13 * H() / 200;  // H x 0.065, truncated
    qel_set_color(15);
    qel_move_to(uint16_t(x - 1), uint16_t(y - 1));
    qel_rect(uint16_t(x + b + 1), uint16_t(y + h + 1));
    for (int32_t k = 0; k < 256; ++k) {
        qel_set_color(uint16_t(k));
        // Multiplying before dividing spreads the rounding over the bar: with b = 480, band 1 runs
        // from x + 1 to x + 3. Each band starts at the coordinate where the one before ended, so
        // no gaps open, and the last ends at x + b, inside the frame.
        qel_move_to(uint16_t(x + k * b / 256), uint16_t(y));
        qel_rect_fill(uint16_t(x + (k + 1) * b / 256), uint16_t(y + h));
    }
}

void draw_color_legend(int16_t x, int16_t y)
{
    struct label {
        // A pointer, since the table is static and tf_set_prime_colors may choose new indices
        // between calls; the value is read at each draw.
        const uint16_t* colour;
        const char* text;
    };
    static const label labels[] = {
        {&TF_Black, "Black =  "}, {&TF_Red, "Red =    "},    {&TF_Orange, "Orange = "},
        {&TF_Yellow, "Yellow = "}, {&TF_Green, "Green =  "}, {&TF_Aqua, "Aqua =   "},
        {&TF_Blue, "Blue =   "},   {&TF_Violet, "Violet = "}, {&TF_White, "White =  "},
    };
    // A character cell of 0 pixels (a patched height of 256) counts as 1.
    auto r = uint8_t(y / (YCharSize ? YCharSize : 1));
    auto c = uint8_t(x / (XCharSize ? XCharSize : 1));
    // Each label is padded to 9 characters, so the swatches line up just after the text.
    int32_t sx = x + 9 * XCharSize, sy = y;
    for (const auto& l : labels) {
        qel_set_color(*l.colour);
        qel_write_string(r, c, *l.colour, l.text);
        qel_move_to(uint16_t(sx), uint16_t(sy));
        // Four pixels less than a text row, which keeps the swatches of neighbouring rows apart.
        qel_rect_fill(uint16_t(sx + XCharSize), uint16_t(sy + YCharSize - 4));
        r = uint8_t(r + 1);
        sy += YCharSize;
    }
}

void draw_title(int16_t rows)
{
    qel_move_to(0, 0);
    qel_set_color(TF_Red);
    qel_rect(uint16_t(W() - 1), uint16_t(YCharSize * rows));
    // Two adjacent lines make a rule two pixels thick in column 38, between the title and the
    // panel that draw_image_info writes from column 39.
    for (int dx = 0; dx < 2; ++dx) {
        auto x = uint16_t(38 * XCharSize + dx);
        qel_move_to(x, 0);
        qel_line_to(x, uint16_t(YCharSize * rows));
    }
    qel_write_string(1, 2, TF_Green, "PERIDOT GRAPHICS LIBRARY EXTENSIONS");
    qel_write_string(2, 2, TF_Green, "           VERSION 1.0");
    qel_write_string(3, 2, TF_Green, "  TIFF viewer for SVGA screens");
}

// Reads the TF_ globals, so it must follow a successful decode, and tf_set_prime_colors for
// TF_White. Nothing is erased first: the padding in the strings overwrites what the previous
// picture left.
void draw_image_info()
{
    char text[64];
    std::snprintf(text, sizeof text, "Width  = %d     ", int(int16_t(TF_ImageWidth)));
    qel_write_string(1, 39, TF_White, text);
    std::snprintf(text, sizeof text, "Length = %d     ", int(int16_t(TF_ImageLength)));
    qel_write_string(2, 39, TF_White, text);
    // The first sample's depth stands for all samples in the totals below.
    int bits = int(int16_t(TF_BitsPerSample[0]));
    switch (TF_PhotometricInterpretation) {
    case 0:
    case 1:
        qel_write_string(1, 55, TF_White, "Color Model = Bilevel or");
        qel_write_string(2, 55, TF_White, "              GrayScale ");
        std::snprintf(text, sizeof text, "%d Bits Per Pixel        ", bits);
        qel_write_string(3, 55, TF_White, text);
        break;
    case 2:
        // As stored: 8 bits each in every file the faithful reader shows, any depth in the
        // extended mode.
        qel_write_string(1, 55, TF_White, "Color Model = True Color");
        // Padded to 24 characters, the width of the "Color Model" line; 8 bits a sample gives "24
        // Bits Per Pixel".
        std::snprintf(text, sizeof text, "%-24s", (std::to_string(bits * 3) + " Bits Per Pixel").c_str());
        qel_write_string(2, 55, TF_White, text);
        std::snprintf(text, sizeof text, "%-24s", ("(" + std::to_string(bits) + " bits each R,G,B)").c_str());
        qel_write_string(3, 55, TF_White, text);
        break;
    case 5:  // only the extended mode shows these
    case 6:
        qel_write_string(1, 55, TF_White, TF_PhotometricInterpretation == 5 ? "Color Model = CMYK      "
                                                                            : "Color Model = YCbCr     ");
        // Multiplied by the sample count because it varies here: four 8-bit samples give 32.
        std::snprintf(text, sizeof text, "%-24s",
                      (std::to_string(bits * int(TF_SamplesPerPixel)) + " Bits Per Pixel").c_str());
        qel_write_string(2, 55, TF_White, text);
        // Blanks the third line, which a greyscale or RGB picture may have filled before.
        qel_write_string(3, 55, TF_White, "                        ");
        break;
    case 3:
        qel_write_string(1, 55, TF_White, "Color Model = Palette   ");
        std::snprintf(text, sizeof text, "%d Bits Per Pixel        ", bits);
        qel_write_string(2, 55, TF_White, text);
        qel_write_string(3, 55, TF_White, "                        ");
        break;
    default:
        qel_write_string(1, 55, TF_White, "Color Model = Unknown   ");
        break;
    }
}
