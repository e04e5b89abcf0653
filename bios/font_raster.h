// The PC ROM fonts rasterised with FreeType, for the font generator at build time: nothing
// of this is linked into the libraries.
#pragma once
#include "bios/video.h"

#include <string>

// The cell heights of the three fonts, in the order of font_tables.
inline constexpr uint8_t font_heights[3] = {8, 14, 16};

// One pixel font at its native size into face, code page 437 mapped through cp437_unicode;
// false, with the reason in error, when the file does not load or a byte has no glyph.
bool font_rasterise(const char* path, uint8_t height, font_face& face, std::string& error);
