// The machine: the virtual PC under the graphics library, an SVGA adapter and its video
// BIOS (the cards in adapter.h, the windows in windows.h), entered through int 10h alone,
// with an observer that tests and the trace attach to. It calls nothing outside itself but
// the hooks its host gives it, and its host reads it only through the view of the screen
// (both in hooks.h); the host's own calls are in host/host.h, the DOS file calls in
// dos/file.h.
#pragma once
#include <cstddef>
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

// The video BIOS: dispatches on AH (and AL for the 10h and 4Fh groups). A window set is
// answered inline from the windows' state while nothing watches (bios/windows.h); every
// other call goes to the dispatcher.
inline bool bios_window_inline(bios_regs& r);
void int10_dispatch(bios_regs& r);
inline void int10(bios_regs& r)
{
    if (bios_window_inline(r)) [[likely]]
        return;
    // A copy for the dispatcher, so that the caller's block need not live in memory.
    bios_regs call;
    call.ax = r.ax, call.bx = r.bx, call.cx = r.cx, call.dx = r.dx, call.di = r.di, call.bp = r.bp, call.es = r.es;
    int10_dispatch(call);
    r.ax = call.ax, r.bx = call.bx, r.cx = call.cx, r.dx = call.dx, r.di = call.di, r.bp = call.bp, r.es = call.es;
}

// Called after every int10 with the registers as passed and as returned.
using bios_observer = void (*)(const bios_regs& in, const bios_regs& out, void* ctx);
void bios_set_observer(bios_observer fn, void* ctx);

// Where text mode goes: a stream (null: standard output), with ANSI colours or without.
// The default is standard output without; the host says whether its terminal takes them.
void bios_set_text_output(FILE* out, bool ansi);

// The name of the service a call of ax reaches, as a trace of the calls shows it.
const char* bios_call_name(uint16_t ax);

// Power-on state of the default adapter: text mode 3, every cursor at (0, 0), a blank
// text screen, video memory cleared, the default palette. The host powers the machine on at
// the library's first call that needs it; without a host, this comes before any other call.
void bios_reset();
// Whether the machine was powered on (bios_reset, or a card put in).
bool bios_powered();

// The text screen as the adapter holds it: character in the low byte, attribute in the high.
uint16_t bios_text_cell(uint8_t page, uint8_t row, uint8_t col);

// Real-mode memory: far addresses are segment << 16 | offset. Copies up to n bytes from
// the linear address of far_addr plus skip, never past the end of the 1 MB space; returns
// how many were copied.
size_t bios_real_read(uint32_t far_addr, uint32_t skip, void* dst, size_t n);

// Video memory and the DAC (256 registers of red, green, blue, each 0 to 63).
uint8_t* bios_vram();
uint32_t bios_vram_size();
uint8_t (*bios_dac())[3];
uint16_t bios_mode();

// The windows and the answer int10 takes inline, which need the register block above.
#include "bios/windows.h"
