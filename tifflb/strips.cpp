// Strip tables (TIFF 6.0 tags 273 StripOffsets and 279 StripByteCounts), and the
// default byte counts computed from the geometry when a file gives none.
#include "tifflb/tifflb.h"
#include "tifflb/messages.h"
#include "tifflb/order.h"
#include "tifflb/strips.h"

bool tf_offsets_given;

namespace {

constexpr uint16_t SHORT = 3;
constexpr uint32_t BLOCK = 4096;

int load_table(uint32_t* table, const char* problem, uint16_t type, uint32_t count,
               uint32_t value, uint32_t size)
{
    tf_message_preamble();
    if (size <= 4) {
        if (type == SHORT) {
            table[0] = value & 0xFFFF;
            table[1] = value >> 16;
        } else {
            table[0] = value;
        }
        return 0;
    }
    tf_sub_26(TF_FILE_HANDLE, value, 0);
    if (count > TF_MAX_STRIPS) {
        qel_write_string_alt(problem);
        qel_write_string_alt(TF_MSG_STRIPS);
        return 1;
    }
    // Values past the bytes actually read come out as 0.
    uint8_t block[BLOCK] = {};
    tf_sub_25(TF_FILE_HANDLE, block, uint16_t(size < BLOCK ? size : BLOCK));
    for (uint32_t i = 0; i < count; ++i)
        table[i] = type == SHORT ? tf_get16(block + 2 * i) : tf_get32(block + 4 * i);
    return 0;
}

}  // namespace

int tf_sub_14(uint16_t type, uint32_t count, uint32_t value, uint32_t size)
{
    int result = load_table(TF_StripOffsets, TF_MSG_STRIP_OFFSETS, type, count, value, size);
    tf_offsets_given = result == 0;
    return result;
}

int tf_sub_17(uint16_t type, uint32_t count, uint32_t value, uint32_t size)
{
    return load_table(TF_StripByteCounts, TF_MSG_STRIP_BYTE_COUNTS, type, count,
                      value, size);
}

// Every strip, the last one included, gets a full strip's bytes. A RowsPerStrip of 0
// means no strips: only entry 0 is written. Past 1024 strips the table simply ends.
void tf_default_byte_counts()
{
    uint32_t row_bytes = (TF_ImageWidth * TF_BitsPerSample[0] * TF_SamplesPerPixel + 7) / 8;
    TF_StripByteCounts[0] = row_bytes * TF_RowsPerStrip;
    uint32_t strips = 0;
    if (TF_RowsPerStrip != 0)
        strips = TF_ImageLength / TF_RowsPerStrip + (TF_ImageLength % TF_RowsPerStrip != 0);
    if (strips > TF_MAX_STRIPS)
        strips = TF_MAX_STRIPS;
    for (uint32_t i = 1; i < strips; ++i)
        TF_StripByteCounts[i] = TF_StripByteCounts[0];
}

int tf_check_image()
{
    tf_message_preamble();
    if (!tf_offsets_given) {
        qel_write_string_alt(TF_MSG_NO_OFFSETS);
        return 1;
    }
    return 0;
}
