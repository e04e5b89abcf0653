// Test support: reading the screen snapshots back.
#pragma once
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

struct png_picture {
    unsigned width = 0, height = 0;
    int colour_type = -1, depth = 0, palette_size = 0;
    png_color palette[256] = {};
    std::vector<uint8_t> pixels;

    uint8_t at(unsigned x, unsigned y) const { return pixels[size_t(y) * width + x]; }
};

// An 8-bit indexed PNG as its pixels and palette; false if it cannot be read.
bool read_png(const std::string& path, png_picture& pic);

// A PNG of any kind held in memory (an image sent to a terminal) as 8-bit RGB, three bytes a
// pixel; false if it cannot be read.
bool read_png_rgb(const std::string& bytes, unsigned& width, unsigned& height, std::vector<uint8_t>& rgb);

// The snapshots written into dir, 0001.png, 0002.png, ..., up to the first one missing.
std::vector<png_picture> read_snapshots(const std::string& dir);
