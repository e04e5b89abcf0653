// The virtual PC under the graphics library: one entry point for the video BIOS
// (int 10h), with an observer that tests and the trace attach to.
#pragma once
#include <cstdint>
#include <cstdio>

// Register block of one int 10h call. The caller's buffer that ES:DI, ES:BX, ES:DX
// or ES:BP addresses lives in host memory, so it travels as a host pointer.
struct bios_regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    uint16_t di = 0, bp = 0;
    void* es = nullptr;
};

inline uint8_t reg_hi(uint16_t r) { return uint8_t(r >> 8); }
inline uint8_t reg_lo(uint16_t r) { return uint8_t(r & 0xFF); }
inline uint16_t reg_pair(uint8_t hi, uint8_t lo) { return uint16_t(hi << 8 | lo); }

// The video BIOS: dispatches on AH (and AL for the 10h and 4Fh groups).
void int10(bios_regs& r);

// Called after every int10 with the registers as passed and as returned.
using bios_observer = void (*)(const bios_regs& in, const bios_regs& out, void* ctx);
void bios_set_observer(bios_observer fn, void* ctx);

// Where text mode goes: a stream, with ANSI colours on (1), off (0), or on when the
// stream is a terminal (-1). The default is standard output, auto.
void bios_set_text_output(FILE* out, int ansi);

// Power-on state: text mode 3, every cursor at (0, 0), a blank text screen.
void bios_reset();

// The text screen as the adapter holds it: character in the low byte, attribute in the high.
uint16_t bios_text_cell(uint8_t page, uint8_t row, uint8_t col);
