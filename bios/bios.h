// The virtual PC under the graphics library: one entry point for the video BIOS
// (int 10h), with an observer that tests and the trace attach to.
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

constexpr uint32_t NO_READY = 0x10000;  // no DX: every set of the window goes the whole way

// Windows A and B as the BIOS keeps them, written only by bios/. Drawing moves a window for
// every row it draws, so int10 answers that call inline from here when nothing else has to
// see it, and a window resolves to host memory inline too.
struct bios_windows {
    uint32_t pos[2];       // byte position of A and B in video memory
    uint32_t ready[2] = {NO_READY, NO_READY};  // the DX at which a set of A, of B changes nothing
    uint8_t* host[3];      // where A and B start in host memory, and the sink
    uint32_t reach[2][2];  // for loads and for stores: the segment of A, of B (NO_SEGMENT: none)
    uint32_t unit;         // the granularity in bytes: what DX counts
    uint32_t size;         // video memory in use; one window of scratch (the sink) follows it
    uint8_t settable;      // bit w: 4F05h positions window w (a VBE BIOS, the window present)
    uint8_t watched;       // BIOS_WATCH_* bits: something besides the caller sees every call
};
constexpr uint32_t NO_SEGMENT = 0x10000;
constexpr uint8_t BIOS_WATCH_CALLS = 0x01;   // a trace or an observer
constexpr uint8_t BIOS_WATCH_FRAMES = 0x02;  // a display publishing frames while drawing
extern bios_windows g_windows;
extern uint8_t g_vram[];

// ready[w] for the window's place, what the card has and what watches: the position in
// granularity units, where 4F05h answers at once and moves nothing; NO_READY where something
// watches (the call goes to the dispatcher), the card has no such window, or no DX gives the
// position alone (no granularity, or a position restored between units).
inline void bios_window_ready(uint32_t w)
{
    bios_windows& v = g_windows;
    const bool open = !v.watched && (v.settable >> w & 1) && v.unit && v.pos[w] % v.unit == 0;
    v.ready[w] = open ? v.pos[w] / v.unit : NO_READY;
}

// Window w at byte position pos; returns where it now starts in host memory. The sink
// directly follows memory, so a window that straddles the end spills into it. Every move
// comes here, and power-on places both windows after sizing memory and naming the windows
// the card has, so host[w] and ready[w] always answer pos[w].
inline uint8_t* bios_window_place(uint32_t w, uint32_t pos)
{
    bios_windows& v = g_windows;
    v.pos[w] = pos;
    bios_window_ready(w);
    return v.host[w] = pos < v.size ? g_vram + pos : v.host[2];
}

// 4F05h with BH 0 on a window the card has: positions it, answers, and returns true; false
// for every other call, nothing done.
inline bool bios_window_set(bios_regs& r)
{
    const uint32_t w = r.bx;  // BH 0, BL 0 or 1
    if (w > 1 || !(g_windows.settable >> w & 1))
        return false;
    r.ax = 0x004F;
    const uint32_t pos = uint32_t(r.dx) * g_windows.unit;
    // Already there (a row drawn while a display takes frames, a set that int10_stays could
    // not answer): nothing changes, so nothing is stored.
    if (pos != g_windows.pos[w]) [[unlikely]]
        bios_window_place(w, pos);
    return true;
}

// A window set that changes nothing, as nearly every row drawn makes: answered as
// bios_window_set answers it, in two compares. False, and nothing done, for every other call.
inline bool int10_stays(bios_regs& r)
{
    if (r.ax != 0x4F05 || r.bx > 1 || r.dx != g_windows.ready[r.bx])
        return false;
    r.ax = 0x004F;
    return true;
}

// What int10 answers without its dispatcher: a window set while nothing watches, as
// bios_window_set answers it. False, and nothing done, for every other call.
inline bool int10_inline(bios_regs& r)
{
    if (int10_stays(r)) [[likely]]
        return true;
    return r.ax == 0x4F05 && !g_windows.watched && bios_window_set(r);
}

