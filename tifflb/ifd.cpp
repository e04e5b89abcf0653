// Image file directories (TIFF 6.0 section 2): the entry decoder and one handler per
// tag, which store the field and refuse what the display half cannot show.
#include "tifflb/tifflb.h"
#include "tifflb/ext.h"
#include "tifflb/messages.h"
#include "tifflb/strips.h"

namespace {

// Field type 3 holds 16-bit values, so handlers given it keep only the low half of the value.
constexpr uint16_t SHORT = 3;

using handler = int (*)(uint16_t, uint32_t, uint32_t, uint32_t);

struct tag_handler {
    uint16_t tag;
    handler fn;
};

// Tag to handler; tags not listed are undefined.
constexpr tag_handler handlers[] = {
    {254, tf_sub_08}, {255, tf_sub_24}, {256, tf_sub_09}, {257, tf_sub_10}, {258, tf_sub_11},
    {259, tf_sub_12}, {262, tf_sub_13}, {263, tf_sub_24}, {264, tf_sub_24}, {265, tf_sub_24},
    {266, tf_sub_24}, {269, tf_sub_24}, {270, tf_sub_24}, {271, tf_sub_24}, {272, tf_sub_24},
    {273, tf_sub_14}, {274, tf_sub_24}, {277, tf_sub_15}, {278, tf_sub_16}, {279, tf_sub_17},
    {280, tf_sub_24}, {281, tf_sub_24}, {282, tf_sub_18}, {283, tf_sub_19}, {284, tf_sub_20},
    {285, tf_sub_24}, {286, tf_sub_24}, {287, tf_sub_24}, {288, tf_sub_24}, {289, tf_sub_24},
    {290, tf_sub_24}, {291, tf_sub_24}, {292, tf_sub_24}, {293, tf_sub_24}, {296, tf_sub_21},
    {297, tf_sub_24}, {301, tf_sub_24}, {305, tf_sub_24}, {306, tf_sub_24}, {315, tf_sub_24},
    {316, tf_sub_24}, {317, tf_sub_22}, {318, tf_sub_24}, {319, tf_sub_24}, {320, tf_sub_23},
};

// A linear search is enough for a table this short. Null means the tag is unlisted, which
// tf_sub_03 reports without refusing the directory.
handler handler_of(uint16_t tag)
{
    for (const auto& h : handlers)
        if (h.tag == tag)
            return h.fn;
    return nullptr;
}

// Bytes of one value: TIFF 6.0 sizes for types 1 to 12; a damaged type has none,
// so its value is taken as standing in the entry.
uint32_t type_size(uint16_t type)
{
    static constexpr uint8_t sizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    // Size 0 for a damaged type also sends tf_sub_11 down its inline branch, as 0 is within the
    // four bytes an entry holds.
    return type < 13 ? sizes[type] : 0;
}

uint16_t low_half(uint32_t value)
{
    return uint16_t(value & 0xFFFF);
}

// The fields the display half shows only some values of: the value is stored, and one
// outside the accepted range refuses the file with its message.
struct limited_field {
    uint16_t tag;
    uint16_t* field;
    uint16_t lowest, highest;  // accepted values
    const char* message;
};

// A tag passed to store_limited needs a row here; without one it returns 0 and stores nothing.
constexpr limited_field limited_fields[] = {
    {259, &TF_Compression, 1, 1, TF_MSG_COMPRESSION},
    {262, &TF_PhotometricInterpretation, 0, 3, TF_MSG_PHOTOMETRIC},
    {277, &TF_SamplesPerPixel, 0, 3, TF_MSG_SAMPLES},
    {284, &TF_PlanarConfiguration, 1, 1, TF_MSG_PLANAR},
    {317, &TF_Predictor, 1, 1, TF_MSG_PREDICTOR},
};

// Returns 1 to refuse and 0 to accept. The field is written before the range test, so it holds the
// refused value afterwards.
int store_limited(uint16_t tag, uint32_t value)
{
    tf_message_preamble();
    for (const auto& f : limited_fields) {
        if (f.tag != tag)
            continue;
        *f.field = low_half(value);
        if (*f.field < f.lowest || *f.field > f.highest) {
            qel_write_string_alt(f.message);
            return 1;
        }
        return 0;
    }
    return 0;
}

// A RATIONAL at an offset: numerator and denominator.
void read_rational(uint32_t offset, uint32_t& num, uint32_t& den)
{
    // Zeroed so that bytes a short read does not deliver count as 0.
    uint8_t buf[8] = {};
    tf_sub_26(TF_FILE_HANDLE, offset, 0);
    tf_sub_25(TF_FILE_HANDLE, buf, 8);
    num = tf_sub_28(buf, 0);
    den = tf_sub_28(buf, 4);
}

}  // namespace

