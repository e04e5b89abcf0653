// The TIFF file and its header (TIFF 6.0 section 2: byte order, 42, first IFD offset),
// the directory chain, and the read, seek and tell helpers every reading step uses.
#include "tifflb/tifflb.h"
#include "tifflb/ext.h"
#include "tifflb/messages.h"
#include "tifflb/order.h"
#include "tifflb/rows.h"

#include "dos/file.h"

int16_t TF_FILE_HANDLE;
int16_t TF_BYTE_ORDER;
uint32_t TF_FILE_PTR;
uint16_t TF_Num_Ifd;

uint32_t TF_NewSubfileType;
uint32_t TF_ImageWidth;
uint32_t TF_ImageLength;
uint16_t TF_BitsPerSample[3];
uint16_t TF_Compression;
uint16_t TF_PhotometricInterpretation;
uint16_t TF_SamplesPerPixel;
uint32_t TF_RowsPerStrip;
uint32_t TF_StripOffsets[1024];
uint32_t TF_StripByteCounts[1024];
uint32_t TF_XResolution_int;
uint32_t TF_XResolution_frac;
uint32_t TF_YResolution_int;
uint32_t TF_YResolution_frac;
uint16_t TF_PlanarConfiguration;
uint16_t TF_ResolutionUnit;
uint16_t TF_Predictor;
uint32_t TF_ColorMapOffset;
uint32_t TF_ColorMapSize;

uint16_t TF_Black, TF_Red, TF_Orange, TF_Yellow, TF_Green, TF_Aqua, TF_Blue, TF_Violet, TF_White;

void tf_message_preamble()
{
    qel_set_text_cursor_mode(1);
    qel_set_text_color(TF_White);
}

int tf_open_file(const char* filename)
{
    tf_message_preamble();
    TF_FILE_HANDLE = dos_open(filename);
    tf_last_dir = 0;  // no directory of this file read yet
    if (TF_FILE_HANDLE == -1) {
        qel_write_string_alt(TF_MSG_OPEN);
        qel_write_string_alt(filename);
        qel_write_string_alt("\n\r");
        return -1;
    }
    return 0;
}

namespace {

// Reads n bytes at the file position; a read that fails or comes short is reported by the
// helper and then by its caller in the same words.
bool read_reported(void* buf, uint16_t n)
{
    int32_t got = tf_sub_25(TF_FILE_HANDLE, buf, n);
    if (got == -1) {
        qel_write_string_alt(TF_MSG_READ);
        return false;
    }
    if (got < n) {
        qel_write_string_alt(TF_MSG_SHORT);
        return false;
    }
    return true;
}

// Walks the chain from first and counts its distinct directories. The walk ends at a
// link of 0, at a link that could not be read (tf_sub_02 gives 1: never follow it), at
// a link back into the chain, and at 65535 directories. Loops are found with Brent's
// method, so no table of visited offsets is needed.
uint16_t count_chain(uint32_t first)
{
    auto next = [](uint32_t at) {
        uint32_t link = tf_sub_02(at);
        return link == 1 ? 0u : link;
    };
    if (first == 0)
        return 0;
    uint32_t power = 1, lambda = 1, steps = 1;
    uint32_t tortoise = first, hare = next(first);
    while (hare != 0 && hare != tortoise) {
        if (steps == 0xFFFF)
            return 0xFFFF;
        if (power == lambda) {
            tortoise = hare;
            power *= 2;
            lambda = 0;
        }
        hare = next(hare);
        ++lambda;
        ++steps;
    }
    if (hare == 0)
        return uint16_t(steps);
    // A loop of length lambda: the distinct directories are those before the first one
    // met twice (mu of them) plus the loop itself.
    uint32_t a = first, b = first;
    for (uint32_t i = 0; i < lambda; ++i)
        b = next(b);
    uint32_t mu = 0;
    while (a != b) {
        a = next(a);
        b = next(b);
        ++mu;
    }
    uint32_t distinct = mu + lambda;
    return uint16_t(distinct < 0xFFFF ? distinct : 0xFFFF);
}

}  // namespace

int tf_get_file_info()
{
    tf_message_preamble();
    uint8_t header[8] = {};
    if (!read_reported(header, 8))
        return 1;
    if (header[0] == 'I' && header[1] == 'I') {
        TF_BYTE_ORDER = 0;
    } else if (header[0] == 'M' && header[1] == 'M') {
        TF_BYTE_ORDER = 1;
    } else {
        qel_write_string_alt(TF_MSG_BAD_FILE);
        return 1;
    }
    tf_big_file = false;
    if (tf_sub_29(header, 2) != 42) {
        // The extended mode reads BigTIFF too: 43, 8, 0, then a 64-bit first offset.
        int16_t order = 0;
        bool big = false;
        uint64_t first = 0;
        if (!tf_extended_on() || tf_sub_29(header, 2) != 43 || !tf_ext_header(order, big, first) || !big ||
            first > 0x7FFFFFFFu) {
            qel_write_string_alt(TF_MSG_BAD_FILE);
            return 1;
        }
        tf_big_file = true;
        TF_FILE_PTR = uint32_t(first);
        TF_Num_Ifd = count_chain(TF_FILE_PTR);
        return 0;
    }
    TF_FILE_PTR = tf_sub_28(header, 4);
    TF_Num_Ifd = count_chain(TF_FILE_PTR);
    return 0;
}