// The video BIOS: dispatches on AH (and AL for the 10h and 4Fh groups). Unwatched, a window
// set costs a few instructions; every other call goes to the dispatcher.
void int10_dispatch(bios_regs& r);
inline void int10(bios_regs& r)
{
    if (int10_inline(r)) [[likely]]
        return;
    // Field by field, so that the caller's block stays in registers on the way here.
    bios_regs call;
    call.ax = r.ax, call.bx = r.bx, call.cx = r.cx, call.dx = r.dx, call.di = r.di, call.bp = r.bp, call.es = r.es;
    int10_dispatch(call);
    r.ax = call.ax, r.bx = call.bx, r.cx = call.cx, r.dx = call.dx, r.di = call.di, r.bp = call.bp, r.es = call.es;
}

// Called after every int10 with the registers as passed and as returned.
using bios_observer = void (*)(const bios_regs& in, const bios_regs& out, void* ctx);
void bios_set_observer(bios_observer fn, void* ctx);

// Where text mode goes: a stream, with ANSI colours on (1), off (0), or on when the
// stream is a terminal (-1). The default is standard output, auto.
void bios_set_text_output(FILE* out, int ansi);

// Standard output flushed: false when some of what the program and the text screen wrote
// to it could not be written (a full disk), the reason then on standard error after
// "program: standard output: ".
bool bios_output_ok(const char* program);

// Power-on state of the default adapter: text mode 3, every cursor at (0, 0), a blank
// text screen, video memory cleared, the default palette.
void bios_reset();

// The text screen as the adapter holds it: character in the low byte, attribute in the high.
uint16_t bios_text_cell(uint8_t page, uint8_t row, uint8_t col);

// Real-mode memory: far addresses are segment << 16 | offset. Copies up to n bytes from
// the linear address of far_addr plus skip, never past the end of the 1 MB space; returns
// how many were copied.
size_t bios_real_read(uint32_t far_addr, uint32_t skip, void* dst, size_t n);

// A window's far address as a host pointer into video memory, valid for the window's size
// from the window's start: at the window's current position, or into a window-sized scratch
// sink when that position is at or past the end of memory. Stores go through the writable
// window of that segment, loads through the readable one; a segment that is no window of
// this card resolves to the sink.
// Window A is tried first, so where both windows share a segment the one with the access
// asked for serves it.
inline uint8_t* bios_window_for(uint32_t far_addr, bool store)
{
    const bios_windows& v = g_windows;
    const uint32_t seg = far_addr >> 16;
    const int w = seg == v.reach[store][0] ? 0 : seg == v.reach[store][1] ? 1 : 2;
    return v.host[w] + uint16_t(far_addr);
}
inline uint8_t* bios_window_ptr(uint32_t far_addr)
{
    return bios_window_for(far_addr, true);
}
inline const uint8_t* bios_window_read_ptr(uint32_t far_addr)
{
    return bios_window_for(far_addr, false);
}

// Video memory and the DAC (256 registers of red, green, blue, each 0 to 63).
uint8_t* bios_vram();
uint32_t bios_vram_size();
uint8_t (*bios_dac())[3];
uint16_t bios_mode();

// The visible screen of the current graphics mode as an 8-bit indexed PNG: into
// QEL_SNAPSHOT_DIR as the next NNNN.png after those already there (false when unset, not in
// a graphics mode, or the file cannot be written), or to a given path.
bool bios_snapshot();
bool bios_snapshot_to(const char* path);

// Every QEL_ setting against the values it takes and what can be used here: the first that
// cannot be used is named on report in one line (the setting, its value, why; for an unknown
// value the values it takes), and false comes back. At power-on, false ends the program
// with status 2.
bool bios_settings_check(FILE* report);

// The snapshot due at exit (a graphics mode shown, QEL_SNAPSHOT_DIR set), taken now; none is
// then taken at exit unless a graphics mode is set again. False when it was due and could
// not be written.
bool bios_exit_snapshot();
// Whether every snapshot so far was written.
bool bios_snapshots_written();
// A program's exit status as the machine leaves it: the last snapshot taken if the program
// ends in a graphics mode, and 3 in place of 0 when a snapshot could not be written.
int bios_exit_status(int status);
