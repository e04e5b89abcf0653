// JPEG (Compression 7) through libjpeg. Each strip or tile is an abbreviated image stream;
// JPEGTables, when present, is a tables-only stream read just before it. YCbCr becomes RGB
// in libjpeg, as libtiff's RGB colour mode has it; every other colour comes out as stored.
#include "tifflb/codec/list.h"

#include <algorithm>
#include <iterator>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

namespace {

// libtiff's bound on the scans of a stream: each scan may pass over the whole piece.
constexpr int max_scans = 100;

struct decoder {
    jpeg_decompress_struct cinfo;  // first, so that libjpeg's pointer is the decoder's
    jpeg_error_mgr err;
    jpeg_source_mgr src;
    jpeg_progress_mgr progress;
    std::jmp_buf env;
    const char* why;
    bool reading_tables;
    bool made;
    // The standard Huffman tables that libjpeg gives a new decompressor for a stream that
    // defines none, put back before each piece so that no piece sees another's tables.
    JHUFF_TBL std_dc[2], std_ac[2];
};

decoder dec;

// libjpeg's errors and the warnings of lost data, each ending the piece with its reason.
struct message_reason {
    int code;
    const char* why;
};
constexpr message_reason reasons[] = {
    {JWRN_JPEG_EOF, "JPEG data cut short"},
    {JWRN_HIT_MARKER, "JPEG data damaged"},
    {JWRN_HUFF_BAD_CODE, "JPEG data damaged"},
    {JWRN_ARITH_BAD_CODE, "JPEG data damaged"},
    {JWRN_MUST_RESYNC, "JPEG data damaged"},
    {JERR_NO_QUANT_TABLE, "JPEG table missing"},
    {JERR_NO_HUFF_TABLE, "JPEG table missing"},
    {JERR_OUT_OF_MEMORY, "JPEG too large for memory"},
    {JERR_BAD_PRECISION, "JPEG precision not supported"},
};

[[noreturn]] void fail(const char* why)
{
    dec.why = dec.reading_tables ? "bad JPEGTables" : why;
    std::longjmp(dec.env, 1);
}

const char* reason_of(int code)
{
    for (const message_reason& r : reasons)
        if (r.code == code)
            return r.why;
    return nullptr;
}

void error_exit(j_common_ptr c)
{
    const char* why = reason_of(c->err->msg_code);
    if (c->err->msg_code == JERR_BAD_PRECISION && dec.cinfo.data_precision == 12)
        why = "12-bit JPEG not supported";
    fail(why ? why : "JPEG data damaged");
}

// Warnings that lose picture data end the piece; the rest (extra bytes between segments, an
// unknown JFIF revision) pass as libtiff lets them pass. Nothing is printed.
void emit_message(j_common_ptr c, int level)
{
    if (level < 0)
        if (const char* why = reason_of(c->err->msg_code))
            fail(why);
}

void output_message(j_common_ptr) {}

void init_source(j_decompress_ptr) {}
void term_source(j_decompress_ptr) {}

// The whole stream is in memory: asking for more means it ended too soon.
boolean fill_input_buffer(j_decompress_ptr)
{
    fail("JPEG data cut short");
}

void skip_input_data(j_decompress_ptr c, long n)
{
    if (n <= 0)
        return;
    if (size_t(n) > c->src->bytes_in_buffer)
        fail("JPEG data cut short");
    c->src->next_input_byte += n;
    c->src->bytes_in_buffer -= size_t(n);
}

void progress_monitor(j_common_ptr)
{
    if (dec.cinfo.input_scan_number >= max_scans)
        fail("JPEG has too many scans");
}

// The standard Huffman tables, as libjpeg's compressor sets them up by default.
void keep_standard_tables()
{
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    err.error_exit = error_exit;
    err.emit_message = emit_message;
    err.output_message = output_message;
    jpeg_create_compress(&c);
    c.in_color_space = JCS_RGB;
    c.input_components = 3;
    jpeg_set_defaults(&c);
    for (int i = 0; i < 2; ++i) {
        dec.std_dc[i] = *c.dc_huff_tbl_ptrs[i];
        dec.std_ac[i] = *c.ac_huff_tbl_ptrs[i];
    }
    jpeg_destroy_compress(&c);
}

void make_decoder()
{
    dec.cinfo.err = jpeg_std_error(&dec.err);
    dec.err.error_exit = error_exit;
    dec.err.emit_message = emit_message;
    dec.err.output_message = output_message;
    jpeg_create_decompress(&dec.cinfo);
    keep_standard_tables();
    for (int i = 0; i < 2; ++i) {
        dec.cinfo.dc_huff_tbl_ptrs[i] = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(&dec.cinfo));
        dec.cinfo.ac_huff_tbl_ptrs[i] = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(&dec.cinfo));
    }
    dec.src.init_source = init_source;
    dec.src.fill_input_buffer = fill_input_buffer;
    dec.src.skip_input_data = skip_input_data;
    dec.src.resync_to_restart = jpeg_resync_to_restart;
    dec.src.term_source = term_source;
    dec.cinfo.src = &dec.src;
    dec.progress.progress_monitor = progress_monitor;
    dec.cinfo.progress = &dec.progress;
    dec.made = true;
}

// The tables a new decompressor has: the standard Huffman ones in slots 0 and 1, and in
// every slot a piece or JPEGTables filled before, empty ones (which decode nothing and are
// caught).
void forget_tables()
{
    jpeg_decompress_struct& c = dec.cinfo;
    for (JQUANT_TBL* q : c.quant_tbl_ptrs)
        if (q)
            std::memset(q->quantval, 0, sizeof q->quantval);
    for (int i = 0; i < 2; ++i) {
        *c.dc_huff_tbl_ptrs[i] = dec.std_dc[i];
        *c.ac_huff_tbl_ptrs[i] = dec.std_ac[i];
    }
    for (int i = 2; i < NUM_HUFF_TBLS; ++i)
        for (JHUFF_TBL* t : {c.dc_huff_tbl_ptrs[i], c.ac_huff_tbl_ptrs[i]})
            if (t) {
                std::memset(t->bits, 0, sizeof t->bits);
                std::memset(t->huffval, 0, sizeof t->huffval);
            }
}

