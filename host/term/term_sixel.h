// Sixels, the encoder of term_bands' pictures for terminals that take them. Part of the
// terminal module.
#pragma once
#include <cstdint>
#include <string>

// One rectangle of a picture of palette indices: its first pixel and the distance between rows.
struct term_rect {
    const uint8_t* first;
    unsigned stride, width, height;
};

// r as a sixel image onto out, its colours rgb[index]: pixel aspect 1:1, unpainted pixels left
// as they are (a band leaves the rest alone), each register defined once as its colour in percent.
void term_sixel(std::string& out, const term_rect& r, const uint8_t (*rgb)[3]);
