// The extended display: each strip or tile decoded in turn into one buffer (fill order, codec,
// predictor), its samples turned into the display's forms and placed, turned as the
// Orientation says, into the picture; then the picture drawn row by row by the faithful
// display's own palette loading, row conversion and raster lines.
#include "tifflb/codec/codec.h"
#include "tifflb/ext.h"
#include "tifflb/ext_samples.h"
#include "tifflb/ext_ycbcr.h"
#include "tifflb/messages.h"
#include "tifflb/picture.h"
#include "tifflb/rows.h"
#include "tifflb/tifflb.h"

#include <algorithm>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Buffers kept for the next picture: the stored bytes of a piece, the piece decoded, the
// picture in its display form.
std::vector<uint8_t> g_stored, g_decoded, g_picture;

// The most the picture and one decoded piece may take.
constexpr uint64_t MOST_BYTES = uint64_t(1) << 28;

uint8_t reversed(uint8_t b)
{
    b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

struct bit_reversal {
    uint8_t of[256];
    bit_reversal()
    {
        for (int i = 0; i < 256; ++i)
            of[i] = reversed(uint8_t(i));
    }
};

// The TF_ fields the faithful row code reads, set to the display form for the drawing and
// given back after it: the furniture shows the fields as stored.
struct form_fields {
    uint32_t width = TF_ImageWidth, length = TF_ImageLength;
    uint16_t bits[3] = {TF_BitsPerSample[0], TF_BitsPerSample[1], TF_BitsPerSample[2]};
    uint16_t photometric = TF_PhotometricInterpretation, spp = TF_SamplesPerPixel;
    uint32_t map_at = TF_ColorMapOffset, map_size = TF_ColorMapSize;
    ~form_fields()
    {
        TF_ImageWidth = width;
        TF_ImageLength = length;
        std::memcpy(TF_BitsPerSample, bits, sizeof bits);
        TF_PhotometricInterpretation = photometric;
        TF_SamplesPerPixel = spp;
        TF_ColorMapOffset = map_at;
        TF_ColorMapSize = map_size;
    }
};

// Where stored pixel (x, y) lands in the picture: ox = ax + bx x + cx y, oy likewise.
struct turn {
    int64_t ax, bx, cx, ay, by, cy;
};

turn turn_of(uint16_t orientation, uint32_t w, uint32_t l)
{
    const int64_t W = int64_t(w) - 1, L = int64_t(l) - 1;
    switch (orientation) {
    case 2: return {W, -1, 0, 0, 0, 1};
    case 3: return {W, -1, 0, L, 0, -1};
    case 4: return {0, 1, 0, L, 0, -1};
    case 5: return {0, 0, 1, 0, 1, 0};
    case 6: return {L, 0, -1, 0, 1, 0};
    case 7: return {L, 0, -1, W, -1, 0};
    case 8: return {0, 0, 1, W, -1, 0};
    default: return {0, 1, 0, 0, 0, 1};
    }
}

struct picture {
    uint32_t w, l;        // stored
    uint32_t ow, ol;      // drawn, after the turn
    uint32_t kept;        // columns of each drawn row held (those the row buffer takes)
    uint16_t cs;          // bytes per pixel in the picture: colour samples
    turn t;
    uint8_t* at;          // the picture: ol rows of kept * cs bytes

    // Stores n pixels of stored row y from column x, cs bytes each read at src + i * step
    // (only `count` of them from byte `first` on, for a plane).
    void place(const uint8_t* src, uint32_t step, uint32_t x, uint32_t y, uint32_t n, uint16_t first,
               uint16_t count) const
    {
        int64_t ox = t.ax + t.bx * x + t.cx * y, oy = t.ay + t.by * x + t.cy * y;
        const int64_t dx = t.bx, dy = t.by;
        uint32_t i0 = 0, i1 = n;  // the pixels whose column is kept
        if (dx == 0) {
            if (ox < 0 || ox >= kept)
                return;
        } else if (dx > 0) {
            i1 = uint32_t(std::clamp<int64_t>(int64_t(kept) - ox, 0, n));
        } else {
            i1 = uint32_t(std::clamp<int64_t>(ox + 1, 0, n));
            if (ox >= kept)
                i0 = uint32_t(std::min<int64_t>(ox - kept + 1, n));
        }
        if (i0 >= i1)
            return;
        const int64_t stride = int64_t(kept) * cs;
        const int64_t out_step = (dx + dy * int64_t(kept)) * cs;
        uint8_t* dst = at + (oy + dy * i0) * stride + (ox + dx * i0) * cs + first;
        src += size_t(i0) * step;
        if (out_step == cs && step == cs && count == cs) {
            std::memcpy(dst, src, size_t(i1 - i0) * cs);
            return;
        }
        for (uint32_t i = i0; i < i1; ++i, src += step, dst += out_step)
            for (uint16_t k = 0; k < count; ++k)
                dst[k] = src[k];
    }
};

// One sample's value for every raw value of up to 16 bits, made once per picture; for samples
// of 1, 2 or 4 bits, also the values of every byte's samples, most significant first.
struct value_table {
    uint8_t of[65536];
    uint8_t of_byte[256][8];
    tf_sample_form form{};
    bool made = false;
    void make(const tf_sample_form& f)
    {
        if (made && std::memcmp(&f, &form, sizeof f) == 0)
            return;
        form = f;
        made = true;
        const uint32_t n = 1u << std::min<uint16_t>(f.bits, 16);
        for (uint32_t v = 0; v < n; ++v)
            of[v] = tf_form_value(v, f);
        if (f.bits == 1 || f.bits == 2 || f.bits == 4)
            for (uint32_t b = 0; b < 256; ++b)
                for (uint32_t k = 0; k < 8u / f.bits; ++k)
                    of_byte[b][k] = of[(b >> (8 - f.bits * (k + 1))) & (n - 1)];
    }
};
value_table g_values;

// n 16-bit samples scaled to 8 bits: (255 v + 32767) / 65535, which is (y - y / 256) / 256
// for y = v + 128 held at 65535 (checked for every v). Returns how many were done.
size_t scale_16(const uint8_t* in, uint8_t* out, size_t n, bool big_endian, uint16_t flip)
{
    size_t i = 0;
#if defined(__x86_64__)
    const __m128i add = _mm_set1_epi16(128), sign = _mm_set1_epi16(int16_t(flip));
    for (; i + 16 <= n; i += 16) {
        __m128i v[2];
        for (int h = 0; h < 2; ++h) {
            __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i + 16 * h));
            if (big_endian)
                w = _mm_or_si128(_mm_slli_epi16(w, 8), _mm_srli_epi16(w, 8));
            const __m128i y = _mm_adds_epu16(_mm_xor_si128(w, sign), add);
            v[h] = _mm_srli_epi16(_mm_sub_epi16(y, _mm_srli_epi16(y, 8)), 8);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(v[0], v[1]));
    }
