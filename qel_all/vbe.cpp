// Thin wrappers over the VBE functions 4F00h to 4F07h: one int 10h call each, returning
// the status byte AH. None keeps state or checks its arguments.
#include "qel_all/qel_all.h"

#include "bios/bios.h"
#include "host/host.h"
#include "qel_all/window.h"

namespace {

int16_t vbe(bios_regs& r)
{
    host_power_on();
    int10(r);
    return reg_hi(r.ax);
}

bios_regs call(uint16_t ax)
{
    bios_regs r;
    r.ax = ax;
    return r;
}

}  // namespace

int16_t qel_set_svga_mode(uint16_t mode)
{
    bios_regs r = call(0x4F02);
    r.bx = mode;
    return vbe(r);
}

int16_t qel_get_svga_mode(uint16_t* mode)
{
    bios_regs r = call(0x4F03);
    int16_t status = vbe(r);
    *mode = r.bx;
    return status;
}

int16_t sub_01(uint8_t* block)
{
    bios_regs r = call(0x4F00);
    r.es = block;
    return vbe(r);
}

int16_t sub_02(uint16_t mode, uint8_t* block)
{
    bios_regs r = call(0x4F01);
    r.cx = mode;
    r.es = block;
    return vbe(r);
}

int16_t sub_03(uint16_t* size)
{
    bios_regs r = call(0x4F04);
    r.cx = 0x000F;
    r.dx = 0;
    int16_t status = vbe(r);
    *size = uint16_t(r.bx * 64);
    return status;
}

namespace {

// 4F04h on the whole state (CX = 000Fh): DL 1 saves into the buffer, 2 restores from it.
int16_t state_call(uint16_t dl, void* buffer)
{
    bios_regs r = call(0x4F04);
    r.cx = 0x000F;
    r.dx = dl;
    r.es = buffer;
    return vbe(r);
}

}  // namespace

int16_t sub_04(void* buffer)
{
    return state_call(1, buffer);
}

int16_t sub_05(void* buffer)
{
    return state_call(2, buffer);
}

int16_t sub_06(uint16_t window, uint16_t bank)
{
    return window_move(window, bank);
}

int16_t sub_07(uint16_t window, uint16_t* position)
{
    bios_regs r = call(0x4F05);
    r.bx = reg_pair(1, uint8_t(window));
    int16_t status = vbe(r);
    *position = r.dx;
    return status;
}

int16_t qel_set_display_start(uint16_t pixel, uint16_t line)
{
    bios_regs r = call(0x4F07);
    r.bx = 0;
    r.cx = pixel;
    r.dx = line;
    return vbe(r);
}

int16_t qel_get_display_start(uint16_t* pixel, uint16_t* line)
{
    bios_regs r = call(0x4F07);
    r.bx = 1;
    int16_t status = vbe(r);
    *pixel = r.cx;
    *line = r.dx;
    return status;
}
