// Windows A and B as the BIOS keeps them (4F05h): where each stands in video memory and in
// host memory, the service that positions them, and the sets int10 answers without its
// dispatcher while nothing watches; one that leaves the window where it stands, as drawing
// makes for nearly every row, in two compares. Written only by bios/; bios_window_fast(false)
// sends every set through the dispatcher.
#pragma once
#include "bios/bios.h"

#include <cstdint>

constexpr uint32_t NO_READY = 0x10000;    // no DX: every set of the window takes the dispatcher
constexpr uint32_t NO_SEGMENT = 0x10000;  // no window has the segment

struct bios_windows {
    uint32_t pos[2];       // byte position of A and B in video memory
    uint32_t ready[2] = {NO_READY, NO_READY};  // the DX at which a set of A, of B changes nothing
    uint8_t* host[3];      // where A and B start in host memory, and the sink
    uint32_t reach[2][2];  // for loads and for stores: the segment of A, of B (NO_SEGMENT: none)
    uint32_t unit;         // the granularity in bytes: what DX counts
    uint32_t size;         // video memory in use; one window of scratch (the sink) follows it
    uint8_t settable;      // bit w: 4F05h positions window w (a VBE BIOS, the window present)
    uint8_t slow;          // why every set takes the dispatcher: the bits below
};
constexpr uint8_t BIOS_WATCH_CALLS = 0x01;   // a trace or an observer sees every call
constexpr uint8_t BIOS_WATCH_FRAMES = 0x02;  // a display publishes frames while drawing goes on
constexpr uint8_t BIOS_FAST_OFF = 0x04;      // the inline answer switched off
extern bios_windows g_windows;
extern uint8_t g_vram[];

// ready[w] for the window's place, what the card has and what slows sets: the position in
// granularity units, where a set answers at once and moves nothing; NO_READY where a set has
// to take the dispatcher, the card has no such window, or no DX gives the position alone (no
// granularity, or a position restored between units).
inline void bios_window_ready(uint32_t w)
{
    bios_windows& v = g_windows;
    const bool open = !v.slow && (v.settable >> w & 1) && v.unit && v.pos[w] % v.unit == 0;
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

// A reason for every set to take the dispatcher (a BIOS_WATCH_* bit, BIOS_FAST_OFF) starts
// or stops.
inline void bios_watch(uint8_t bit, bool on)
{
    g_windows.slow = uint8_t(on ? g_windows.slow | bit : g_windows.slow & ~bit);
    bios_window_ready(0);
    bios_window_ready(1);
}

// For tests, which draw both ways: off, int10 answers no set inline, as while something
// watches. On at start; power-on keeps the setting.
inline void bios_window_fast(bool on)
{
    bios_watch(BIOS_FAST_OFF, !on);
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
    // Already there (a set while sets are slow, or of a window between units): nothing
    // changes, so nothing is stored.
    if (pos != g_windows.pos[w]) [[unlikely]]
        bios_window_place(w, pos);
    return true;
}

// 4F05h: BH 0 set, 1 get; BL window; DX position in granularity units.
inline void bios_window_control(bios_regs& r)
{
    if (bios_window_set(r))
        return;
    const bios_windows& v = g_windows;
    const uint32_t w = reg_lo(r.bx);
    if (w > 1 || !(v.settable >> w & 1) || reg_hi(r.bx) != 1) {
        r.ax = 0x014F;
        return;
    }
    r.dx = uint16_t(v.unit ? v.pos[w] / v.unit : 0);
    r.ax = 0x004F;
}

// A set that leaves the window where it stands, answered as bios_window_set answers it, in
// two compares. False, and nothing done, for every other call.
inline bool bios_window_stays(bios_regs& r)
{
    if (r.ax != 0x4F05 || r.bx > 1 || r.dx != g_windows.ready[r.bx])
        return false;
    r.ax = 0x004F;
    return true;
}

// int10's inline answer: a set of a window the card has while nothing slows sets, answered as
// bios_window_set answers it. False, and nothing done, for every other call.
inline bool bios_window_inline(bios_regs& r)
{
    if (bios_window_stays(r)) [[likely]]
        return true;
    return r.ax == 0x4F05 && !g_windows.slow && bios_window_set(r);
}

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
