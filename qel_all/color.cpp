// DAC colour registers through the VGA BIOS (1010h, 1012h, 1015h, 1017h), and the
// library's framed banner. Indexes, counts and components go to the BIOS unchecked.
#include "qel_all/qel_all.h"

#include "bios/bios.h"
#include "host/host.h"

#include <cstring>

// The BIOS returns red in DH, green in CH and blue in CL; the write call passes them in the same
// places.
void qel_read_color_register(uint16_t index, uint8_t* red, uint8_t* green, uint8_t* blue)
{
    host_power_on();
    bios_regs r;
    r.ax = 0x1015;
    r.bx = index;
    int10(r);
    *red = reg_hi(r.dx);
    *green = reg_hi(r.cx);
    *blue = reg_lo(r.cx);
}

void qel_write_color_register(uint16_t index, uint16_t red, uint16_t green, uint16_t blue)
{
    host_power_on();
    bios_regs r;
    r.ax = 0x1010;
    r.bx = index;
    r.dx = reg_pair(uint8_t(red), 0);
    r.cx = reg_pair(uint8_t(green), uint8_t(blue));
    int10(r);
}

// The table holds three bytes a register, red, green, blue, so 16 registers need 48 bytes from the
// caller.
void qel_read_color_block(uint16_t first, uint16_t count, uint8_t* table)
{
    host_power_on();
    bios_regs r;
    r.ax = 0x1017;
    r.bx = first;
    r.cx = count;
    r.es = table;
    int10(r);
}

void qel_write_color_block(uint16_t first, uint16_t count, const uint8_t* table)
{
    host_power_on();
    bios_regs r;
    r.ax = 0x1012;
    r.bx = first;
    r.cx = count;
    // The cast only satisfies the type of es; function 1012h reads the table.
    r.es = const_cast<uint8_t*>(table);
    int10(r);
}

namespace {

constexpr int FRAME_INSIDE = 74;

// "|" + text centred in 74 columns + "|" + LF CR.
void write_framed(const char* text)
{
    // 79 bytes: two bars, the inside, LF, CR and the closing zero.
    char line[FRAME_INSIDE + 5];
    size_t n = std::strlen(text);
    // Longer text is cut, which keeps the copy below inside the line.
    if (n > FRAME_INSIDE)
        n = FRAME_INSIDE;
    // An odd space goes to the right: 37 characters get 18 before and 19 after.
    const size_t left = (FRAME_INSIDE - n) / 2;
    line[0] = '|';
    std::memset(line + 1, ' ', FRAME_INSIDE);
    std::memcpy(line + 1 + left, text, n);
    // Four bytes, so that the literal's closing zero is copied too and ends the string.
    std::memcpy(line + 1 + FRAME_INSIDE, "|\n\r", 4);
    qel_write_string_alt(line);
}

void write_border()
{
    char line[FRAME_INSIDE + 5];
    line[0] = '|';
    std::memset(line + 1, '-', FRAME_INSIDE);
    std::memcpy(line + 1 + FRAME_INSIDE, "|\n\r", 4);
    qel_write_string_alt(line);
}

// Nine notice lines in four groups; an empty string separates the groups.
constexpr const char* notice[12] = {
    "QELTON Graphics Library, Version 1.1b",
    "SVGA graphics for the PERIDOT TIFF tools",
    "256-colour VESA modes through the VESA BIOS Extensions",
    "",
    "Mode setup, pixels, raster lines, lines and rectangles,",
    "drawn into video memory through a bank window",
    "",
    "Text through the video BIOS,",
    "colours through the DAC colour registers",
    "",
    "Part of the PERIDOT / QELTON imaging system,",
    "for showing TIFF images on a 256-colour screen",
};

}  // namespace

// The text colour and cursor mode set here are not put back afterwards. The empty strings of the
// notice come out as blank lines within the frame.
void qel_about()
{
    qel_set_text_color(10);
    qel_set_text_cursor_mode(1);
    qel_write_string_alt("\n\r");
    write_border();
    for (const char* line : notice)
        write_framed(line);
    write_border();
    qel_write_string_alt("\n\r");
}
