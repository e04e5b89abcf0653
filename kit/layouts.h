// Files of every layout the extended mode reads, written by the TIFF builder: strips or
// tiles, chunky or planar, either byte order, classic or BigTIFF, any depth and sample
// format, with samples of a fixed pseudo-random pattern.
#pragma once
#include "kit/tiff_builder.h"

#include <cstdint>
#include <string>
#include <vector>

struct layout {
    uint32_t width = 37, length = 23;
    uint16_t bits = 8, spp = 1, photometric = 1;
    uint16_t format = 1;        // SampleFormat, written when not 1
    uint16_t planar = 1, fill = 1, orientation = 1;
    uint32_t rows_per_strip = 5;
    uint32_t tile = 0;          // tile width and length; 0: strips
    uint32_t tile_length = 0;   // when not the tile width
    bool big_endian = false, bigtiff = false;
    uint16_t extra = 0;         // ExtraSamples entries
    uint16_t sub[2] = {0, 0};   // YCbCrSubSampling, written when set
    uint16_t inkset = 0;        // written when set
    bool studio_ycbcr = false;  // YCbCrCoefficients of Rec. 709, ReferenceBlackWhite 16.5-235
    uint16_t compression = 1;   // written as is; the data stay uncompressed
};

tiff_builder layout_file(const layout& l);
