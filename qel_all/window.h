// The write window as the drawing operations reach it (not part of the library's face).
#pragma once
#include "bios/windows.h"
#include "qel_all/qel_all.h"

#include <bit>
#include <cstdint>

struct window_place {
    uint16_t bank;
    uint32_t offset;  // below WinBytes
};

// A window of 1 byte to 64 KB, the most a real-mode segment shows; otherwise nothing is
// drawn, so no offset can pass the window the BIOS resolves.
inline bool window_usable()
{
    return WinBytes != 0 && WinBytes <= 0x10000;
}

// Every store waits for the offset: on windows of a power of two bytes, as on every card
// seen, a shift and a mask give it.
inline window_place window_split(uint32_t addr)
{
    const uint32_t w = WinBytes;
    if ((w & (w - 1)) == 0)
        return {uint16_t(addr >> std::countr_zero(w)), addr & (w - 1)};
    return {uint16_t(addr / w), addr % w};
}

inline window_place window_locate(uint32_t x, uint32_t y)
{
    return window_split(y * BytesPerScanLine + x);
}

// sub_06: the bank counts windows; the BIOS counts granularity units. A card that reports
// no granularity is taken to move in whole windows. A plain division: no store waits for its
// quotient, only the compare with where the window stands.
inline bios_regs window_call(uint16_t window, uint16_t bank)
{
    const auto offset_kb = uint16_t(bank * WinSize);
    const uint16_t g = WinGranularity;
    bios_regs r;
    r.ax = 0x4F05;
    r.bx = reg_pair(0, uint8_t(window));
    r.dx = g ? uint16_t(offset_kb / g) : bank;
    return r;
}

inline int16_t window_move(uint16_t window, uint16_t bank)
{
    bios_regs r = window_call(window, bank);
    int10(r);
    return reg_hi(r.ax);
}

// Positions the write window on a bank and resolves it to host memory.
inline uint8_t* window_at(uint16_t bank)
{
    window_move(WriteWin, bank);
    return bios_window_ptr(WriteWinBaseAddr);
}

// The same where the window already stands on the bank, which int10 answers inline; false,
// and nothing done, where it moves or goes to the dispatcher: the caller then takes its path
// through window_at, out of line, so that a row within one bank stays short.
inline bool window_at_inline(uint16_t bank, uint8_t*& win)
{
    bios_regs r = window_call(WriteWin, bank);
    if (!bios_window_stays(r)) [[unlikely]]
        return false;
    win = bios_window_ptr(WriteWinBaseAddr);
    return true;
}

// Stores a span of n bytes that starts at pixel (x, y), bank after bank, as the addressing
// rule places them: put(dst, done, count) stores count bytes at dst, the span's bytes from
// done on. One window call per bank the span touches.
template <class Put>
inline void window_span(uint16_t x, uint16_t y, uint32_t n, Put put)
{
    window_place p = window_locate(x, y);
    uint8_t* win = window_at(p.bank);
    for (uint32_t done = 0;;) {
        uint32_t room = WinBytes - p.offset;
        uint32_t take = n - done < room ? n - done : room;
        put(win + p.offset, done, take);
        done += take;
        if (done == n)
            return;
        p.offset = 0;
        win = window_at(++p.bank);
    }
}

// A walk through video memory that follows the window: base is the video address of the
// window's first byte.
struct window_walk {
    uint32_t base = 0;
    uint8_t* win = nullptr;

    // Positions the window on the bank that holds video address addr; returns its offset.
    // A step of any size lands in the right bank, whatever the scan line and window sizes.
    uint32_t to(uint32_t addr)
    {
        const window_place p = window_split(addr);
        base = addr - p.offset;
        win = window_at(p.bank);
        return p.offset;
    }
};

// Calls row(line) for each scan line from top to bottom, line pointing at its first byte
// in the window, where BytesPerScanLine divides WinBytes: one window call per bank.
template <class Row>
inline void window_rows(uint16_t top, uint16_t bottom, Row row)
{
    const uint32_t rows = WinBytes / BytesPerScanLine;
    const uint32_t b0 = top / rows, b1 = bottom / rows;
    for (uint32_t b = b0; b <= b1; ++b) {
        uint8_t* win = window_at(uint16_t(b));
        uint32_t n0 = b == b0 ? top - b * rows : 0;
        uint32_t n1 = b == b1 ? bottom - b * rows : rows - 1;
        for (uint8_t* line = win + n0 * BytesPerScanLine; n0 <= n1; ++n0, line += BytesPerScanLine)
            row(line);
    }
}

// Whole scan lines per bank, and column x inside the scan line: what the fixed-bank
// variants rely on.
inline bool window_rows_hold(uint32_t x)
{
    return BytesPerScanLine != 0 && WinBytes % BytesPerScanLine == 0 && x < BytesPerScanLine;
}
