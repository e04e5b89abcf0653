// Drawing the first image (TIFF 6.0 sections 3 to 5: bilevel, greyscale, palette colour
// and RGB, uncompressed, chunky): a palette for the photometric interpretation, then
// strip by strip, row by row, one raster line per row, with fixed buffers only.
#include "tifflb/ext.h"
#include "tifflb/messages.h"
#include "tifflb/picture.h"
#include "tifflb/rows.h"
#include "tifflb/strips.h"
#include "tifflb/tifflb.h"

namespace {

// Reads n bytes of the current row into row[at..]; bytes past the buffer are read and
// dropped. False after a read that failed or came short.
bool read_row(uint8_t* row, uint32_t at, uint32_t n)
{
    uint8_t drop[TF_ROW];
    while (n) {
        uint8_t* dst = at < TF_ROW ? row + at : drop;
        uint32_t chunk = tf_min32(n, at < TF_ROW ? TF_ROW - at : TF_ROW);
        if (tf_sub_25(TF_FILE_HANDLE, dst, uint16_t(chunk)) != int32_t(chunk))
            return false;
        at += chunk;
        n -= chunk;
    }
    return true;
}

bool g_in_place = true;

// Whole rows straight from the file buffer while the strip holds them: the loop of nearly
// every row, on its own so that nothing of the strip walk is stored and loaded again around
// each row. Returns the strip's bytes left; stops early, with a whole row left, where the
// buffer cannot hold the next row.
uint32_t rows_in_place(uint32_t left, uint32_t row_size, uint16_t first, uint16_t x1, uint32_t skip, int16_t& line)
{
    int16_t y = line;
    while (left >= row_size) {
        const uint8_t* whole = tf_row_in_place(row_size);
        if (!whole)
            break;
        left -= row_size;
        qel_raster_line(first, x1, uint16_t(y), whole + skip);
        y = int16_t(y + 1);
    }
    line = y;
    return left;
}

}  // namespace

void tf_rows_in_place(bool on)
{
    g_in_place = on;
}

void tf_display_image(int16_t x0, int16_t y0)
{
    if (tf_extended_on())
        return tf_ext_display(x0, y0);
    tf_picture_begin();
    if (tf_check_image() != 0) {
        tf_picture_cut();
        return;  // never drawn from strip offsets another directory left behind
    }
    tf_load_palette();

    // One strip when RowsPerStrip covers the image (the default 2^32 - 1 among them) and,
    // as no rows per strip can be worked out from 0, when it is 0; never more strips than
    // the tables hold.
    uint32_t strips = 1;
    if (TF_RowsPerStrip != 0 && TF_RowsPerStrip < TF_ImageLength)
        strips = tf_min32(TF_ImageLength / TF_RowsPerStrip + (TF_ImageLength % TF_RowsPerStrip != 0),
                          TF_MAX_STRIPS);

    uint64_t size = tf_row_bytes();
    if (size == 0)
        return;  // no row to read: a width of 0 would read nothing forever
    if (size > 0xFFFFFFFFu) {
        tf_picture_cut();  // a row no strip can hold
        return;
    }
    auto row_size = uint32_t(size);
    uint32_t kept = tf_min32(row_size, TF_ROW);
    // A picture left of the screen is cut at its left edge, as one above the screen loses
    // its rows above line 0. A row holds at most 4096 pixels, so from x0 below 32768 it
    // never runs past column 65535.
    uint32_t skip = x0 < 0 ? uint32_t(-int32_t(x0)) : 0;
    auto first = uint16_t(x0 < 0 ? 0 : x0);
    uint32_t pixels = tf_row_pixels(kept);
    if (pixels <= skip)
        return;
    auto x1 = uint16_t(first + pixels - skip - 1);

    // Zeros until read into: a row that could not be read shows index 0, not the stack.
    uint8_t row[TF_ROW] = {};
    int16_t line = y0;
    // A whole row of indices is drawn from where it lies in the file buffer.
    const bool in_place = g_in_place && tf_row_as_is() && row_size <= TF_ROW;
    // The row in the buffer: `filled` bytes of it read, `missing` still to come. A row that
    // a strip's end cuts is finished from the next strip that can be reached.
    uint32_t filled = 0, missing = 0;
    for (uint32_t k = 0; k < strips; ++k) {
        if (tf_sub_26(TF_FILE_HANDLE, TF_StripOffsets[k], 0) == -1) {
            tf_picture_cut();
            continue;
        }
        uint32_t left = TF_StripByteCounts[k];
        while (left) {
            if (in_place && !missing && left >= row_size) {
                left = rows_in_place(left, row_size, first, x1, skip, line);
                if (left < row_size)
                    continue;  // the strip's end, or a row it cuts
                // Past that, a row the buffer could not hold, read below.
            }
            // Either the rest of a cut row, or a new row: whole, or as much as the strip holds.
            uint32_t at = missing ? filled : 0;
            uint32_t want = missing ? missing : row_size;
            uint32_t n = tf_min32(want, left);
            bool ok = read_row(row, at, n);
            left -= n;
            filled = at + n;
            missing = want - n;
            if (missing == 0) {
                tf_sub_04(row, uint16_t(kept));
                qel_raster_line(first, x1, uint16_t(line), row + skip);
                line = int16_t(line + 1);
            }
            // A read that fails or comes short ends the strip: its data runs past the file.
            if (!ok) {
                tf_picture_cut();
                break;
            }
        }
    }
}
