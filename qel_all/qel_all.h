// QELTON Graphics Library: text output through the video BIOS.
#pragma once
#include <cstdint>

// Text state.
extern uint8_t TEXT_COLOR;         // colour of qel_write_char and qel_write_string_alt
extern uint8_t TEXT_PAGE;          // BIOS display page of every text operation
extern uint8_t TEXT_CURSOR;        // BIOS string write mode: 1 moves the cursor past the string
extern uint16_t No_Text_Support;   // not 0: cursor and text operations do nothing

void qel_set_text_color(uint16_t colour);
void sub_08(uint16_t page);
void qel_set_text_cursor_mode(uint16_t mode);
void qel_set_text_cursor(uint16_t row, uint16_t col);
void qel_write_char(uint16_t row, uint16_t col, uint16_t ch);
void qel_write_string(uint16_t row, uint16_t col, uint16_t colour, const char* text);
void qel_write_string_alt(const char* text);
