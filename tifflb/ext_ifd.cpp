// The extended reader's directory decoding: classic and BigTIFF entries (types 1 to 18),
// every field decoded wherever it stands, into tf_ext and, as the file stores them, into the
// TF_ globals; nothing refused while decoding.
#include "tifflb/ext.h"
#include "tifflb/messages.h"
#include "tifflb/order.h"
#include "tifflb/strips.h"
#include "tifflb/tifflb.h"

#include "dos/file.h"

#include <algorithm>
#include <cstring>

// Reads one TIFF directory at a time into tf_ext, and tf_ext_read_ifd walks the chain through
// TF_FILE_PTR. tf_ext_header works out byte order, BigTIFF and the first directory, but only
// reports them; TF_BYTE_ORDER and tf_big_file must hold them before tf_ext_decode runs, as every
// number is decoded by them. tf_ext_decode clears the record, measures the file, then passes each
// known entry to store, which pulls values from the entry's own field or from the file through
// tf_ext_read_at. With quiet set, the TF_ image globals stay as they are and no message is
// written.
tf_ext_record tf_ext;
bool tf_big_file = false;
// The directory tf_ext_read_ifd last started on and its file handle, noted before TF_FILE_PTR
// moves to the next link.
uint64_t tf_last_dir = 0;
int16_t tf_last_handle = -1;

namespace {

constexpr uint16_t SHORT = 3, RATIONAL = 5, SRATIONAL = 10, FLOAT = 11, DOUBLE = 12;

// Here lo is the word at the lower address, not the less significant one. Bytes 00 00 00 01 00 00
// 00 02 give 0x100000002 when TF_BYTE_ORDER is 1.
uint64_t get64(const uint8_t* b)
{
    uint64_t lo = tf_get32(b), hi = tf_get32(b + 4);
    return TF_BYTE_ORDER == 1 ? lo << 32 | hi : hi << 32 | lo;
}

uint32_t type_size(uint16_t type)
{
    // Indexed by type number. Types 0, 14 and 15 have size 0, as do those above 18, and values,
    // reals and load_pieces turn such entries down.
    static constexpr uint8_t sizes[19] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0, 0, 8, 8, 8};
    return type < 19 ? sizes[type] : 0;
}

uint64_t number(const uint8_t* b, uint32_t size)
{
    switch (size) {
    case 1: return b[0];
    case 2: return tf_get16(b);
    case 4: return tf_get32(b);
    case 8: return get64(b);
    default: return 0;
    }
}

struct entry {
    uint16_t tag, type;
    uint64_t count;
    uint8_t field[8];
    uint32_t field_size;  // 4, or 8 in BigTIFF
    uint32_t size() const { return type_size(type); }
    // A type of size 0 also counts as inline, since its product is 0, so no offset is taken from
    // an entry whose type is unknown.
    bool inline_values() const { return count * size() <= field_size; }
    uint64_t offset() const { return number(field, field_size); }
    // The 32-bit value a classic entry hands its handler: two SHORTs in the field joined,
    // otherwise the field itself.
    uint32_t value32() const
    {
        // Joining the SHORTs one by one puts the first in the low half in either byte order, where
        // a plain 32-bit read of a big-endian field would put it in the high half. SHORTs 5 and 7
        // give 5 + 65536 * 7 = 458757.
        if (field_size == 4)
            return type == SHORT && count <= 2 ? tf_get16(field) + 65536u * tf_get16(field + 2)
                                               : tf_get32(field);
        // BigTIFF hands over its first value when the values are inline, otherwise the low 32 bits
        // of the offset.
        return inline_values() && count ? uint32_t(number(field, size())) : uint32_t(offset());
    }
};

