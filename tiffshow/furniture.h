// The viewer's fixed screen and the picture's information panel.
#pragma once
#include <cstdint>

void load_spectrum_palette();                 // palette entries 32 to 255
void draw_color_bar(int16_t x, int16_t y);    // all 256 entries, top-left at (x, y)
void draw_color_legend(int16_t x, int16_t y); // the nine prime colours, first label at (x, y)
void draw_title(int16_t rows);                // the title band, rows text rows high
void draw_image_info();                       // width, length and colour model