void source(const uint8_t* data, size_t size)
{
    dec.src.next_input_byte = data;
    dec.src.bytes_in_buffer = size;
}

// Whole YCbCr pixels only: a plane of YCbCr (PlanarConfiguration 2) comes out as stored, as
// libtiff gives it.
bool ycbcr_as_rgb(const tf_piece& p)
{
    return p.photometric == 6 && p.samples == 3;
}

// libtiff's rules for the stream's frame against the piece: no wider, and no taller except
// a strip that holds more rows than are left (its extra rows are not read); smaller passes,
// what it does not cover staying zero.
const char* check_frame(const tf_piece& p)
{
    const jpeg_decompress_struct& c = dec.cinfo;
    if (c.image_width > p.width || (c.image_height > p.rows && c.image_width != p.width))
        return "JPEG larger than its strip or tile";
    if (c.num_components != p.samples)
        return "JPEG components differ from the samples";
    // Chroma at full rate; luma as YCbCrSubSampling says, unless the field reads (2, 2),
    // which is also what an absent field reads as (libtiff then takes the stream's own).
    const bool ycbcr = ycbcr_as_rgb(p);
    const bool any_luma = ycbcr && p.ycbcr_sub[0] == 2 && p.ycbcr_sub[1] == 2;
    for (int i = 0; i < c.num_components; ++i) {
        const jpeg_component_info& k = c.comp_info[i];
        int h = i == 0 && ycbcr ? p.ycbcr_sub[0] : 1, v = i == 0 && ycbcr ? p.ycbcr_sub[1] : 1;
        if ((k.h_samp_factor != h || k.v_samp_factor != v) && !(i == 0 && any_luma))
            return "JPEG sampling differs from YCbCrSubSampling";
    }
    return nullptr;
}

// A quantisation table left empty by forget_tables was never defined for this piece.
bool tables_defined()
{
    for (int i = 0; i < dec.cinfo.num_components; ++i) {
        const JQUANT_TBL* q = dec.cinfo.comp_info[i].quant_table;
        if (q && std::all_of(std::begin(q->quantval), std::end(q->quantval), [](UINT16 v) { return v == 0; }))
            return false;
    }
    return true;
}

const char* decode_rows(const tf_piece& p, uint8_t* out, size_t out_size)
{
    jpeg_decompress_struct& c = dec.cinfo;
    const size_t row = tf_piece_row_bytes(p, p.samples);
    const uint32_t rows = uint32_t(std::min<uint64_t>(std::min(p.rows, c.image_height), out_size / row));
    if (c.image_width < p.width || c.image_height < p.rows)
        std::memset(out, 0, out_size);
    if (ycbcr_as_rgb(p)) {
        c.jpeg_color_space = JCS_YCbCr;
        c.out_color_space = JCS_RGB;
    } else {
        c.jpeg_color_space = JCS_UNKNOWN;
        c.out_color_space = JCS_UNKNOWN;
    }
    jpeg_start_decompress(&c);
    if (!tables_defined())
        return "JPEG table missing";
    // Several rows a call: libjpeg then upsamples straight into them.
    JSAMPROW at[16];
    while (c.output_scanline < rows) {
        const uint32_t n = std::min<uint32_t>(16, rows - c.output_scanline);
        for (uint32_t i = 0; i < n; ++i)
            at[i] = out + size_t(c.output_scanline + i) * row;
        if (jpeg_read_scanlines(&c, at, n) == 0)
            return "JPEG data cut short";
    }
    return nullptr;
}

// The piece's header and rows; libjpeg's errors come back here by longjmp.
const char* attempt(const tf_piece& p, const uint8_t* in, size_t in_size, uint8_t* out, size_t out_size)
{
    if (setjmp(dec.env)) {
        dec.reading_tables = false;
        return dec.why;
    }
    if (!dec.made)
        make_decoder();
    forget_tables();
    if (p.tables && p.tables_size) {
        dec.reading_tables = true;
        source(p.tables, p.tables_size);
        if (jpeg_read_header(&dec.cinfo, FALSE) != JPEG_HEADER_TABLES_ONLY)
            fail("bad JPEGTables");
        dec.reading_tables = false;
    }
    source(in, in_size);
    jpeg_read_header(&dec.cinfo, TRUE);
    if (const char* why = check_frame(p))
        return why;
    return decode_rows(p, out, out_size);
}

const char* decode(const tf_piece& p, const uint8_t* in, size_t in_size, uint8_t* out, size_t out_size)
{
    if (p.bits == 12)
        return "12-bit JPEG not supported";
    if (p.bits != 8)
        return "JPEG of other than 8 bits";
    if (!p.width || !p.rows)
        return "JPEG strip or tile of no size";
    if (out_size < tf_piece_row_bytes(p, p.samples) * p.rows)
        return "JPEG strip or tile larger than its buffer";
    const char* why = attempt(p, in, in_size, out, out_size);
    // Back to the state between streams: the tables kept, the piece's memory freed.
    if (dec.made)
        jpeg_abort_decompress(&dec.cinfo);
    return why;
}

uint16_t samples_out(const tf_piece& p)
{
    return ycbcr_as_rgb(p) ? 3 : p.samples;
}

}  // namespace

const tf_codec codec_jpeg = {7, "JPEG", false, false, samples_out, decode};
