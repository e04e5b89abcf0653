// The DAC: 256 colour registers of three 6-bit components, and the VGA BIOS services that
// reach them: 1010h set one, 1012h set a block, 1015h read one, 1017h read a block.
#include "bios/video.h"

#include <cstring>

namespace {

// Registers 0 to 15 the sixteen text colours, 16 to 31 a grey ramp, as a VGA sets them at a
// mode change; the rest black.
constexpr uint8_t default_colours[32][3] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
    {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}, {0, 0, 0},    {5, 5, 5},
    {8, 8, 8},    {11, 11, 11}, {14, 14, 14}, {17, 17, 17}, {20, 20, 20}, {24, 24, 24},
    {28, 28, 28}, {32, 32, 32}, {36, 36, 36}, {40, 40, 40}, {45, 45, 45}, {50, 50, 50},
    {56, 56, 56}, {63, 63, 63},
};

// The DAC keeps 6 bits of each component; its index register is 8 bits and wraps.
void set(unsigned index, uint8_t red, uint8_t green, uint8_t blue)
{
    uint8_t* reg = g_video.dac[index & 0xFF];
    reg[0] = red & 0x3F;
    reg[1] = green & 0x3F;
    reg[2] = blue & 0x3F;
}

}  // namespace

void dac_reset()
{
    std::memset(g_video.dac, 0, sizeof g_video.dac);
    std::memcpy(g_video.dac, default_colours, sizeof default_colours);
}

// 1010h: BX register, DH red, CH green, CL blue.
void dac_set_register(bios_regs& r)
{
    set(r.bx, reg_hi(r.dx), reg_hi(r.cx), reg_lo(r.cx));
}

// 1012h: BX first register, CX count, ES:DX the table of triples.
void dac_set_block(bios_regs& r)
{
    if (auto* table = static_cast<const uint8_t*>(r.es))
        for (unsigned i = 0; i < r.cx; ++i)
            set(r.bx + i, table[3 * i], table[3 * i + 1], table[3 * i + 2]);
}

// 1015h: BX register; DH red, CH green, CL blue come back.
void dac_get_register(bios_regs& r)
{
    const uint8_t* reg = g_video.dac[r.bx & 0xFF];
    r.dx = reg_pair(reg[0], reg_lo(r.dx));
    r.cx = reg_pair(reg[1], reg[2]);
}

// 1017h: BX first register, CX count, the triples into ES:DX.
void dac_get_block(bios_regs& r)
{
    if (auto* table = static_cast<uint8_t*>(r.es))
        for (unsigned i = 0; i < r.cx; ++i)
            std::memcpy(table + 3 * i, g_video.dac[(r.bx + i) & 0xFF], 3);
}

uint8_t (*bios_dac())[3]
{
    return g_video.dac;
}
