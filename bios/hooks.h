// The machine and what runs it: the hooks the host gives the machine, the only calls the
// machine makes out of itself, and the view of the screen, the only way the host reads the
// machine's state. A hook left null does nothing, so the machine runs alone (a test draws
// with no host at all).
#pragma once
#include <cstdint>

struct bios_hooks {
    // After every mode set, the new mode already in the view: the host shows it, or arms
    // its snapshot.
    void (*mode_set)() = nullptr;
    // Drawing goes on: after each call the dispatcher answers while the host watches drawing
    // (bios_watch_drawing). Never on the inline window answer, which drawing takes per row.
    void (*drawing)() = nullptr;
    // Text of mode 3 on its stream (bios_set_text_output): a colour is now active there (on),
    // or the terminal's own colours are back (off), so that an ending can reset them.
    void (*text_colour)(bool on) = nullptr;
};

// The host's hooks, in place of any given before.
void bios_set_hooks(const bios_hooks& hooks);

// The host takes frames while drawing goes on: every window set then goes through the
// dispatcher, which calls the drawing hook.
void bios_watch_drawing(bool on);

// The screen as the host sees it, read between the machine's calls.
struct bios_screen {
    uint16_t mode;            // BIOS or VBE mode number
    bool graphics;            // false in text mode: no picture
    uint32_t width, height;   // pixels of the picture; 0 in text mode
    const uint8_t (*dac)[3];  // the 256 colour registers, 6 bits a component
    uint16_t last_colour;     // page and colour (BX) of the last string output
};
bios_screen bios_screen_view();

// One row of the visible picture of the current graphics mode (from the display start,
// 4F07h), width bytes; bytes past the end of memory come out as colour 0 through scratch.
const uint8_t* bios_visible_row(uint32_t y, uint8_t* scratch);

// The BIOS font for a cell cell_h pixels high (8, 14 or 16): 16 rows of 8 pixels a glyph,
// bit 7 leftmost, for a host that draws the text screen itself (the page).
const uint8_t (*bios_font_glyphs(uint8_t cell_h))[16];