// On success TF_FILE_PTR moves to the next directory, or to 0 at the end of the chain. The failure
// returns here come before that step.
int tf_read_ifd()
{
    if (tf_extended_on())
        return tf_ext_read_ifd();
    // Recorded before anything can fail, so that tf_extended_shows can look at this directory
    // after a refusal.
    tf_last_dir = TF_FILE_PTR;
    tf_last_handle = TF_FILE_HANDLE;
    tf_message_preamble();
    tf_offsets_given = false;
    if (TF_FILE_PTR == 0)
        return 1;
    if (tf_sub_26(TF_FILE_HANDLE, TF_FILE_PTR, 0) == -1) {
        qel_write_string_alt(TF_MSG_SEEK);
        return 1;
    }
    uint8_t buf[4] = {};
    int32_t got = tf_sub_25(TF_FILE_HANDLE, buf, 2);
    if (got == -1) {
        qel_write_string_alt(TF_MSG_READ_IFD);
        return 1;
    }
    if (got < 2)
        return 1;  // a directory cut inside its count: nothing to decode
    uint16_t n = tf_sub_29(buf, 0);
    // Entries are read one after another from the file position, which tf_sub_03 leaves at the
    // next entry. The first refusal stops the loop, and fields stored by then stay set.
    for (uint32_t i = 0; i < n; ++i) {
        int result = tf_sub_03();
        if (result != 0)
            return result;
    }
    // A link that cannot be read whole ends the chain rather than pointing anywhere.
    got = tf_sub_25(TF_FILE_HANDLE, buf, 4);
    // The length test matters because buf still holds the entry count in its first two bytes when
    // the read fails.
    TF_FILE_PTR = got == 4 ? tf_sub_28(buf, 0) : 0;
    return 0;
}

int tf_sub_03()
{
    tf_message_preamble();
    uint8_t entry[12] = {};
    // A cut entry ends the directory: every later entry would be cut too.
    if (tf_sub_25(TF_FILE_HANDLE, entry, 12) != 12)
        return 1;
    uint16_t tag = tf_sub_29(entry, 0);
    uint16_t type = tf_sub_29(entry, 2);
    uint32_t count = tf_sub_28(entry, 4);
    // SHORTs are packed from the left of the value field, so each is read by itself and the first
    // goes in the low half. In a big-endian file the bytes 00 08 00 00 give 8 here, where a 32-bit
    // read would give 0x00080000.
    uint32_t value = type == SHORT && count <= 2
                         ? tf_sub_29(entry, 8) + 65536u * tf_sub_29(entry, 10)
                         : tf_sub_28(entry, 8);
    // Handlers may seek away to fetch their data, so the position of the next entry is kept and
    // restored below.
    int32_t here = tf_sub_27(TF_FILE_HANDLE);
    // Above 4 bytes the entry holds an offset instead of the data: three SHORTs take 6 bytes, two
    // fit inline.
    uint32_t size = count * type_size(type);
    int result = 0;
    if (handler fn = handler_of(tag)) {
        result = fn(type, count, value, size);
    } else {
        qel_write_string_alt(TF_MSG_UNDEFINED_TAG);
        qel_write_string_alt(TF_MSG_PROCEED);
    }
    tf_sub_26(TF_FILE_HANDLE, uint32_t(here), 0);
    return result;
}

int tf_sub_08(uint16_t, uint32_t, uint32_t value, uint32_t)
{
    TF_NewSubfileType = value;
    return 0;
}

int tf_sub_09(uint16_t type, uint32_t, uint32_t value, uint32_t)
{
    TF_ImageWidth = type == SHORT ? low_half(value) : value;
    return 0;
}

