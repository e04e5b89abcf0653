// What the extended mode shows of a directory it has decoded, and the message naming what
// it refuses: photometric interpretations, compressions and layouts outside the forms it
// converts, and anything the file's own fields make unreadable.
#include "tifflb/codec/codec.h"
#include "tifflb/ext.h"
#include "tifflb/messages.h"

#include <cstdarg>
#include <cstdio>

namespace {

struct name_of {
    uint16_t value;
    const char* name;
};

// These names serve only the wording of a refusal: a compression is looked up here after
// tf_codec_of has found no codec for it, so an entry may also have a codec, and a value without an
// entry is reported by number.
constexpr name_of compressions[] = {
    {1, "None"}, {2, "CCITT RLE"}, {3, "CCITT Group 3"}, {4, "CCITT Group 4"}, {5, "LZW"},
    {6, "Old-style JPEG"}, {7, "JPEG"}, {8, "Deflate"}, {32773, "PackBits"}, {32946, "Deflate"},
    {34661, "JBIG"}, {34676, "SGILog"}, {34677, "SGILog24"}, {34887, "LERC"}, {34925, "LZMA"},
    {50000, "ZSTD"}, {50001, "WebP"},
};

// Searched only for values above 6 and for 4, which is why the interpretations that pass that test
// have no entry.
constexpr name_of photometrics[] = {
    {4, "Transparency Mask"}, {8, "CIELab"}, {9, "ICCLab"}, {10, "ITULab"}, {32803, "CFA"},
    {32844, "LogL"}, {32845, "LogLuv"}, {34892, "Linear Raw"},
};

const char* lookup(const name_of* table, size_t n, uint16_t value)
{
    for (size_t i = 0; i < n; ++i)
        if (table[i].value == value)
            return table[i].name;
    return nullptr;
}

bool ycbcr_block(uint16_t h, uint16_t v)
{
    const unsigned hv = h * 10u + v;
    return hv == 11 || hv == 12 || hv == 21 || hv == 22 || hv == 41 || hv == 42 || hv == 44;
}

}  // namespace

uint16_t tf_ext_colour_samples(uint16_t photometric)
{
    return photometric == 2 || photometric == 6 ? 3 : photometric == 5 ? 4 : 1;
}

namespace {

// The message composed into buf.
__attribute__((format(printf, 2, 3))) const char* say(char (&buf)[96], const char* format, ...)
{
    // The array reference keeps the size in the type, so sizeof buf is 96 and a longer text is cut
    // to 95 characters and its terminator. Returning buf lets a caller compose and return in one
    // statement.
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

}  // namespace

// The first check that fails decides the message, and later checks lean on earlier ones. The
// result may point into buf, so it lasts no longer than the caller's array.
const char* tf_ext_refusal(char (&buf)[96])
{
    const tf_ext_record& x = tf_ext;
    const tf_codec* codec = tf_codec_of(x.compression);
    if (!codec) {
        if (const char* name = lookup(compressions, std::size(compressions), x.compression))
            return say(buf, "ERROR - %s Compression Not Supported!\n\r", name);
        return say(buf, "ERROR - Compression %u Not Supported!\n\r", unsigned(x.compression));
    }
    const uint16_t p = x.photometric;
    if (p > 6 || p == 4) {
        if (const char* name = lookup(photometrics, std::size(photometrics), p))
            return say(buf, "ERROR - %s Photometric Interp. Not Supported!\n\r", name);
        return say(buf, "ERROR - Photometric Interp. %u Not Supported!\n\r", unsigned(p));
    }
    if (p == 5 && x.inkset != 1)
        return say(buf, "ERROR - Separated Image With Other Inks Not Supported!\n\r");
    if (x.planar != 1 && x.planar != 2)
        return say(buf, "ERROR - Planar Configuration %u Not Supported!\n\r", unsigned(x.planar));
    if (x.bits_differ)
        return say(buf, "ERROR - Samples Of Different Sizes Not Supported!\n\r");
    if (x.formats_differ || x.sample_format < 1 || x.sample_format > 3)
        return say(buf, "ERROR - This Sample Format Not Supported!\n\r");
    // Floating point has its own list of widths, 64 bits among them; integer samples may have any
    // width from 1 to 32. A palette needs whole numbers, as its samples are indices.
    if (x.sample_format == 3) {
        if (x.bits != 16 && x.bits != 24 && x.bits != 32 && x.bits != 64)
            return say(buf, "ERROR - %u Bit Floating Point Samples Not Supported!\n\r", unsigned(x.bits));
        if (p == 3)
            return say(buf, "ERROR - Floating Point Palette Not Supported!\n\r");
    } else if (x.bits < 1 || x.bits > 32) {
        return say(buf, "ERROR - %u Bits Per Sample Not Supported!\n\r", unsigned(x.bits));
    }
    if (p == 3) {
        // The depth is limited before it is used as a shift. At 8 bits the map must count 3 << 8 =
        // 768 values, which the message words as 3 x 256.
        if (x.bits > 8)
            return TF_MSG_DEEP_PALETTE;
        if (x.colormap_count != 3ull << x.bits || x.colormap_at == 0)
            return say(buf, "ERROR - Color Map Missing Or Not Of 3 x %u Entries!\n\r", 1u << x.bits);
    }
    // Only too few samples are refused: RGB with 4 passes, and the display drops the extra one.
    if (x.spp < tf_ext_colour_samples(p))
        return say(buf, "ERROR - %u Samples Per Pixel Too Few For This Photometric Interp.!\n\r", unsigned(x.spp));
    // JPEG is exempt because its decoded pixels reach the display as RGB. Otherwise the display
    // reads blocks of whole bytes with both chroma samples at the end, a layout separate planes
    // lack, so those must be 1 x 1.
    if (p == 6 && x.compression != 7) {
        if (x.bits != 8)
            return say(buf, "ERROR - %u Bit YCbCr Not Supported!\n\r", unsigned(x.bits));
        if (!ycbcr_block(x.sub[0], x.sub[1]) || (x.planar == 2 && (x.sub[0] != 1 || x.sub[1] != 1)))
            return say(buf, "ERROR - YCbCr Subsampling %u x %u Not Supported!\n\r", unsigned(x.sub[0]), unsigned(x.sub[1]));
    }
    // With a codec that takes no predictor the field is ignored, whatever it holds. Otherwise 2
    // needs integers of 8, 16 or 32 bits, 3 needs floating point, and other values fail.
    if (codec->predicted && x.predictor != 1) {
        bool fits = x.predictor == 2 ? x.sample_format != 3 && (x.bits == 8 || x.bits == 16 || x.bits == 32)
                  : x.predictor == 3 ? x.sample_format == 3
                                     : false;
        if (!fits)
            return say(buf, "ERROR - Predictor %u Of %u Bit Samples Not Supported!\n\r", unsigned(x.predictor), unsigned(x.bits));
    }
    // The display divides by both tile sizes to count the pieces, so a zero must stop here.
    if (x.tiled && (x.tile_width == 0 || x.tile_length == 0))
        return say(buf, "ERROR - Tiles Of No Size Not Supported!\n\r");
    return nullptr;
}