// n values of the entry from index first, as unsigned integers; false where they are not
// all in the file.
bool values(const entry& e, uint64_t first, uint64_t n, uint64_t* out)
{
    const uint32_t sz = e.size();
    if (sz == 0 || first + n > e.count)
        return false;
    // Inline values are packed from the start of the field at their own size, so each is read at
    // its own width and not from the joined 32 bits.
    if (e.inline_values()) {
        for (uint64_t i = 0; i < n; ++i)
            out[i] = number(e.field + (first + i) * sz, sz);
        return true;
    }
    uint8_t block[4096];
    uint64_t at = e.offset() + first * sz;
    while (n) {
        // Whole values only, so none straddles two blocks: 512 at a time for 8-byte types, 2048
        // for SHORT. A failed read may leave out partly filled, so callers use it only on true.
        uint64_t k = std::min<uint64_t>(n, sizeof block / sz);
        if (!tf_ext_read_at(at, block, k * sz))
            return false;
        for (uint64_t i = 0; i < k; ++i)
            *out++ = number(block + i * sz, sz);
        at += k * sz;
        n -= k;
    }
    return true;
}

uint64_t first_value(const entry& e, uint64_t fallback = 0)
{
    uint64_t v = fallback;
    return e.count && values(e, 0, 1, &v) ? v : fallback;
}

// Up to n real values of a RATIONAL, SRATIONAL, FLOAT or DOUBLE entry.
bool reals(const entry& e, uint32_t n, float* out)
{
    // The buffer holds six 8-byte values, so n must not exceed 6. All refusals come before the
    // first write to out, which lets store leave the record's luma and ref_bw untouched when this
    // returns false.
    const uint32_t sz = e.size();
    if (e.count < n || sz == 0 || (e.type != RATIONAL && e.type != SRATIONAL && e.type != FLOAT && e.type != DOUBLE))
        return false;
    uint8_t buf[6 * 8];
    if (e.inline_values())
        std::memcpy(buf, e.field, n * sz);
    else if (!tf_ext_read_at(e.offset(), buf, n * sz))
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* b = buf + i * sz;
        if (e.type == RATIONAL || e.type == SRATIONAL) {
            uint32_t num = tf_get32(b), den = tf_get32(b + 4);
            // The sign is applied to both halves of an SRATIONAL, so 0xFFFFFFFF over 2 is -0.5,
            // while a RATIONAL of 299 over 1000 is 0.299. A zero denominator gives 0 in place of
            // an infinity or NaN.
            double q = e.type == RATIONAL ? double(num) / double(den) : double(int32_t(num)) / double(int32_t(den));
            out[i] = den ? float(q) : 0.0f;
        } else if (e.type == FLOAT) {
            uint32_t u = tf_get32(b);
            std::memcpy(&out[i], &u, 4);
        } else {
            uint64_t u = get64(b);
            double d;
            std::memcpy(&d, &u, 8);
            out[i] = float(d);
        }
    }
    return true;
}

// A strip or tile table: every value, each bounded by the file; the TF_ table as the
// faithful loader fills it.
void load_pieces(const entry& e, std::vector<uint64_t>& table, uint32_t* tf_table, bool quiet)
{
    table.clear();
    // Checked before resize, so a damaged count can't ask for a huge allocation. In a file of 1000
    // bytes a table of 4-byte values may have at most 251 entries. It relies on tf_ext_decode
    // having set file_size first.
    if (e.size() == 0 || e.count > tf_ext.file_size / e.size() + 1)
        return;  // more values than the file could hold: no table
    table.resize(size_t(e.count));
    if (!values(e, 0, e.count, table.data()))
        table.clear();
    if (quiet || !tf_table)
        return;
    // A classic inline table goes in straight from the field: one LONG fills slot 0, SHORTs fill
    // slots 0 and 1. Slot 1 is written even when the count is 1, and then takes the unused half of
    // the field.
    if (e.field_size == 4 && e.inline_values()) {
        uint32_t v = e.value32();
        tf_table[0] = e.type == SHORT ? v & 0xFFFF : v;
        if (e.type == SHORT)
            tf_table[1] = v >> 16;
        return;
    }
    // The vector keeps all 64-bit values; the fixed table takes the first TF_MAX_STRIPS of them,
    // cut to 32 bits. After a failed read the vector is empty and the fixed table is not written.
    for (size_t i = 0; i < table.size() && i < TF_MAX_STRIPS; ++i)
        tf_table[i] = uint32_t(table[i]);
}

