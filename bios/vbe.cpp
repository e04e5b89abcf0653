// VBE 1.2 services 4F00h to 4F04h and 4F07h, and the modes of the card: the profile's VESA
// modes plus the standard VGA modes 3 (80 x 25 text) and 13h (320 x 200, 256 colours). The
// windows (4F05h) are in bios/windows.h.
#include "bios/video.h"

#include <cstring>

namespace {

// Any number but 3 gets the shape of mode 13h. Fields not set here keep the defaults of vbe_mode.
constexpr vbe_mode standard_mode(uint16_t number)
{
    vbe_mode m;
    m.number = number;
    if (number == 0x03) {
        m.width = TEXT_COLS;
        m.height = TEXT_ROWS;
        // Two bytes a cell, character and attribute.
        m.bytes_per_line = 2 * TEXT_COLS;
        m.bits = 4;
        m.memory_model = 0;
    } else {
        m.width = 320;
        m.height = 200;
        m.bytes_per_line = 320;
        m.char_h = 8;
    }
    return m;
}

constexpr vbe_mode mode_3 = standard_mode(0x03);
constexpr vbe_mode mode_13 = standard_mode(0x13);

// AL = 4Fh says the function is supported; AH is 0 for success and 1 for failure.
constexpr uint16_t VBE_OK = 0x004F, VBE_FAILED = 0x014F;

// Stored a byte at a time, low byte first, so the offset needs no alignment and the host's byte
// order does not matter.
void put16(uint8_t* b, int at, uint16_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

void put32(uint8_t* b, int at, uint32_t v)
{
    put16(b, at, uint16_t(v));
    put16(b, at + 2, uint16_t(v >> 16));
}

// Widened before multiplying: 640 bytes by 480 lines in one plane is 307200, past 16 bits.
uint32_t mode_bytes(const vbe_mode& m)
{
    return uint32_t(m.bytes_per_line) * m.height * m.planes;
}

// 4F00h: the controller block, 256 bytes at ES:DI.
uint16_t controller_info(const bios_regs& r)
{
    // A profile with a status of its own fails the call with that status in AH, and the caller's
    // block stays untouched.
    if (g_adapter.info_status != 0)
        return uint16_t(g_adapter.info_status << 8 | 0x4F);
    auto* b = static_cast<uint8_t*>(r.es);
    if (!b)
        return VBE_FAILED;
    std::memset(b, 0, 256);
    std::memcpy(b, "VESA", 4);
    put16(b, 4, g_adapter.version);
    // A far pointer has its segment in the high word, so put32 stores the offset first, as real
    // mode expects. This one and the mode list's lead to what real_reset put into the ROM area.
    put32(b, 6, g_adapter.oem_at);
    put32(b, 10, 0);  // capabilities: fixed 6-bit DAC
    put32(b, 14, g_adapter.modes_at);
    put16(b, 18, g_adapter.memory_64k);
    return VBE_OK;
}

// 4F01h: the mode information block, 256 bytes at ES:DI, for a mode of the list.
uint16_t mode_info(const bios_regs& r)
{
    // Only the card's own list counts here: the built-in modes 3 and 13h are not described unless
    // the profile lists them.
    const vbe_mode* m = mode_find(r.cx, true);
    auto* b = static_cast<uint8_t*>(r.es);
    if (!m || !m->described || !b)
        return VBE_FAILED;
    std::memset(b, 0, 256);
    uint32_t bytes = mode_bytes(*m);
    uint16_t attributes = 0x0008 | 0x0010;  // colour, graphics
    // Bit 0 says the mode can be set; set_mode makes the same comparison with the memory size.
    if (bytes <= g_windows.size)
        attributes |= 0x0001;
    // Bit 1 announces the optional fields from offset 18 on, which are filled below under the same
    // condition.
    if (g_adapter.extended)
        attributes |= 0x0002;
    if (g_adapter.text)
        attributes |= 0x0004;
    put16(b, 0, attributes);
    b[2] = g_adapter.win_a_attr;
    b[3] = g_adapter.win_b_attr;
    put16(b, 4, g_adapter.granularity_kb);
    put16(b, 6, g_adapter.win_size_kb);
    put16(b, 8, g_adapter.seg_a);
    put16(b, 10, g_adapter.seg_b);
    put32(b, 12, g_adapter.win_func);
    put16(b, 16, m->bytes_per_line);
    if (g_adapter.extended) {
        uint32_t pages = bytes ? g_windows.size / bytes : 0;
        put16(b, 18, m->width);
        put16(b, 20, m->height);
        b[22] = m->char_w;
        b[23] = m->char_h;
        b[24] = m->planes;
        b[25] = m->bits;
        b[26] = 1;  // banks
        b[27] = m->memory_model;
        b[28] = 0;  // bank size
        // The field holds the pages beyond the first, held to 0..255: 1 MB over 307200 bytes is 3
        // whole pages, so 2 is stored. No whole page stores 0 instead of wrapping.
        b[29] = uint8_t(pages == 0 ? 0 : pages - 1 > 255 ? 255 : pages - 1);
    }
    b[30] = 1;  // reserved, 1 in VBE 1.2
    return VBE_OK;
}

// 4F02h: BX = mode; bit 15 keeps video memory.
uint16_t set_mode(const bios_regs& r)
{
    const vbe_mode* m = mode_find(uint16_t(r.bx & 0x7FFF), false);
    // Text mode skips the size test because its cells live in g_video.text, not in video memory. A
    // refused mode leaves the current one as it was.
    if (!m || (m->memory_model != 0 && mode_bytes(*m) > g_windows.size))
        return VBE_FAILED;
    mode_set(*m, !(r.bx & 0x8000));
    return VBE_OK;
}

// 4F04h: the whole video state in a layout of this card's own.
struct saved_state {
    char magic[4];
    uint16_t mode;
    uint16_t start_x, start_y;
    uint32_t win_pos[2];
    uint8_t cursor_row[TEXT_PAGES], cursor_col[TEXT_PAGES];
    uint8_t dac[256][3];
};
constexpr char STATE_MAGIC[4] = {'Q', 'V', 'S', '1'};

// The registers a saved state holds, between video_state and saved_state either way.
template <class To, class From>
void copy_kept(To& to, const From& from)
{
    to.start_x = from.start_x;
    to.start_y = from.start_y;
    std::memcpy(to.cursor_row, from.cursor_row, sizeof to.cursor_row);
    std::memcpy(to.cursor_col, from.cursor_col, sizeof to.cursor_col);
    std::memcpy(to.dac, from.dac, sizeof to.dac);
}
// Rounded up to 64-byte blocks, the unit the caller allocates in: 800 bytes would give 863 / 64 =
// 13 blocks.
constexpr uint16_t STATE_BLOCKS = (sizeof(saved_state) + 63) / 64;

uint16_t save_restore(bios_regs& r)
{
    saved_state s;
    // DL picks the subfunction. CX, the caller's choice of parts, is not looked at: the whole
    // state is saved or restored each time.
    switch (reg_lo(r.dx)) {
    case 0:
        r.bx = STATE_BLOCKS;
        return VBE_OK;
    case 1:
        if (!r.es)
            return VBE_FAILED;
        std::memcpy(s.magic, STATE_MAGIC, 4);
        s.mode = g_video.mode;
        copy_kept(s, g_video);
        std::memcpy(s.win_pos, g_windows.pos, sizeof s.win_pos);
        std::memcpy(r.es, &s, sizeof s);
        return VBE_OK;
    case 2: {
        if (!r.es)
            return VBE_FAILED;
        std::memcpy(&s, r.es, sizeof s);
        const vbe_mode* m = mode_find(s.mode, false);
        // Both tests come before any change, so a foreign block or a mode this card lacks leaves
        // the machine as it was.
        if (std::memcmp(s.magic, STATE_MAGIC, 4) != 0 || !m)
            return VBE_FAILED;
        // This must come first: mode_set zeroes the start, cursors and windows and resets the DAC,
        // which the lines below then fill from the block. Video memory is not part of the state,
        // so it is kept.
        mode_set(*m, false);
        copy_kept(g_video, s);
        bios_window_place(0, s.win_pos[0]);
        bios_window_place(1, s.win_pos[1]);
        return VBE_OK;
    }
    default:
        return VBE_FAILED;
    }
}

// 4F07h: BL 0 set (CX pixel, DX line), 1 get.
uint16_t display_start(bios_regs& r)
{
    switch (reg_lo(r.bx)) {
    case 0:
        g_video.start_x = r.cx;
        g_video.start_y = r.dx;
        return VBE_OK;
    case 1:
        r.bx = 0;
        r.cx = g_video.start_x;
        r.dx = g_video.start_y;
        return VBE_OK;
    default:
        return VBE_FAILED;
    }
}

}  // namespace

// The card's list comes first, so a profile's own entry for 3 or 13h wins over the built-in one.
// The pointer leads into the profile or to a constant, as mode_set keeps it in g_video.shown.
const vbe_mode* mode_find(uint16_t number, bool vbe_only)
{
    for (int i = 0; i < g_adapter.mode_count; ++i)
        if (g_adapter.modes[i].number == number)
            return &g_adapter.modes[i];
    if (vbe_only)
        return nullptr;
    if (number == 0x03)
        return &mode_3;
    if (number == 0x13)
        return &mode_13;
    return nullptr;
}

// Keeps the address of m, so m must outlive the mode.
void mode_set(const vbe_mode& m, bool clear)
{
    g_video.mode = m.number;
    g_video.shown = &m;
    bios_window_place(0, 0);
    bios_window_place(1, 0);
    g_video.start_x = g_video.start_y = 0;
    std::memset(g_video.cursor_row, 0, sizeof g_video.cursor_row);
    std::memset(g_video.cursor_col, 0, sizeof g_video.cursor_col);
    // The text cells and video memory are separate stores, and only the one the new mode shows is
    // cleared.
    if (clear) {
        if (m.memory_model == 0)
            text_reset();
        else
            std::memset(g_vram, 0, g_windows.size);
    }
    // Done even when memory is kept, so a program that sets bit 15 still has to load its colours
    // again.
    dac_reset();
    // Last, because the host's hook reads the new mode through the screen view.
    if (g_hooks.mode_set)
        g_hooks.mode_set();
}

void vbe_controller_info(bios_regs& r)
{
    r.ax = controller_info(r);
}

void vbe_mode_info(bios_regs& r)
{
    r.ax = mode_info(r);
}

void vbe_set_mode(bios_regs& r)
{
    r.ax = set_mode(r);
}

void vbe_get_mode(bios_regs& r)
{
    r.bx = g_video.mode;
    r.ax = VBE_OK;
}

void vbe_save_restore(bios_regs& r)
{
    // The status goes into AX last; subfunction 0 also answers in BX.
    r.ax = save_restore(r);
}

void vbe_display_start(bios_regs& r)
{
    r.ax = display_start(r);
}

// AL not a function of this BIOS.
void vbe_unknown(bios_regs& r)
{
    // AL other than 4Fh tells the caller that the function is not supported.
    r.ax = 0x0100;
}

uint16_t bios_mode()
{
    return g_video.mode;
}
