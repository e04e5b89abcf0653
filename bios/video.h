// State of the virtual adapter shared by the BIOS services (not part of the bios API).
#pragma once
#include "bios/adapter.h"
#include "bios/bios.h"
#include "bios/hooks.h"

#include <cstdint>

constexpr int TEXT_PAGES = 8;
constexpr int TEXT_COLS = 80;
constexpr int TEXT_ROWS = 25;

constexpr uint32_t REAL_SIZE = 1u << 20;   // conventional memory and the ROM area
constexpr uint32_t VRAM_MAX = 4u << 20;    // the most video memory a profile can have
constexpr uint32_t SINK_SIZE = 64u << 10;  // one window of scratch past the end of memory

struct video_state {
    uint16_t mode = 3;                // current BIOS or VBE mode number
    const vbe_mode* shown = nullptr;  // its description
    uint8_t cursor_row[TEXT_PAGES] = {};
    uint8_t cursor_col[TEXT_PAGES] = {};
    uint16_t text[TEXT_PAGES][TEXT_ROWS][TEXT_COLS] = {};  // char | attribute << 8
    uint16_t start_x = 0, start_y = 0;  // display start (4F07h)
    uint8_t dac[256][3] = {};
    uint16_t last_colour = 0;          // page and colour (BX) of the last string output
};

extern video_state g_video;  // video.cpp
extern bios_hooks g_hooks;   // hooks.cpp: the host's, all null until it gives them
extern adapter_profile g_adapter;  // the card, as selected
extern uint8_t g_real[REAL_SIZE];
extern uint8_t g_vram[VRAM_MAX + SINK_SIZE];  // the sink follows the memory in use (g_windows.size)

inline bool graphics_mode()
{
    return g_video.shown && g_video.shown->memory_model != 0;
}

// Power-on of the card as g_adapter describes it: mode 3, memory cleared (int10.cpp).
void machine_power_on();

// The ROM area: OEM string, mode list, window routine (memory.cpp); zeroed: the space is
// known to hold nothing yet.
void real_reset(bool zeroed);

// Modes (vbe.cpp).
const vbe_mode* mode_find(uint16_t number, bool vbe_only);
void mode_set(const vbe_mode& m, bool clear);
void vbe_controller_info(bios_regs& r);  // 4F00h
void vbe_mode_info(bios_regs& r);        // 4F01h
void vbe_set_mode(bios_regs& r);         // 4F02h
void vbe_get_mode(bios_regs& r);         // 4F03h
void vbe_save_restore(bios_regs& r);     // 4F04h
void vbe_display_start(bios_regs& r);    // 4F07h
void vbe_unknown(bios_regs& r);          // any other AL

// DAC (dac.cpp).
void dac_reset();
void dac_set_register(bios_regs& r);  // 1010h
void dac_set_block(bios_regs& r);     // 1012h
void dac_get_register(bios_regs& r);  // 1015h
void dac_get_block(bios_regs& r);     // 1017h

// Text services (text.cpp).
void text_reset();
void text_set_cursor(bios_regs& r);    // 02h
void text_get_cursor(bios_regs& r);    // 03h
void text_write_char(bios_regs& r);    // 09h
void text_write_string(bios_regs& r);  // 13h

// Text cells of graphics modes, drawn into video memory (gtext.cpp).
struct text_grid {
    unsigned rows, cols;
};
text_grid gtext_grid();
void gtext_put(unsigned row, unsigned col, uint8_t ch, uint8_t colour);
void gtext_scroll();

// The BIOS font (font.cpp): rows of 8 pixels, bit 7 leftmost, for a cell 8, 14 or 16 high.
struct font_face {
    uint8_t height;
    uint8_t glyph[256][16];
};
const font_face& font_for(uint8_t cell_h);
// CGA 8 x 8, EGA 8 x 14, VGA 8 x 16: made from fonts-pc at build time (bios/font_gen.cpp).
extern const font_face font_tables[3];
