// The nine prime colours, picked from whatever palette the DAC holds, and the library's
// banner.
#include "tifflb/tifflb.h"
#include "tifflb/messages.h"

namespace {

// A score as a fraction num / den, den above 0; sums have den 1.
struct score {
    // Adding 1 to the colour sums used as denominators keeps den above 0 even for black, where
    // red's rule gives 0 / 1.
    uint32_t num, den;
};

using rule = score (*)(uint32_t r, uint32_t g, uint32_t b);

// Black and white share one rule, r + g + b, and differ only in smaller_is_better.
struct prime {
    uint16_t* global;
    rule fn;
    bool smaller_is_better;
};

// Examined in this order for every entry; only a strictly better score replaces the best.
const prime primes[] = {
    {&TF_Black, [](uint32_t r, uint32_t g, uint32_t b) { return score{r + g + b, 1}; }, true},
    {&TF_Red, [](uint32_t r, uint32_t g, uint32_t b) { return score{r, g + b + 1}; }, false},
    {&TF_Orange, [](uint32_t r, uint32_t g, uint32_t b) { return score{r * r * g, b + 1}; }, false},
    {&TF_Yellow, [](uint32_t r, uint32_t g, uint32_t b) { return score{r * g, b + 1}; }, false},
    {&TF_Green, [](uint32_t r, uint32_t g, uint32_t b) { return score{g, r + b + 1}; }, false},
    {&TF_Aqua, [](uint32_t r, uint32_t g, uint32_t b) { return score{g * b, r + 1}; }, false},
    {&TF_Blue, [](uint32_t r, uint32_t g, uint32_t b) { return score{b, r + g + 1}; }, false},
    {&TF_Violet, [](uint32_t r, uint32_t g, uint32_t b) { return score{r * b, g + 1}; }, false},
    {&TF_White, [](uint32_t r, uint32_t g, uint32_t b) { return score{r + g + b, 1}; }, false},
};

// a / b against c / d without division; the largest product, 63^3 * 64, fits in 32 bits.
bool better(score a, score best, bool smaller)
{
    // Cross-multiplying keeps the order because both denominators are positive. For red,
    // (42,21,21) scores 42/43 against 21/1 for (21,0,0): 42 * 1 is below 21 * 43 = 903, so the
    // darker but purer red stays.
    uint32_t lhs = a.num * best.den, rhs = best.num * a.den;
    return smaller ? lhs < rhs : lhs > rhs;
}

}  // namespace

// Scores the palette held at the time of the call, so it has to run again after a palette change
// or the indices go stale. tf_message_preamble takes its text colour from TF_White, set here.
void tf_set_prime_colors()
{
    uint8_t palette[256 * 3] = {};
    qel_read_color_block(0, 256, palette);
    score best[9];
    for (int c = 0; c < 9; ++c) {
        // Entry 0 seeds every best score, so the first comparison has a valid fraction whichever
        // direction wins. In an all-black palette nothing beats it and all nine indices stay 0.
        best[c] = primes[c].fn(palette[0], palette[1], palette[2]);
        *primes[c].global = 0;
    }
    for (uint16_t i = 0; i < 256; ++i) {
        const uint8_t* e = palette + 3 * i;
        // The nine searches are independent, so one entry may serve several colours. Ties keep the
        // lowest index: in the 8-bit ramp of tf_sub_05 with black at 0, entries 253 to 255 all
        // have level 63, and white becomes 253.
        for (int c = 0; c < 9; ++c) {
            score s = primes[c].fn(e[0], e[1], e[2]);
            if (better(s, best[c], primes[c].smaller_is_better)) {
                best[c] = s;
                *primes[c].global = i;
            }
        }
    }
}

void tf_about()
{
    static const char* const lines[] = {
        "\n\r",
        "|--------------------------------------------------------------------------|\n\r",
        "|                                                                          |\n\r",
        "|            PERIDOT Graphics Library Extensions, Version 1.0              |\n\r",
        "|            TIFF reading and display for 256-colour SVGA screens          |\n\r",
        "|                                                                          |\n\r",
        "|  Reads baseline TIFF: uncompressed strips of bilevel, greyscale,         |\n\r",
        "|  palette colour and 8-8-8 RGB images, and draws the first image of a     |\n\r",
        "|  file through the QELTON Graphics Library.                               |\n\r",
        "|                                                                          |\n\r",
        "|  Part of the PERIDOT / QELTON imaging tools for Linux: tagdump prints    |\n\r",
        "|  a file's fields, tiffshow shows its picture.                            |\n\r",
        "|                                                                          |\n\r",
        "|  Runs on Linux terminals, in windows and in headless scripts; the        |\n\r",
        "|  README and the manual pages tell how to use it.                         |\n\r",
        "|--------------------------------------------------------------------------|\n\r",
        "\n\r",
    };
    // A fixed index, so the banner does not depend on tf_set_prime_colors having run. It stays set
    // afterwards, until another call such as tf_message_preamble changes it.
    qel_set_text_color(10);
    qel_set_text_cursor_mode(1);
    for (const char* line : lines)
        qel_write_string_alt(line);
}