// The record takes first, the properly decoded first value, while the globals take v or its low
// half, as cut from the field. The two can differ for odd types or counts. A tag needs an entry in
// known as well as a case here, or it never arrives.
void store(const entry& e, bool quiet)
{
    tf_ext_record& x = tf_ext;
    const uint32_t v = e.value32();
    const uint16_t low = uint16_t(v & 0xFFFF);
    const uint64_t first = first_value(e);
    switch (e.tag) {
    case 254:
        if (!quiet) TF_NewSubfileType = v;
        break;
    case 256:
        x.width = uint32_t(first);
        // For a SHORT the high half of v is the second slot of the field, not part of the width.
        if (!quiet) TF_ImageWidth = e.type == SHORT ? low : v;
        break;
    case 257:
        x.length = uint32_t(first);
        if (!quiet) {
            TF_ImageLength = e.type == SHORT ? low : v;
            // Starts as one strip for the whole image; a RowsPerStrip entry (278), which follows
            // 257 in ascending tag order, then replaces it.
            TF_RowsPerStrip = TF_ImageLength;
            tf_default_byte_counts();
        }
        break;
    case 258: {
        uint64_t b[16] = {};
        uint64_t n = std::min<uint64_t>(e.count, 16);
        if (n && values(e, 0, n, b)) {
            x.bits = uint16_t(b[0]);
            // Up to 16 samples are compared with the first: 8, 8, 8 leaves bits_differ false, 5,
            // 6, 5 sets it.
            for (uint64_t i = 1; i < n; ++i)
                x.bits_differ |= b[i] != b[0];
        }
        if (quiet)
            break;
        // Two SHORTs fit a classic field, so only slots 0 and 1 are set here. Three need 6 bytes
        // and are read from the file into the other branch, which BigTIFF also takes for its
        // inline values.
        if (e.field_size == 4 && e.inline_values()) {
            TF_BitsPerSample[0] = low;
            TF_BitsPerSample[1] = uint16_t(v >> 16);
        } else {
            for (uint64_t i = 0; i < n && i < 3; ++i)
                TF_BitsPerSample[i] = uint16_t(b[i]);
        }
        tf_default_byte_counts();
        break;
    }
    case 259:
        x.compression = uint16_t(first);
        if (!quiet) TF_Compression = low;
        break;
    case 262:
        x.photometric = uint16_t(first);
        // The flag is needed because 0 is a valid photometric value (white is zero) and could not
        // mark a missing tag.
        x.photometric_given = true;
        if (!quiet) TF_PhotometricInterpretation = low;
        break;
    case 266:
        x.fill_order = uint16_t(first);
        break;
    case 273:
    case 324:
        // Strips and tiles share one vector, with tiled telling them apart. Tile tables have no
        // TF_ counterpart, hence the null pointer.
        load_pieces(e, x.offsets, e.tag == 273 ? TF_StripOffsets : nullptr, quiet);
        x.offsets_given = true;
        x.tiled = e.tag == 324;
        if (!quiet) tf_offsets_given = true;
        break;
    case 279:
    case 325:
        load_pieces(e, x.counts, e.tag == 279 ? TF_StripByteCounts : nullptr, quiet);
        x.counts_given = true;
        break;
    case 274:
        x.orientation = uint16_t(first);
        break;
    case 277:
        x.spp = uint16_t(first);
        if (!quiet) {
            TF_SamplesPerPixel = low;
            tf_default_byte_counts();
        }
        break;
    case 278:
        x.rows_per_strip = uint32_t(first);
        if (!quiet) {
            TF_RowsPerStrip = e.type == SHORT ? low : v;
            tf_default_byte_counts();
        }
        break;
    case 282:
    case 283: {
        uint64_t r[2] = {};
        if (e.type == RATIONAL || e.type == SRATIONAL) {
            uint8_t buf[8] = {};
            // A rational's 8 bytes fit in the BigTIFF field itself; a classic entry holds their
            // offset in v.
            if (e.field_size == 8)
                std::memcpy(buf, e.field, 8);
            else
                tf_ext_read_at(v, buf, 8);
            r[0] = tf_get32(buf);
            r[1] = tf_get32(buf + 4);
        } else {
            uint8_t buf[8] = {};
            tf_ext_read_at(v, buf, 8);
            r[0] = tf_get32(buf);
            r[1] = tf_get32(buf + 4);
        }
        if (!quiet) {
            (e.tag == 282 ? TF_XResolution_int : TF_YResolution_int) = uint32_t(r[0]);
            (e.tag == 282 ? TF_XResolution_frac : TF_YResolution_frac) = uint32_t(r[1]);
        }
        break;
    }
    case 284:
        x.planar = uint16_t(first);
        if (!quiet) TF_PlanarConfiguration = low;
        break;
    case 292:
        x.t4 = uint32_t(first);
        break;
    case 293:
        x.t6 = uint32_t(first);
        break;
    case 296:
        if (!quiet) TF_ResolutionUnit = low;
        break;
    case 317:
        x.predictor = uint16_t(first);
        if (!quiet) TF_Predictor = low;
        break;
    case 320:
        // An offset of 0 marks a colour map that is not out in the file, and a count of 0 one that
        // isn't made of SHORTs.
        x.colormap_at = e.inline_values() ? 0 : e.offset();
        x.colormap_count = e.type == SHORT ? e.count : 0;
        if (!quiet) {
            TF_ColorMapOffset = v;
            TF_ColorMapSize = uint32_t(e.count);
        }
        break;
    case 322:
        x.tile_width = uint32_t(first);
        break;
    case 323:
        x.tile_length = uint32_t(first);
        break;
    case 332:
        x.inkset = uint16_t(first);
        break;
    case 338:
        // The number of extra samples is the entry's count; their values are not read.
        x.extra = uint16_t(std::min<uint64_t>(e.count, 0xFFFF));
        break;
    case 339: {
        uint64_t f[16] = {};
        uint64_t n = std::min<uint64_t>(e.count, 16);
        if (n && values(e, 0, n, f)) {
            x.sample_format = uint16_t(f[0]);
            for (uint64_t i = 1; i < n; ++i)
                x.formats_differ |= f[i] != f[0];
        }
        break;
    }
    case 347:
        x.tables_at = e.inline_values() ? 0 : e.offset();
        x.tables_size = e.count <= 0xFFFFFFFFu && !e.inline_values() ? uint32_t(e.count) : 0;
        break;
    case 529:
        reals(e, 3, x.luma);
        break;
    case 530: {
        // The pair is stored only when both values were read, so a short or unreadable entry
        // leaves the record's initial subsampling.
        uint64_t s[2] = {2, 2};
        if (e.count >= 2 && values(e, 0, 2, s)) {
            x.sub[0] = uint16_t(s[0]);
            x.sub[1] = uint16_t(s[1]);
        }
        break;
    }
    case 532:
        x.ref_bw_given = reals(e, 6, x.ref_bw);
        break;
    default:
        break;
    }
}

