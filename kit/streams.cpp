/*
 * Builds compressed streams in memory from sample bytes and pictures. LZW goes in two steps:
 * lzw_codes chooses the codes and lzw_pack turns a list of codes into bits, so a caller can alter
 * the list in between. The byte coders for Deflate, ZSTD and LZMA reserve the library's worst case
 * and cut the buffer to the length written, while JPEG and WebP copy out of a buffer the library
 * allocated and then free it. The functions share no state.
 */
#include "kit/streams.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>
#include <jpeglib.h>
#include <libdeflate.h>
#include <lzma.h>
#include <webp/encode.h>
#include <zstd.h>

std::vector<uint8_t> lzw_pack(const std::vector<unsigned>& codes, bool old_order)
{
    // acc holds the bits not yet written. The old order adds codes above them and takes bytes from
    // the low end; the other order adds codes below them and takes bytes from the top, where bits
    // already written stay in acc until the cast to a byte drops them.
    std::vector<uint8_t> out;
    uint64_t acc = 0;
    unsigned held = 0, bits = 9, next = 258;
    bool first = true;
    for (unsigned code : codes) {
        if (old_order)
            acc |= uint64_t(code) << held;
        else
            acc = acc << bits | code;
        held += bits;
        for (; held >= 8; held -= 8) {
            out.push_back(uint8_t(old_order ? acc : acc >> (held - 8)));
            if (old_order)
                acc >>= 8;
        }
        if (code == 256) {
            bits = 9, next = 258, first = true;
        } else if (code != 257 && !std::exchange(first, false)) {
            // The first code after a clear adds no table entry, as a decoder has no earlier string
            // to extend. Each later one moves next on by one, and the width grows at 511 in the
            // newer order, at 512 in the old: after a clear, 254 codes of 9 bits go out in the
            // newer order and 255 in the old before the first of 10. The width stops at 12.
            if (++next >= (1u << bits) - (old_order ? 0 : 1) && bits < 12)
                ++bits;
        }
    }
    // Zero bits fill the last byte: above the held bits in the old order, below them in the other,
    // where 3 held bits move up by 5.
    if (held)
        out.push_back(uint8_t(old_order ? acc : acc << (8 - held)));
    return out;
}

// w is the code of the longest string matched so far, and the table maps a code and the byte after
// it to the code of the longer string. Single bytes are their own codes and have no entry. Empty
// data gives just the clear and, if asked for, the end code.
std::vector<unsigned> lzw_codes(const std::vector<uint8_t>& data, long clear_after, bool end)
{
    std::vector<unsigned> codes{256};
    std::map<std::pair<unsigned, uint8_t>, unsigned> table;
    unsigned next = 258;
    long since_clear = 0;
    unsigned w = data.empty() ? 0 : data[0];
    // Runs one step past the last byte, so that the string still being matched is sent too.
    for (size_t i = 1; i <= data.size(); ++i) {
        if (i < data.size()) {
            auto found = table.find({w, data[i]});
            if (found != table.end()) {
                w = found->second;
                continue;
            }
        }
        codes.push_back(w);
        ++since_clear;
        if (i == data.size())
            break;
        // Codes have at most 12 bits, so no entry is made from 4096 on; without clears the coding
        // goes on with the table as it stands.
        if (next < 4096)
            table[{w, data[i]}] = next++;
        // With clear_after 0 the clear comes after 3836 codes, when next has gone from 258 to
        // 4094.
        const bool full = clear_after == 0 && next >= 4094;
        if (full || (clear_after > 0 && since_clear == clear_after)) {
            codes.push_back(256);
            table.clear();
            next = 258;
            since_clear = 0;
        }
        w = data[i];
    }
    if (end)
        codes.push_back(257);
    return codes;
}

std::vector<uint8_t> packbits(const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i < data.size();) {
        size_t run = 1;
        while (i + run < data.size() && run < 128 && data[i + run] == data[i])
            ++run;
        if (run > 1) {
            // A run of 3 gets the header -2, stored as 254, and the longest, 128, gets 129; the
            // header 128, which PackBits keeps as a no-op, does not arise.
            out.push_back(uint8_t(1 - int(run)));
            out.push_back(data[i]);
            i += run;
            continue;
        }
        // Literals stop before a byte that equals its successor, leaving that pair to start a run:
        // 1 2 3 3 becomes 1, 1, 2 and then 255, 3.
        size_t n = 0;
        while (i + n < data.size() && n < 128 && (i + n + 1 >= data.size() || data[i + n + 1] != data[i + n]))
            ++n;
        n = std::max<size_t>(n, 1);
        out.push_back(uint8_t(n - 1));
        out.insert(out.end(), data.begin() + long(i), data.begin() + long(i + n));
        i += n;
    }
    return out;
}

