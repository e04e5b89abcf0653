// State of the virtual adapter shared by the BIOS services (not part of the bios API).
#pragma once
#include "bios/bios.h"

#include <cstdint>

constexpr int TEXT_PAGES = 8;
constexpr int TEXT_COLS = 80;
constexpr int TEXT_ROWS = 25;

struct video_state {
    uint16_t mode = 3;  // current BIOS or VBE mode number
    uint8_t cursor_row[TEXT_PAGES] = {};
    uint8_t cursor_col[TEXT_PAGES] = {};
    uint16_t text[TEXT_PAGES][TEXT_ROWS][TEXT_COLS] = {};  // char | attribute << 8
};

extern video_state g_video;

// Text services (text.cpp).
void text_reset();
void text_set_cursor(bios_regs& r);    // 02h
void text_get_cursor(bios_regs& r);    // 03h
void text_write_char(bios_regs& r);    // 09h
void text_write_string(bios_regs& r);  // 13h