void tf_set_defaults()
{
    TF_NewSubfileType = 0;
    TF_ImageWidth = 0;
    TF_ImageLength = 0;
    TF_BitsPerSample[0] = 1;
    TF_BitsPerSample[1] = 1;
    TF_BitsPerSample[2] = 1;
    TF_Compression = 1;
    TF_PhotometricInterpretation = 1;
    TF_SamplesPerPixel = 1;
    TF_RowsPerStrip = 0xFFFFFFFFu;
    TF_XResolution_int = 300;
    TF_XResolution_frac = 1;
    TF_YResolution_int = 300;
    TF_YResolution_frac = 1;
    TF_PlanarConfiguration = 1;
    TF_ResolutionUnit = 2;
    TF_Predictor = 1;
}

// With TF_FILE_PTR already 0 the chain has ended: no step is made, result 1.
int tf_skip_ifd(uint16_t n)
{
    if (n == 0)
        return 0;
    if (TF_FILE_PTR == 0)
        return 1;
    int result = 0;
    for (uint16_t i = 0; i < n; ++i) {
        uint32_t here = TF_FILE_PTR;
        uint32_t link = tf_sub_02(here);
        if (link == 0 || link == 1) {
            TF_FILE_PTR = here;
            result = 1;
            break;  // each further step would read the same link again
        }
        TF_FILE_PTR = link;
    }
    return result;
}

void tf_close_file()
{
    dos_close(TF_FILE_HANDLE);
}

namespace {

// A BigTIFF directory's link: after a 64-bit count of 20-byte entries, 64 bits. One past
// what a 32-bit position reaches cannot be followed.
uint32_t big_link(uint32_t offset)
{
    uint8_t buf[8] = {};
    auto get64 = [&buf] {
        const uint32_t hi = TF_BYTE_ORDER == 1 ? 0 : 4;
        return uint64_t(tf_sub_28(buf, hi)) << 32 | tf_sub_28(buf, 4 - hi);
    };
    if (!read_reported(buf, 8))
        return 1;
    uint64_t n = get64();
    uint64_t at = offset + 8 + 20 * n;
    if (n > 0x7FFFFFFFu / 20 || at > 0x7FFFFFFFu || tf_sub_26(TF_FILE_HANDLE, uint32_t(at), 0) == -1)
        return 1;
    if (!read_reported(buf, 8))
        return 1;
    uint64_t link = get64();
    return link > 0x7FFFFFFFu ? 1 : uint32_t(link);
}

}  // namespace

uint32_t tf_sub_02(uint32_t offset)
{
    tf_message_preamble();
    uint8_t buf[4] = {};
    if (tf_sub_26(TF_FILE_HANDLE, offset, 0) == -1) {
        qel_write_string_alt(TF_MSG_SEEK);
        return 1;
    }
    if (tf_big_file)
        return big_link(offset);
    if (!read_reported(buf, 2))
        return 1;
    uint32_t n = tf_sub_29(buf, 0);
    if (tf_sub_26(TF_FILE_HANDLE, offset + 2 + 12 * n, 0) == -1) {
        qel_write_string_alt(TF_MSG_SEEK);
        return 1;
    }
    if (!read_reported(buf, 4))
        return 1;
    return tf_sub_28(buf, 0);
}

int32_t tf_sub_25(int16_t handle, void* buffer, uint16_t n)
{
    tf_message_preamble();
    int32_t got = dos_read(handle, buffer, n);
    if (got == -1)
        qel_write_string_alt(TF_MSG_READ);
    if (got != n)
        qel_write_string_alt(TF_MSG_SHORT);
    return got;
}

int32_t tf_sub_26(int16_t handle, uint32_t offset, int origin)
{
    tf_message_preamble();
    int32_t pos = dos_lseek(handle, int32_t(offset), origin);
    if (pos == -1)
        qel_write_string_alt(TF_MSG_SEEK);
    return pos;
}

int32_t tf_sub_27(int16_t handle)
{
    tf_message_preamble();
    int32_t pos = dos_tell(handle);
    if (pos == -1)
        qel_write_string_alt(TF_MSG_TELL);
    return pos;
}

uint32_t tf_sub_28(const void* buffer, uint32_t offset)
{
    return tf_get32(static_cast<const uint8_t*>(buffer) + offset);
}

uint16_t tf_sub_29(const void* buffer, uint32_t offset)
{
    return tf_get16(static_cast<const uint8_t*>(buffer) + offset);
}
