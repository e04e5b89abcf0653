// The graphics screen as terminal output: what the terminal can show (pixels by kitty,
// iTerm2 or sixel graphics, or block symbols in its colours), where the picture goes on it,
// and the bytes that draw a frame there through libchafa. Part of the terminal module.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

enum class term_pixels { symbols, sixel, kitty, iterm };
enum class term_colours { truecolour, c256, c16, mono };

struct term_caps {
    term_pixels pixels = term_pixels::symbols;
    term_colours colours = term_colours::c256;
};

// The terminal's size: cells, and pixels when it reports them (0 when not).
struct term_size {
    unsigned cols = 80, rows = 24;
    unsigned width_px = 0, height_px = 0;
};

// Where a picture of the screen goes: a rectangle of cells, and for the pixel protocols the
// size of one cell in pixels.
struct term_place {
    unsigned col = 0, row = 0, cols = 0, rows = 0;
    unsigned cell_w = 0, cell_h = 0;
};

// One published screen: palette indices, row by row, and the DAC (6-bit components).
struct term_frame {
    unsigned width = 0, height = 0;
    const uint8_t* pixels = nullptr;
    const uint8_t (*dac)[3] = nullptr;
};

// The graphics protocol and colours of this terminal. graphics is QEL_TERMINAL_GRAPHICS
// (auto, kitty, iterm, sixel or symbols; null or empty is auto); envp the environment that
// names the terminal; da1 its reply to the primary device attributes query ("" if none).
// False, with a one-line reason in why, for an unknown graphics value.
bool term_choose(const char* graphics, char** envp, const std::string& da1, term_caps& caps,
                 std::string& why);

// The cells a width x height screen takes, centred, aspect kept. Pixel protocols keep the
// last row free, so that the cursor after the picture never scrolls it.
term_place term_fit(unsigned width, unsigned height, const term_size& size, const term_caps& caps);

// One cell of symbols: its character and its colours as the canvas mode gives them.
struct term_cell {
    uint32_t ch = 0;
    int32_t fg = -1, bg = -1;
    bool operator==(const term_cell&) const = default;
};

// What the terminal shows of the picture, as the frames before drew it, so that the next one
// at the same place sends only what changed (a typed key changes a cell or two).
struct term_sent {
    term_place place;
    term_pixels pixels = term_pixels::symbols;
    std::vector<term_cell> cells;   // symbols: each cell as sent, row by row
    unsigned width = 0, height = 0; // pixels: the picture scaled to its cells' pixels,
    std::vector<uint8_t> image;     // as palette indices,
    uint8_t palette[256][3] = {};   // and the colours they had
};

// The bytes that draw the frame at place, starting from any cursor position. With shown,
// what is on the terminal already is left as it is, and shown is updated.
std::string term_draw(const term_frame& frame, const term_place& place, const term_caps& caps,
                      term_sent* shown = nullptr);

const char* term_pixels_name(term_pixels p);
