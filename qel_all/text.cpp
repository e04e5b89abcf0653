// Text output through the video BIOS (02h cursor, 03h read cursor, 09h character,
// 13h string). Works in any mode, before qel_init too.
#include "qel_all/qel_all.h"

#include "bios/bios.h"
#include "host/host.h"

#include <cstring>

// Setters store colour, page and string mode here, and each BIOS call packs the current values
// into registers, so a change affects only later text. qel_write_string goes to given coordinates,
// while qel_write_string_alt asks the BIOS for the cursor and continues there.
uint8_t TEXT_COLOR;
uint8_t TEXT_PAGE;
uint8_t TEXT_CURSOR;
uint16_t No_Text_Support;

void qel_set_text_color(uint16_t colour)
{
    TEXT_COLOR = uint8_t(colour);
}

void sub_08(uint16_t page)
{
    TEXT_PAGE = uint8_t(page);
}

void qel_set_text_cursor_mode(uint16_t mode)
{
    TEXT_CURSOR = uint8_t(mode);
}

void qel_set_text_cursor(uint16_t row, uint16_t col)
{
    if (No_Text_Support)
        return;
    host_power_on();
    bios_regs r;
    r.ax = 0x0200;
    r.bx = reg_pair(TEXT_PAGE, 0);
    r.dx = reg_pair(uint8_t(row), uint8_t(col));
    int10(r);
}

void qel_write_char(uint16_t row, uint16_t col, uint16_t ch)
{
    if (No_Text_Support)
        return;
    // Function 09h takes no position and leaves the cursor unmoved, so the cursor is placed first.
    qel_set_text_cursor(row, col);
    bios_regs r;
    r.ax = reg_pair(0x09, uint8_t(ch));
    r.bx = reg_pair(TEXT_PAGE, TEXT_COLOR);
    r.cx = 1;
    int10(r);
}

namespace {

qel_text_tap g_tap = nullptr;
void* g_tap_ctx = nullptr;

void bios_string(uint8_t row, uint8_t col, uint8_t colour, const char* text, uint16_t len)
{
    host_power_on();
    bios_regs r;
    r.ax = reg_pair(0x13, TEXT_CURSOR);
    r.bx = reg_pair(TEXT_PAGE, colour);
    r.cx = len;
    r.dx = reg_pair(row, col);
    r.es = const_cast<char*>(text);
    int10(r);
}

}  // namespace

void qel_write_string(uint16_t row, uint16_t col, uint16_t colour, const char* text)
{
    // The length wraps at 16 bits: 65537 characters give 1.
    auto len = uint16_t(std::strlen(text));
    if (No_Text_Support)
        return;
    bios_string(uint8_t(row), uint8_t(col), uint8_t(colour), text, len);
}

void qel_set_text_tap(qel_text_tap tap, void* ctx)
{
    g_tap = tap;
    g_tap_ctx = ctx;
}

void qel_write_string_alt(const char* text)
{
    auto len = uint16_t(std::strlen(text));
    // Called before TEXT_COLOR and TEXT_PAGE are read, so a tap that changes them affects this
    // text.
    if (g_tap)
        g_tap(text, g_tap_ctx);
    if (No_Text_Support)
        return;
    host_power_on();
    bios_regs r;
    r.ax = 0x0300;
    r.bx = reg_pair(TEXT_PAGE, 0);
    int10(r);
    // DX 0x0510 means row 5, column 16. With TEXT_CURSOR 0 the cursor stays, so the next call
    // overwrites this text.
    bios_string(reg_hi(r.dx), reg_lo(r.dx), TEXT_COLOR, text, len);
}