// Tags the faithful reader has a handler for, and those only the extended one reads.
bool known(uint16_t tag)
{
    static constexpr uint16_t tags[] = {
        254, 255, 256, 257, 258, 259, 262, 263, 264, 265, 266, 269, 270, 271, 272, 273, 274,
        277, 278, 279, 280, 281, 282, 283, 284, 285, 286, 287, 288, 289, 290, 291, 292, 293,
        296, 297, 301, 305, 306, 315, 316, 317, 318, 319, 320, 322, 323, 324, 325, 332, 338,
        339, 347, 529, 530, 531, 532,
    };
    return std::find(std::begin(tags), std::end(tags), tag) != std::end(tags);
}

}  // namespace

bool tf_ext_read_at(uint64_t at, void* buf, uint64_t n)
{
    // The seek takes a signed 32-bit position, so the whole range must end by 0x7FFFFFFF.
    // Subtracting instead of adding at and n keeps a huge n from wrapping round the test.
    if (at > 0x7FFFFFFFu || n > 0x7FFFFFFFu - at)
        return false;
    if (dos_lseek(TF_FILE_HANDLE, int32_t(at), 0) == -1)
        return false;
    auto* p = static_cast<uint8_t*>(buf);
    while (n) {
        // The read length is 16 bits wide, so large reads go in steps of 0x8000: 100000 bytes take
        // three full steps and one of 1696. A short read fails the call, though buf may already be
        // partly filled.
        auto k = uint16_t(std::min<uint64_t>(n, 0x8000));
        if (dos_read(TF_FILE_HANDLE, p, k) != k)
            return false;
        p += k;
        n -= k;
    }
    return true;
}

