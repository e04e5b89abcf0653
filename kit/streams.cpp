#include "kit/streams.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <webp/encode.h>

std::vector<uint8_t> jpeg_stream(const picture& pic, uint32_t first_row, const jpeg_spec& s,
                                 std::vector<uint8_t>* tables)
{
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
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
    c.comp_info[0].h_samp_factor = s.luma[0];
    c.comp_info[0].v_samp_factor = s.luma[1];
    c.optimize_coding = s.optimized;
    if (s.progressive)
        jpeg_simple_progression(&c);
    std::vector<jpeg_scan_info> scans;
    if (s.scan_per_coefficient) {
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
        mem = nullptr;
        size = 0;
    }
    jpeg_mem_dest(&c, &mem, &size);
    jpeg_start_compress(&c, !tables);
    std::vector<uint8_t> row(size_t(s.width) * s.components);
    const size_t pic_row = size_t(pic.width) * pic.samples;
    while (c.next_scanline < s.height) {
        const uint32_t y = std::min(first_row + c.next_scanline, pic.height - 1);
        for (uint32_t x = 0; x < s.width; ++x)
            for (int k = 0; k < s.components; ++k)
                row[size_t(x) * s.components + k] =
                    pic.data[y * pic_row + std::min(x, pic.width - 1) * pic.samples + std::min(k, pic.samples - 1)];
        JSAMPROW at = row.data();
        jpeg_write_scanlines(&c, &at, 1);
    }
    jpeg_finish_compress(&c);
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
