/*
 * Decodes PNG data through libpng: a file on disk keeps its palette indices, while an image in
 * memory is converted to RGB. Both readers set their setjmp return point before the first read,
 * because libpng reports an error by jumping back there, where its structs are freed and false is
 * returned. Snapshots are gathered by calling the file reader on rising numbers until it fails.
 */
#include "tests/png_read.h"

#include <cstdio>
#include <cstring>

bool read_png(const std::string& path, png_picture& pic)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Entered a second time, with a nonzero value, when a later libpng call fails; pic may then be
    // partly filled.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    pic.width = png_get_image_width(png, info);
    pic.height = png_get_image_height(png, info);
    pic.colour_type = png_get_color_type(png, info);
    pic.depth = png_get_bit_depth(png, info);
    if (pic.colour_type != PNG_COLOR_TYPE_PALETTE || pic.depth != 8) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return false;  // one byte a pixel or nothing
    }
    png_colorp palette = nullptr;
    // The palette pointer refers to memory libpng owns, so the entries are copied out before the
    // structs are destroyed.
    if (png_get_PLTE(png, info, &palette, &pic.palette_size))
        std::memcpy(pic.palette, palette, sizeof(png_color) * size_t(pic.palette_size));
    pic.pixels.resize(size_t(pic.width) * pic.height);
    for (unsigned y = 0; y < pic.height; ++y)
        png_read_row(png, pic.pixels.data() + size_t(y) * pic.width, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return true;
}

namespace {

struct png_bytes {
    const std::string* s;
    size_t at = 0;
};

// libpng expects exactly n bytes, so a short source must not return normally: with at = 8 in a
// 10-byte string, a request for 4 ends in png_error, which jumps to the caller's setjmp.
void read_bytes(png_structp png, png_bytep out, size_t n)
{
    auto* b = static_cast<png_bytes*>(png_get_io_ptr(png));
    if (b->at + n > b->s->size())
        png_error(png, "short");
    std::memcpy(out, b->s->data() + b->at, n);
    b->at += n;
}

}  // namespace

bool read_png_rgb(const std::string& bytes, unsigned& width, unsigned& height, std::vector<uint8_t>& rgb)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_bytes from{&bytes};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &from, read_bytes);
    png_read_info(png, info);
    png_set_expand(png);  // palettes and fewer bits than 8
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    // The conversions must be requested before this call, which recalculates the row size they
    // lead to; a 16-bit RGBA pixel goes from 8 bytes to 3.
    png_read_update_info(png, info);
    width = png_get_image_width(png, info);
    height = png_get_image_height(png, info);
    // Rows are written width * 3 bytes apart, so any other row size would not match the buffer.
    if (png_get_rowbytes(png, info) != size_t(width) * 3)
        png_error(png, "not RGB");
    rgb.resize(size_t(width) * height * 3);
    for (unsigned y = 0; y < height; ++y)
        png_read_row(png, rgb.data() + size_t(y) * width * 3, nullptr);
    // Reads on to the end of the image, so data cut off after the last row also gives false.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

std::vector<png_picture> read_snapshots(const std::string& dir)
{
    std::vector<png_picture> shots;
    for (int i = 1;; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/%04d.png", i);
        png_picture pic;
        // A file that exists but is damaged or not 8-bit indexed ends the list just as a missing
        // one does.
        if (!read_png(dir + name, pic))
            return shots;
        shots.push_back(std::move(pic));
    }
}
