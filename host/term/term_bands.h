// The pixel protocols' pictures, drawn here rather than by libchafa: the screen scaled to the
// pixels of its cells, compared cell by cell with what the terminal shows, and only the cells
// that changed sent again, as images of their own at their first cell. Part of the terminal
// module.
#pragma once
#include "host/term/term_draw.h"

#include <cstdint>
#include <string>

// The bytes that draw frame at place in sixels, kitty's or iTerm2's images. With shown, a
// picture at the same place sends only the cells that changed since shown, and shown is
// updated; the whole picture goes out for a new place, a palette change over most of it, or
// without shown.
std::string term_draw_pixels(const term_frame& frame, const term_place& place, term_pixels pixels,
                             term_sent* shown);

// The DAC's 256 colours, six bits a component, as eight.
void term_widen(const uint8_t (*dac)[3], uint8_t (*rgb)[3]);

// The cursor to the cell col, row (from 0, 0).
void term_cursor_to(std::string& out, unsigned col, unsigned row);

// Kitty's images: the whole picture is this id; each tile of a cell row and KITTY_TILE_COLS
// cells sent after it is an id of its own above it, replaced when that tile changes again.
constexpr uint32_t KITTY_PICTURE_ID = 0x5145000;
constexpr unsigned KITTY_TILE_COLS = 16;
