// The adapters the virtual card can be: one profile a card, chosen with QEL_ADAPTER or by
// the tests. A profile says what VBE 4F00h and 4F01h report and how the windows behave.
#pragma once
#include <cstdint>
#include <cstdio>

// One display mode as the card knows it.
struct vbe_mode {
    uint16_t number = 0;
    uint16_t width = 0, height = 0;  // pixels (text mode: cells)
    uint16_t bytes_per_line = 0;
    uint8_t bits = 8, planes = 1;
    uint8_t memory_model = 4;        // 0 text, 3 planar, 4 packed pixel
    uint8_t char_w = 8, char_h = 16; // character cell as 4F01h reports it
    uint8_t font_h = 0;              // cell height the BIOS draws with; 0: char_h
    bool described = true;           // 4F01h answers for it
};

constexpr int ADAPTER_MAX_MODES = 12;

struct adapter_profile {
    const char* name = "";
    const char* about = "";
    bool vbe = true;              // false: no extension BIOS, 4Fxxh is not answered
    uint8_t info_status = 0;      // AH that 4F00h returns
    uint16_t version = 0x0102;    // BCD, major in the high byte
    const char* oem = "";
    uint32_t oem_at = 0xC0000100;    // far address of the OEM string
    uint32_t modes_at = 0xC0000200;  // far address of the mode list
    uint16_t memory_64k = 32;        // total memory in 64 KB units
    uint8_t win_a_attr = 0x07, win_b_attr = 0x00;
    uint16_t granularity_kb = 64, win_size_kb = 64;
    uint16_t seg_a = 0xA000, seg_b = 0x0000;
    uint32_t win_func = 0xC0000400;  // 4F05h as a far routine; reported, never called
    bool extended = true;            // ModeAttributes bit 1: XResolution and on are given
    bool text = true;                // ModeAttributes bit 2: BIOS text output works
    vbe_mode modes[ADAPTER_MAX_MODES] = {};
    int mode_count = 0;
};

// The named profiles; the first is the default.
extern const adapter_profile adapter_table[];
extern const int adapter_count;

// The profile of that name, or null.
const adapter_profile* bios_find_adapter(const char* name);
// Becomes the adapter with that name, powered on; false (and nothing changes) if none.
bool bios_select_adapter(const char* name);
// Becomes this adapter, powered on (tests build their own quirks with it).
void bios_use_adapter(const adapter_profile& p);
const adapter_profile& bios_adapter();
// The profile table, one line a profile.
void bios_list_adapters(FILE* out);
