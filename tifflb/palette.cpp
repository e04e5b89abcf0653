// The palette for the photometric interpretation (TIFF 6.0 sections 4 and 5): a grey ramp
// for bilevel and greyscale, the file's ColorMap for palette colour, 3-3-2 for RGB.
#include "tifflb/order.h"
#include "tifflb/rows.h"
#include "tifflb/tifflb.h"

#include "qel_all/qel_all.h"

namespace {

// The DAC level of grey u among 2^bits: 63 * u / max, rounded to the nearest; a 0-bit image
// has one black entry. Worked out once for every depth, not with a division per entry at
// every picture.
struct grey_levels {
    uint8_t of[9][256] = {};
    constexpr grey_levels()
    {
        for (uint32_t bits = 0; bits <= 8; ++bits) {
            const uint32_t max = (1u << bits) - 1;
            for (uint32_t u = 0; u <= max; ++u)
                of[bits][u] = uint8_t(max ? (126 * u + max) / (2 * max) : 0);
        }
    }
};
constexpr grey_levels GREY;

}  // namespace

void tf_load_palette()
{
    if (TF_PhotometricInterpretation == 0 || TF_PhotometricInterpretation == 1)
        tf_sub_05();
    if (TF_PhotometricInterpretation == 2)
        tf_sub_07();
    if (TF_PhotometricInterpretation == 3)
        tf_sub_06();
}

void tf_sub_05()
{
    uint16_t bits = TF_BitsPerSample[0] < 8 ? TF_BitsPerSample[0] : 8;
    uint32_t n = 1u << bits, max = n - 1;
    const uint8_t* level = GREY.of[bits];
    uint8_t table[256 * 3];
    for (uint32_t v = 0; v <= max; ++v) {
        uint32_t u = TF_PhotometricInterpretation == 0 ? max - v : v;
        table[3 * v] = table[3 * v + 1] = table[3 * v + 2] = level[u];
    }
    qel_write_color_block(0, uint16_t(n), table);
}

void tf_sub_06()
{
    uint8_t map[1536] = {};
    uint8_t table[256 * 3];
    uint32_t values = tf_min32(TF_ColorMapSize, 768);
    tf_sub_26(TF_FILE_HANDLE, TF_ColorMapOffset, 0);
    tf_sub_25(TF_FILE_HANDLE, map, uint16_t(2 * values));
    uint32_t count = values / 3;
    for (uint32_t i = 0; i < count; ++i) {
        table[3 * i] = uint8_t(tf_get16(map + 2 * i) >> 10);
        table[3 * i + 1] = uint8_t(tf_get16(map + 2 * i + 2 * count) >> 10);
        table[3 * i + 2] = uint8_t(tf_get16(map + 2 * i + 4 * count) >> 10);
    }
    qel_write_color_block(0, uint16_t(count), table);
}

void tf_sub_07()
{
    uint8_t table[256 * 3];
    for (uint32_t i = 0; i < 256; ++i) {
        table[3 * i] = uint8_t(((i >> 5) & 7) * 9);
        table[3 * i + 1] = uint8_t(((i >> 2) & 7) * 9);
        table[3 * i + 2] = uint8_t((i & 3) * 21);
    }
    qel_write_color_block(0, 256, table);
}