#endif
    for (; i < n; ++i) {
        uint32_t v = (big_endian ? uint32_t(in[2 * i]) << 8 | in[2 * i + 1] : uint32_t(in[2 * i + 1]) << 8 | in[2 * i]) ^ flip;
        const uint32_t y = std::min<uint32_t>(v + 128, 65535);
        out[i] = uint8_t((y - (y >> 8)) >> 8);
    }
    return n;
}

// n samples of `per` to a byte, whole bytes from `row` on, into their values: a byte a turn.
template <uint32_t per>
void unpack_values(const uint8_t* row, uint8_t* out, size_t n)
{
    size_t i = 0;
    for (; i + per <= n; i += per)
        std::memcpy(out + i, g_values.of_byte[*row++], per);
    for (uint32_t k = 0; i < n; ++i, ++k)
        out[i] = g_values.of_byte[*row][k];
}

// Turns `pixels` pixels of a decoded row from pixel `first` on (samples_per_pixel samples
// each) into `count` display values each, the first `count` samples of each pixel, into out.
void row_values(const uint8_t* row, uint64_t first, uint32_t pixels, uint16_t samples_per_pixel, uint16_t count,
                const tf_sample_form& f, uint8_t* out)
{
    const bool table = f.format != 3 && f.bits <= 16;
    const uint64_t base = first * samples_per_pixel;  // samples before the first pixel
    if (f.bits == 8 || f.bits == 16)
        row += base * (f.bits / 8);
    if ((f.bits == 1 || f.bits == 2 || f.bits == 4) && table && count == samples_per_pixel && base * f.bits % 8 == 0) {
        const size_t n = size_t(pixels) * count;
        row += base * f.bits / 8;
        switch (f.bits) {
        case 1: unpack_values<8>(row, out, n); break;
        case 2: unpack_values<4>(row, out, n); break;
        default: unpack_values<2>(row, out, n); break;
        }
        return;
    }
    if (f.bits == 8 && table) {
        for (uint32_t i = 0; i < pixels; ++i)
            for (uint16_t k = 0; k < count; ++k)
                out[i * count + k] = g_values.of[row[size_t(i) * samples_per_pixel + k]];
        return;
    }
    if (f.bits == 16 && table) {
        const uint8_t* of = g_values.of;
        const size_t n = size_t(pixels) * count, step = samples_per_pixel;
        if (count == samples_per_pixel) {
            scale_16(row, out, n, f.big_endian, f.format == 2 ? 0x8000 : 0);
            return;
        }
        const int hi = f.big_endian ? 0 : 1, lo = 1 - hi;
        for (uint32_t i = 0; i < pixels; ++i)
            for (uint16_t k = 0; k < count; ++k) {
                const uint8_t* s = row + 2 * (i * step + k);
                out[i * count + k] = of[s[hi] << 8 | s[lo]];
            }
        return;
    }
    for (uint32_t i = 0; i < pixels; ++i)
        for (uint16_t k = 0; k < count; ++k) {
            uint64_t raw = tf_raw_sample(row, base + uint64_t(i) * samples_per_pixel + k, f.bits, f.big_endian);
            out[i * count + k] = table ? g_values.of[raw] : tf_form_value(raw, f);
        }
}