// Sets the strip height to the whole image, the case of a single strip. Tag 278 overrides this,
// which relies on entries coming in ascending tag order.
int tf_sub_10(uint16_t type, uint32_t, uint32_t value, uint32_t)
{
    TF_ImageLength = type == SHORT ? low_half(value) : value;
    TF_RowsPerStrip = TF_ImageLength;
    tf_default_byte_counts();
    return 0;
}

// One or two depths arrive packed in the value, the first in the low half; more are fetched from
// the offset, and then each must be 8.
int tf_sub_11(uint16_t, uint32_t, uint32_t value, uint32_t size)
{
    tf_message_preamble();
    if (size <= 4) {
        TF_BitsPerSample[0] = low_half(value);
        TF_BitsPerSample[1] = uint16_t(value >> 16);
        if (TF_BitsPerSample[0] > 8) {
            qel_write_string_alt(TF_MSG_DEEP_PALETTE);
            return 1;
        }
    } else {
        uint8_t buf[16] = {};
        tf_sub_26(TF_FILE_HANDLE, value, 0);
        tf_sub_25(TF_FILE_HANDLE, buf, uint16_t(size < sizeof buf ? size : sizeof buf));
        uint32_t n = size / 2;
        // Tested before the loop, since TF_BitsPerSample has three elements; it also keeps the
        // loop within the 16 bytes of buf.
        if (n > 3) {
            qel_write_string_alt(TF_MSG_SAMPLES);
            return 1;
        }
        for (uint32_t i = 0; i < n; ++i) {
            TF_BitsPerSample[i] = tf_sub_29(buf, 2 * i);
            if (TF_BitsPerSample[i] != 8) {
                qel_write_string_alt(TF_MSG_TRUE_COLOR);
                return 1;
            }
        }
    }
    tf_default_byte_counts();
    return 0;
}

int tf_sub_12(uint16_t, uint32_t, uint32_t value, uint32_t)
{
    return store_limited(259, value);
}

int tf_sub_13(uint16_t, uint32_t, uint32_t value, uint32_t)
{
    return store_limited(262, value);
}

// The byte counts are worked out again only once the sample count is accepted.
int tf_sub_15(uint16_t, uint32_t, uint32_t value, uint32_t)
{
    if (store_limited(277, value))
        return 1;
    tf_default_byte_counts();
    return 0;
}

int tf_sub_16(uint16_t type, uint32_t, uint32_t value, uint32_t)
{
    TF_RowsPerStrip = type == SHORT ? low_half(value) : value;
    tf_default_byte_counts();
    return 0;
}

// Eight bytes never fit in an entry, so the value is the offset of the RATIONAL.
int tf_sub_18(uint16_t, uint32_t, uint32_t value, uint32_t)
{
    read_rational(value, TF_XResolution_int, TF_XResolution_frac);
    return 0;
}

int tf_sub_19(uint16_t, uint32_t, uint32_t value, uint32_t)
{
    read_rational(value, TF_YResolution_int, TF_YResolution_frac);
    return 0;
}

int tf_sub_20(uint16_t, uint32_t, uint32_t value, uint32_t)
{
    return store_limited(284, value);
}

int tf_sub_21(uint16_t, uint32_t, uint32_t value, uint32_t)
{
    TF_ResolutionUnit = low_half(value);
    return 0;
}

int tf_sub_22(uint16_t, uint32_t, uint32_t value, uint32_t)
{
    return store_limited(317, value);
}

// Only the place and size are noted; tf_sub_06 reads the colours later. The count covers all three
// components, so 768 is 256 entries of red, green and blue.
int tf_sub_23(uint16_t, uint32_t count, uint32_t value, uint32_t)
{
    tf_message_preamble();
    TF_ColorMapOffset = value;
    TF_ColorMapSize = count;
    if (count > 768) {
        qel_write_string_alt(TF_MSG_COLOR_MAP);
        return 1;
    }
    return 0;
}

// Accepts a known tag and ignores its value, which spares it the undefined tag message.
int tf_sub_24(uint16_t, uint32_t, uint32_t, uint32_t)
{
    return 0;
}
