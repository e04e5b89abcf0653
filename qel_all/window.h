// The write window as the drawing operations reach it (not part of the library's face).
#pragma once
#include "bios/bios.h"
#include "qel_all/qel_all.h"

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

inline window_place window_locate(uint32_t x, uint32_t y)
{
    uint32_t addr = y * BytesPerScanLine + x;
    return {uint16_t(addr / WinBytes), addr % WinBytes};
}

// Positions the write window on a bank and resolves it to host memory.
inline uint8_t* window_at(uint16_t bank)
{
    sub_06(WriteWin, bank);
    return bios_window_ptr(WriteWinBaseAddr);
}