bool tf_ext_header(int16_t& order, bool& big, uint64_t& first)
{
    uint8_t h[16] = {};
    if (!tf_ext_read_at(0, h, 8))
        return false;
    if (h[0] != h[1] || (h[0] != 'I' && h[0] != 'M'))
        return false;
    int16_t kept = TF_BYTE_ORDER;
    // tf_get16 and get64 follow this global, so it is switched for the rest of the header and put
    // back before returning. The caller gets the order through its argument.
    TF_BYTE_ORDER = h[0] == 'M' ? 1 : 0;
    uint16_t version = tf_get16(h + 2);
    bool ok = true;
    if (version == 42) {
        big = false;
        first = tf_get32(h + 4);
    } else if (version == 43 && tf_get16(h + 4) == 8 && tf_get16(h + 6) == 0 && tf_ext_read_at(8, h + 8, 8)) {
        big = true;
        first = get64(h + 8);
    } else {
        ok = false;
    }
    order = TF_BYTE_ORDER;
    TF_BYTE_ORDER = kept;
    return ok;
}

bool tf_ext_decode(uint64_t at, bool quiet, uint64_t& next)
{
    tf_ext = tf_ext_record{};
    tf_ext_record& x = tf_ext;
    x.dir = at;
    // Stays 0, the end of the chain, unless the link after the last entry can be read.
    next = 0;
    int32_t end = dos_lseek(TF_FILE_HANDLE, 0, 2);
    x.file_size = end < 0 ? 0 : uint64_t(end);
    // A classic directory at 8 with 3 entries has them at 10, 22 and 34 and its link at 46. In
    // BigTIFF one at 16 has them at 24, 44 and 64 and its link at 84.
    const uint32_t count_size = tf_big_file ? 8 : 2, entry_size = tf_big_file ? 20 : 12;
    uint8_t head[8] = {};
    if (at == 0 || !tf_ext_read_at(at, head, count_size))
        return false;
    uint64_t n = tf_big_file ? get64(head) : tf_get16(head);
    for (uint64_t i = 0; i < n; ++i) {
        uint8_t raw[20] = {};
        if (!tf_ext_read_at(at + count_size + i * entry_size, raw, entry_size)) {
            // A directory that ends early still returns true, with the entries so far kept and cut
            // holding the message, so callers must test cut as well as the result.
            x.cut = TF_MSG_SHORT;
            return true;
        }
        entry e{};
        e.tag = tf_get16(raw);
        e.type = tf_get16(raw + 2);
        e.count = tf_big_file ? get64(raw + 4) : tf_get32(raw + 4);
        e.field_size = tf_big_file ? 8 : 4;
        std::memcpy(e.field, raw + (tf_big_file ? 12 : 8), e.field_size);
        if (known(e.tag)) {
            store(e, quiet);
        } else if (!quiet) {
            tf_message_preamble();
            qel_write_string_alt(TF_MSG_UNDEFINED_TAG);
            qel_write_string_alt(TF_MSG_PROCEED);
        }
    }
    uint8_t link[8] = {};
    if (tf_ext_read_at(at + count_size + n * entry_size, link, tf_big_file ? 8 : 4))
        next = tf_big_file ? get64(link) : tf_get32(link);
    return true;
}

int tf_ext_read_ifd()
{
    tf_message_preamble();
    tf_offsets_given = false;
    tf_last_dir = TF_FILE_PTR;
    tf_last_handle = TF_FILE_HANDLE;
    if (TF_FILE_PTR == 0)
        return 1;
    uint64_t next = 0;
    // On this failure TF_FILE_PTR still points at the same directory. Past this point it has
    // already moved on, so a directory refused below doesn't stop the caller from going to the
    // next.
    if (!tf_ext_decode(TF_FILE_PTR, false, next)) {
        qel_write_string_alt(TF_MSG_READ_IFD);
        return 1;
    }
    // A link past what a 32-bit position reaches ends the chain.
    TF_FILE_PTR = next <= 0x7FFFFFFFu ? uint32_t(next) : 0;
    if (tf_ext.cut) {
        qel_write_string_alt(tf_ext.cut);
        return 1;
    }
    char buf[96];
    if (const char* why = tf_ext_refusal(buf)) {
        qel_write_string_alt(why);
        return 1;
    }
    return 0;
}
