// The extended mode's conversions written out plainly, pixel by pixel: an image as libtiff
// decodes it, turned into a file the faithful reader draws (grey or palette of 1 to 8 bits,
// or RGB 8-8-8; one strip, chunky, uncompressed, the Orientation applied). The tests show
// that file in the faithful mode and the original in the extended one, and compare.
#pragma once
#include "kit/tiff_builder.h"

#include <cstdint>
#include <vector>

struct decoded_image {
    uint32_t width = 0, length = 0;
    uint16_t spp = 1, bits = 8, format = 1, photometric = 1, orientation = 1;
    bool big_endian = false;     // order of the bytes of samples of 16, 24, 32 and 64 bits
    std::vector<uint8_t> rows;   // every sample of every pixel, rows padded to a byte;
                                 // other sizes packed most significant bit first
    std::vector<uint16_t> colormap;  // palette: red, green, blue, 2^bits each
};

// The faithful form of the image; throws std::invalid_argument for what has none.
tiff_builder faithful_form(const decoded_image& img);