// A piece that could not be decoded: its pixels index 0 once the picture is converted.
struct cut_piece {
    uint32_t x, y, w, h;
};

void write_cut_message(const char* why)
{
    char line[120];
    std::snprintf(line, sizeof line, "ERROR - Part Of The Image Could Not Be Decoded: %s\n\r", why);
    tf_message_preamble();
    qel_write_string_alt(line);
}

}  // namespace

void tf_ext_display(int16_t x0, int16_t y0)
{
    tf_picture_begin();
    if (tf_check_image() != 0)
        return;
    char refusal[96];
    if (tf_ext_refusal(refusal))
        return;
    const tf_ext_record& x = tf_ext;
    const tf_codec* codec = tf_codec_of(x.compression);
    const bool planar = x.planar == 2 && x.spp > 1;
    tf_piece piece{};
    piece.bits = x.bits;
    piece.samples = planar ? 1 : x.spp;
    piece.photometric = x.photometric;
    piece.fill_order = x.fill_order == 2 ? 2 : 1;
    piece.big_endian = TF_BYTE_ORDER == 1;
    piece.t4_options = x.t4;
    piece.t6_options = x.t6;
    piece.ycbcr_sub[0] = x.sub[0];
    piece.ycbcr_sub[1] = x.sub[1];
    std::vector<uint8_t> tables;
    if (x.tables_size && x.tables_at < x.file_size && x.tables_size <= x.file_size - x.tables_at) {
        tables.resize(x.tables_size);
        if (tf_ext_read_at(x.tables_at, tables.data(), tables.size())) {
            piece.tables = tables.data();
            piece.tables_size = x.tables_size;
        }
    }
    // Samples a decoded pixel holds: JPEG gives YCbCr as RGB.
    const uint16_t samples_out = codec->samples_out(piece);
    const uint16_t photometric = x.photometric == 6 && x.compression == 7 ? 2 : x.photometric;
    const bool subsampled = photometric == 6 && !planar && (x.sub[0] != 1 || x.sub[1] != 1);
    const uint16_t cs = tf_ext_colour_samples(photometric);
    const tf_sample_form sf{x.bits, x.sample_format, photometric != 0 && photometric != 1 && photometric != 3,
                            piece.big_endian};

    // The display form in the TF_ fields, as the faithful path would see its file.
    form_fields stored;
    const bool colour_form = cs > 1;
    const uint32_t ow = x.orientation >= 5 && x.orientation <= 8 ? x.length : x.width;
    const uint32_t ol = x.orientation >= 5 && x.orientation <= 8 ? x.width : x.length;
    const uint16_t form_bits = colour_form || !tf_keeps_depth(sf) ? 8 : x.bits;
    TF_ImageWidth = ow;
    TF_ImageLength = ol;
    TF_BitsPerSample[0] = TF_BitsPerSample[1] = TF_BitsPerSample[2] = form_bits;
    TF_SamplesPerPixel = colour_form ? 3 : 1;
    TF_PhotometricInterpretation = colour_form ? 2 : photometric;
    TF_ColorMapOffset = uint32_t(x.colormap_at);
    TF_ColorMapSize = uint32_t(x.colormap_count);
    tf_load_palette();
    const uint64_t row_size = tf_row_bytes();
    if (row_size == 0 || ol == 0)
        return;
    const uint32_t row_kept = uint32_t(std::min<uint64_t>(row_size, TF_ROW));
    const uint32_t skip = x0 < 0 ? uint32_t(-int32_t(x0)) : 0;
    const auto first_x = uint16_t(x0 < 0 ? 0 : x0);
    const uint32_t pixels = tf_row_pixels(row_kept);
    if (pixels <= skip)
        return;
    const auto x1 = uint16_t(first_x + pixels - skip - 1);

    g_values.make(sf);
    const bool as_stored = sf.format == 1 && sf.bits == 8;

    // The pieces: strips of the whole width, or tiles; planes one after another.
    const uint32_t pw = x.tiled ? x.tile_width : x.width;
    const uint32_t rps = x.rows_per_strip == 0 ? x.length : std::min(x.rows_per_strip, x.length);
    const uint32_t pl = x.tiled ? x.tile_length : rps;
    const uint32_t across = uint32_t((uint64_t(x.width) + pw - 1) / pw);
    const uint32_t down = uint32_t((uint64_t(x.length) + pl - 1) / pl);
    const uint64_t per_plane = uint64_t(across) * down;
    const uint16_t planes = planar ? x.spp : 1;
    static const bit_reversal REVERSE;
    tf_ycbcr ycbcr{};
    if (photometric == 6)
        tf_ycbcr_init(ycbcr, x.luma, x.ref_bw);
    // Sizes counted in 64 bits, so that a piece too large to hold is found as such on any host.
    auto row_bytes_of = [&]() -> uint64_t {
        return (uint64_t(piece.width) * samples_out * piece.bits + 7) / 8;
    };
    auto size_of_piece = [&]() -> uint64_t {
        if (subsampled) {
            const uint64_t blocks = ((uint64_t(piece.width) + x.sub[0] - 1) / x.sub[0]) *
                                    ((uint64_t(piece.rows) + x.sub[1] - 1) / x.sub[1]);
            return blocks * (uint64_t(x.sub[0]) * x.sub[1] + 2);
        }
        return row_bytes_of() * piece.rows;
    };
    // The stored bytes of a piece: where they lie in the file's buffer when they fit it and
    // need no reversal (no copy), else read into g_stored. nullptr when they cannot be read.
    auto stored_bytes = [&](uint64_t offset, uint64_t count) -> const uint8_t* {
        const bool reverse = piece.fill_order == 2 && !codec->own_fill_order;
        if (!reverse && count <= 0xFFFF && offset <= 0x7FFFFFFFu &&
            dos_lseek(TF_FILE_HANDLE, int32_t(offset), 0) != -1)
            if (const uint8_t* at = tf_row_in_place(uint32_t(count)))
                return at;
        g_stored.resize(size_t(count));
        if (!tf_ext_read_at(offset, g_stored.data(), count))
            return nullptr;
        if (reverse)
            for (uint8_t& b : g_stored)
                b = REVERSE.of[b];
        return g_stored.data();
    };
    // Piece `index` decoded, as piece describes it, into `data`: nullptr, or why not.
    auto decode = [&](uint64_t index, uint64_t size, const uint8_t*& data) -> const char* {
        const char* failure = nullptr;
        const auto out_size = size_t(size);
        if (size > MOST_BYTES) {
            failure = "too large to hold";
        } else {
            uint64_t count = index < x.counts.size() && x.counts_given ? x.counts[size_t(index)] : out_size;
            const uint64_t offset = x.offsets[size_t(index)];
            if (!x.counts_given && offset < x.file_size)
                count = std::min<uint64_t>(count, x.file_size - offset);
            if (x.compression == 1)
                count = std::min<uint64_t>(count, out_size);
            if (offset > x.file_size || count > x.file_size - offset) {
                failure = "data past the end of the file";
            } else if (count == 0) {
                failure = "no data";
            } else {
                const uint8_t* bytes = nullptr;
                try {
                    if ((x.compression != 1 || count < out_size) && g_decoded.size() < out_size)
                        g_decoded.resize(out_size);
                    bytes = stored_bytes(offset, count);
                    if (!bytes)
                        failure = "data past the end of the file";
                } catch (const std::bad_alloc&) {
                    failure = "too large to hold";
                }
                // Uncompressed rows whole in the stored bytes are used where they lie.
                data = bytes;
                if (!failure && (x.compression != 1 || count < out_size)) {
                    failure = codec->decode(piece, bytes, size_t(count), g_decoded.data(), out_size);
                    data = g_decoded.data();
                }
                if (!failure && codec->predicted && x.predictor != 1 &&
                    !tf_unpredict(piece, x.predictor, g_decoded.data(), out_size))
                    failure = "predictor";
            }
        }
        return failure;
    };
    std::vector<cut_piece> cuts;
    const char* first_failure = nullptr;
    // Display values of a part of a row: the whole of a drawn row, CHUNK pixels of a piece's.
    constexpr uint32_t CHUNK = TF_ROW;
    std::vector<uint8_t> values(size_t(CHUNK) * cs);

    // The colour samples of one pixel into RGB: CMYK, and YCbCr of one block per pixel.
    auto to_rgb = [&](const uint8_t* p, uint8_t* rgb) {
        if (photometric == 5) {
            const unsigned k = 255u - p[3];
            rgb[0] = uint8_t(k * (255u - p[0]) / 255);
            rgb[1] = uint8_t(k * (255u - p[1]) / 255);
            rgb[2] = uint8_t(k * (255u - p[2]) / 255);
        } else if (photometric == 6) {
            tf_ycbcr_rgb(ycbcr, p[0], p[1], p[2], rgb);
        } else {
            std::memcpy(rgb, p, 3);
        }
    };
    static const uint8_t ZERO_ROW[TF_ROW] = {};
    uint8_t row[TF_ROW];
    int16_t line = y0;
    auto draw = [&](const uint8_t* indices) {
        qel_raster_line(first_x, x1, uint16_t(line), indices + skip);
        line = int16_t(line + 1);
    };
    // Whole rows of every sample, top to bottom, as strips of one plane bring them: drawn as
    // they are decoded, with no picture in between.
    if (!x.tiled && !planar && !subsampled && (x.orientation < 2 || x.orientation > 8)) {
        piece.width = pw;
        for (uint64_t k = 0; k < per_plane; ++k) {
            const uint32_t y = uint32_t(k) * pl;
            piece.rows = std::min(pl, x.length - y);
            const uint8_t* data = nullptr;
            const char* failure = k < x.offsets.size() ? decode(k, size_of_piece(), data) : "no offset for it";
            if (failure) {
                // Rows of index 0: the rest of the picture when the tables end here. Past
                // 65536 of them every line they land on is drawn; the others only count.
                if (!first_failure)
                    first_failure = failure;
                const uint64_t rows = k < x.offsets.size() ? piece.rows : x.length - y;
                for (uint64_t r = 0; r < std::min<uint64_t>(rows, 0x10000); ++r)
                    draw(ZERO_ROW);
                if (rows > 0x10000)
                    line = int16_t(uint16_t(line + (rows - 0x10000)));
                if (k >= x.offsets.size())
                    break;
                continue;
            }
            const auto row_bytes = size_t(row_bytes_of());
            for (uint32_t r = 0; r < piece.rows; ++r) {
                const uint8_t* src = data + r * row_bytes;
                if (cs == 1 && as_stored && samples_out == 1) {
                    draw(src);
                } else if (cs == 1) {
                    row_values(src, 0, pixels, samples_out, 1, sf, row);
                    draw(row);
                } else {
                    const uint8_t* v = src;
                    if (!as_stored || samples_out != 3) {
                        row_values(src, 0, pixels, samples_out, cs, sf, values.data());
                        v = values.data();
                    }
                    if (v != src || photometric != 2)
                        for (uint32_t i = 0; i < pixels; ++i)
                            to_rgb(v + size_t(i) * cs, row + 3 * i);
                    else
                        std::memcpy(row, src, size_t(pixels) * 3);
                    tf_sub_04(row, uint16_t(row_kept));
                    draw(row);
                }
            }
        }
        if (first_failure) {
            write_cut_message(first_failure);
            tf_picture_cut();
        }
        return;
    }

    picture pic{x.width, x.length, ow, ol, pixels, cs, turn_of(x.orientation, x.width, x.length), nullptr};
    const uint64_t picture_bytes = uint64_t(pixels) * ol * cs;
    if (picture_bytes > MOST_BYTES) {
        write_cut_message("too large to hold");
        tf_picture_cut();
        return;
    }
    try {
        g_picture.assign(size_t(picture_bytes), 0);
    } catch (const std::bad_alloc&) {
        write_cut_message("too large to hold");
        tf_picture_cut();
        return;
    }
    pic.at = g_picture.data();


    for (uint16_t plane = 0; plane < planes; ++plane) {
        if (planar && plane >= cs)
            break;  // extra samples (alpha) are dropped
        for (uint64_t k = 0; k < per_plane; ++k) {
            const uint64_t index = plane * per_plane + k;
            if (index >= x.offsets.size()) {
                // The pieces the tables do not list: the rest of this row of tiles, and every
                // row of pieces below it.
                if (!first_failure)
                    first_failure = "no offset for it";
                const uint32_t y = uint32_t(k / across) * pl, from = uint32_t(k % across) * pw;
                cuts.push_back({from, y, x.width - from, std::min(pl, x.length - y)});
                if (uint64_t(y) + pl < x.length)
                    cuts.push_back({0, y + pl, x.width, x.length - y - pl});
                break;
            }
            const uint32_t px0 = x.tiled ? uint32_t(k % across) * pw : 0;
            const uint32_t py0 = uint32_t(k / across) * pl;
            piece.width = pw;
            piece.rows = x.tiled ? pl : std::min(pl, x.length - py0);
            const uint32_t shown_w = std::min(pw, x.width - px0), shown_h = std::min(piece.rows, x.length - py0);
            const uint8_t* data = nullptr;
            const char* failure = decode(index, size_of_piece(), data);
            if (failure) {
                if (!first_failure)
                    first_failure = failure;
                cuts.push_back({px0, py0, shown_w, shown_h});
                continue;
            }
            if (subsampled) {
                const uint16_t h = x.sub[0], v = x.sub[1];
                const uint32_t block_cols = (piece.width + h - 1) / h;
                const size_t block_size = size_t(h) * v + 2;
                uint8_t rgb[3];
                for (uint32_t by = 0; by * v < piece.rows; ++by)
                    for (uint32_t bx = 0; bx < block_cols; ++bx) {
                        const uint8_t* b = data + (size_t(by) * block_cols + bx) * block_size;
                        const uint8_t cb = b[h * v], cr = b[h * v + 1];
                        for (uint16_t j = 0; j < v; ++j)
                            for (uint16_t i = 0; i < h; ++i) {
                                const uint32_t sx = bx * h + i, sy = by * v + j;
                                if (sx >= shown_w || sy >= shown_h)
                                    continue;
                                tf_ycbcr_rgb(ycbcr, b[j * h + i], cb, cr, rgb);
                                pic.place(rgb, 3, px0 + sx, py0 + sy, 1, 0, 3);
                            }
                    }
                continue;
            }
            const auto row_bytes = size_t(row_bytes_of());
            const uint16_t count = planar ? 1 : cs;
            const uint16_t per_pixel = planar ? 1 : samples_out;
            if (as_stored) {
                // 8-bit unsigned samples are their own display values.
                for (uint32_t r = 0; r < shown_h; ++r)
                    pic.place(data + r * row_bytes, per_pixel, px0, py0 + r, shown_w, planar ? plane : 0, count);
                continue;
            }
            for (uint32_t r = 0; r < shown_h; ++r)
                for (uint32_t from = 0; from < shown_w; from += CHUNK) {
                    const uint32_t n = std::min(CHUNK, shown_w - from);
                    row_values(data + r * row_bytes, from, n, per_pixel, count, sf, values.data());
                    pic.place(values.data(), count, px0 + from, py0 + r, n, planar ? plane : 0, count);
                }
        }
    }

    // Colour samples into RGB in place.
    if (photometric == 5 || (photometric == 6 && !subsampled)) {
        uint8_t* p = pic.at;
        for (uint64_t n = uint64_t(pixels) * ol; n; --n, p += cs) {
            uint8_t rgb[3];
            to_rgb(p, rgb);
            std::memcpy(p, rgb, 3);
        }
    }
    // Pieces that could not be decoded: index 0, whatever the conversion made of them.
    static const uint8_t ZERO[4] = {};
    for (const cut_piece& c : cuts)
        for (uint32_t r = 0; r < c.h; ++r)
            pic.place(ZERO, 0, c.x, c.y + r, c.w, 0, cs);

    // Each row in the form the faithful display reads, converted and drawn as it draws it.
    // Rows before the last 65536 land on lines that later rows draw again.
    const size_t stride = size_t(pixels) * cs;
    const uint32_t first_row = ol > 0x10000 ? ol - 0x10000 : 0;
    line = int16_t(uint16_t(line + first_row));
    for (uint32_t r = first_row; r < ol; ++r) {
        const uint8_t* src = pic.at + r * stride;
        if (cs == 1) {
            draw(src);
            continue;
        }
        if (cs == 3) {
            std::memcpy(row, src, size_t(pixels) * 3);
        } else {
            for (uint32_t i = 0; i < pixels; ++i)
                std::memcpy(row + 3 * i, src + size_t(i) * cs, 3);
        }
        tf_sub_04(row, uint16_t(row_kept));
        draw(row);
    }
    if (first_failure) {
        write_cut_message(first_failure);
        tf_picture_cut();
    }
}
