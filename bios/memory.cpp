// The card's memory: the 1 MB real-mode space (where the VBE ROM keeps its OEM string, mode
// list and window routine), linear video memory, and windows A and B onto it (4F05h).
#include "bios/video.h"

#include <cstring>

uint8_t g_real[REAL_SIZE];
// On a page, as on the card, so that the speed of rows does not move with the program's layout.
alignas(4096) uint8_t g_vram[VRAM_MAX + SINK_SIZE];
bios_windows g_windows{};

namespace {

uint32_t linear(uint32_t far_addr)
{
    return (far_addr >> 16) * 16 + (far_addr & 0xFFFF);
}

// Copies bytes into the ROM area, dropping what would pass the end of the space.
void rom_put(uint32_t far_addr, uint32_t skip, const void* src, size_t n)
{
    uint32_t at = linear(far_addr) + skip;
    if (at >= REAL_SIZE)
        return;
    if (n > REAL_SIZE - at)
        n = REAL_SIZE - at;
    std::memcpy(g_real + at, src, n);
}

}  // namespace

void real_reset(bool zeroed)
{
    if (!zeroed)
        std::memset(g_real, 0, sizeof g_real);
    if (!g_adapter.vbe)
        return;
    rom_put(g_adapter.oem_at, 0, g_adapter.oem, std::strlen(g_adapter.oem) + 1);
    uint32_t skip = 0;
    for (int i = 0; i < g_adapter.mode_count; ++i, skip += 2) {
        const uint8_t le[2] = {uint8_t(g_adapter.modes[i].number), uint8_t(g_adapter.modes[i].number >> 8)};
        rom_put(g_adapter.modes_at, skip, le, 2);
    }
    const uint8_t end[2] = {0xFF, 0xFF};
    rom_put(g_adapter.modes_at, skip, end, 2);
    const uint8_t retf = 0xCB;
    rom_put(g_adapter.win_func, 0, &retf, 1);
}

size_t bios_real_read(uint32_t far_addr, uint32_t skip, void* dst, size_t n)
{
    uint64_t at = uint64_t(linear(far_addr)) + skip;
    if (at >= REAL_SIZE)
        return 0;
    if (n > REAL_SIZE - at)
        n = size_t(REAL_SIZE - at);
    std::memcpy(dst, g_real + at, n);
    return n;
}

uint8_t* bios_vram()
{
    return g_vram;
}

uint32_t bios_vram_size()
{
    return g_windows.size;
}
