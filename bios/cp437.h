// Code page 437 glyphs: what each byte looks like on the PC's screen.
#pragma once
#include <cstdint>

// Unicode code point of the glyph the BIOS font draws for each byte.
extern const uint16_t cp437_unicode[256];

// The glyph of a byte as UTF-8; returns the number of bytes stored (1 to 3).
int cp437_utf8(uint8_t byte, char out[4]);