std::vector<uint8_t> deflated(const std::vector<uint8_t>& data)
{
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    std::vector<uint8_t> out(libdeflate_zlib_compress_bound(c, data.size()));
    out.resize(libdeflate_zlib_compress(c, data.data(), data.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

std::vector<uint8_t> zstd_frame(const std::vector<uint8_t>& data, bool checksum)
{
    ZSTD_CCtx* c = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, checksum ? 1 : 0);
    std::vector<uint8_t> out(ZSTD_compressBound(data.size()));
    out.resize(ZSTD_compress2(c, out.data(), out.size(), data.data(), data.size()));
    ZSTD_freeCCtx(c);
    return out;
}

std::vector<uint8_t> xz(const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> out(lzma_stream_buffer_bound(data.size()));
    // The encoder takes n as the position to write at and leaves it at the end of the stream.
    size_t n = 0;
    lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, data.data(), data.size(), out.data(), &n, out.size());
    out.resize(n);
    return out;
}

std::vector<uint8_t> jpeg_stream(const picture& pic, uint32_t first_row, const jpeg_spec& s,
                                 std::vector<uint8_t>* tables)
{
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    // The standard handler ends the process on a fatal error, so the calls below have no status to
    // test.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    c.image_width = s.width;
    c.image_height = s.height;
    c.input_components = s.components;
    c.in_color_space = s.components == 1 ? JCS_GRAYSCALE : s.components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, J_COLOR_SPACE(s.colour));
    jpeg_set_quality(&c, s.quality, TRUE);
    // Must follow jpeg_set_colorspace, which sets the sampling factors itself. For YCbCr it leaves
    // chroma at 1 x 1, so luma of 2 x 2 halves the chroma both ways.
    c.comp_info[0].h_samp_factor = s.luma[0];
    c.comp_info[0].v_samp_factor = s.luma[1];
    c.optimize_coding = s.optimized;
    if (s.progressive)
        jpeg_simple_progression(&c);
    std::vector<jpeg_scan_info> scans;
    if (s.scan_per_coefficient) {
        // One scan carries the DC of all components together; AC scans of a progressive stream may
        // hold one component only. Three components make 1 + 3 * 63 = 190 scans. The vector must
        // live until compression is finished, as c keeps a pointer into it.
        jpeg_scan_info dc{};
        dc.comps_in_scan = s.components;
        for (int k = 0; k < s.components; ++k)
            dc.component_index[k] = k;
        scans.push_back(dc);
        for (int k = 0; k < s.components; ++k)
            for (int at = 1; at < 64; ++at) {
                jpeg_scan_info ac{};
                ac.comps_in_scan = 1;
                ac.component_index[0] = k;
                ac.Ss = ac.Se = at;
                scans.push_back(ac);
            }
        c.scan_info = scans.data();
        c.num_scans = int(scans.size());
    }
    if (tables) {
        jpeg_mem_dest(&c, &mem, &size);
        jpeg_write_tables(&c);
        tables->assign(mem, mem + size);
        std::free(mem);
        // A buffer that is not null would be reused by jpeg_mem_dest, and this one has just been
        // freed.
        mem = nullptr;
        size = 0;
    }
    jpeg_mem_dest(&c, &mem, &size);
    jpeg_start_compress(&c, !tables);
    std::vector<uint8_t> row(size_t(s.width) * s.components);
    const size_t pic_row = size_t(pic.width) * pic.samples;
    while (c.next_scanline < s.height) {
        // Past the picture the last row repeats: with 10 rows, first_row 8 and a height of 4, the
        // rows are 8, 9, 9, 9. Columns and samples are held to their last in the same way, so a
        // grey picture fills three components alike. Samples are read as whole bytes.
        const uint32_t y = std::min(first_row + c.next_scanline, pic.height - 1);
        for (uint32_t x = 0; x < s.width; ++x)
            for (int k = 0; k < s.components; ++k)
                row[size_t(x) * s.components + k] =
                    pic.data[y * pic_row + std::min(x, pic.width - 1) * pic.samples + std::min(k, pic.samples - 1)];
        JSAMPROW at = row.data();
        jpeg_write_scanlines(&c, &at, 1);
    }
    jpeg_finish_compress(&c);
    // mem and size are final only after jpeg_finish_compress, since the buffer may move as it
    // grows.
    std::vector<uint8_t> out(mem, mem + size);
    std::free(mem);
    jpeg_destroy_compress(&c);
    return out;
}

std::vector<uint8_t> webp_stream(const picture& pic, uint32_t width, uint32_t height, bool alpha, bool lossless)
{
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t k = 0; k < 4; ++k) {
                // Nothing is clamped here: width and height must lie within the picture, which
                // needs at least three samples of 8 bits.
                const size_t at = (size_t(y) * pic.width + x) * pic.samples;
                rgba[(size_t(y) * width + x) * 4 + k] = k < 3 ? pic.data[at + k] : pic.samples == 4 ? pic.data[at + 3] : 255;
            }
    uint8_t* out = nullptr;
    const int stride = int(width * 4);
    size_t size = 0;
    if (alpha)
        size = lossless ? WebPEncodeLosslessRGBA(rgba.data(), int(width), int(height), stride, &out)
                        : WebPEncodeRGBA(rgba.data(), int(width), int(height), stride, 75, &out);
    else {
        std::vector<uint8_t> rgb(size_t(width) * height * 3);
        for (size_t i = 0; i < size_t(width) * height; ++i)
            std::copy_n(&rgba[i * 4], 3, &rgb[i * 3]);
        size = lossless ? WebPEncodeLosslessRGB(rgb.data(), int(width), int(height), int(width * 3), &out)
                        : WebPEncodeRGB(rgb.data(), int(width), int(height), int(width * 3), 75, &out);
    }
    std::vector<uint8_t> blob(out, out + size);
    WebPFree(out);
    return blob;
}
