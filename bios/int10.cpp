// int 10h: the one door to the video BIOS. Every call is dispatched on AH and observed (the
// host's trace is one observer).
#include "bios/bios.h"
#include "bios/video.h"

#include <cstring>

namespace {

bios_observer g_observer = nullptr;
void* g_observer_ctx = nullptr;

// The services, one row each: AH, AL (ANY: every AL without a row of its own), the name
// the trace gives it, and its routine (none: the registers come back unchanged). An
// extension row is answered only by a BIOS with the extensions.
constexpr int ANY = -1;

struct service {
    uint8_t ah;
    int al;
    const char* name;
    void (*run)(bios_regs&);
    bool extension = false;
};

constexpr service services[] = {
    {0x02, ANY, "set cursor", text_set_cursor},
    {0x03, ANY, "get cursor", text_get_cursor},
    {0x09, ANY, "write char", text_write_char},
    {0x13, ANY, "write string", text_write_string},
    {0x10, 0x10, "DAC set register", dac_set_register},
    {0x10, 0x12, "DAC set block", dac_set_block},
    {0x10, 0x15, "DAC get register", dac_get_register},
    {0x10, 0x17, "DAC get block", dac_get_block},
    {0x10, ANY, "DAC ?", nullptr},
    {0x4F, 0x00, "VBE controller info", vbe_controller_info, true},
    {0x4F, 0x01, "VBE mode info", vbe_mode_info, true},
    {0x4F, 0x02, "VBE set mode", vbe_set_mode, true},
    {0x4F, 0x03, "VBE get mode", vbe_get_mode, true},
    {0x4F, 0x04, "VBE save/restore state", vbe_save_restore, true},
    {0x4F, 0x05, "VBE window control", bios_window_control, true},
    {0x4F, 0x07, "VBE display start", vbe_display_start, true},
    {0x4F, ANY, "VBE ?", vbe_unknown, true},
};
constexpr int SERVICES = int(sizeof services / sizeof services[0]);
constexpr service unknown = {0, ANY, "?", nullptr};

// The table turned into two lookups, AH to its group and the group's AL to a row: no call
// searches the table.
struct routes {
    static constexpr uint8_t NONE = 0xFF;
    uint8_t group[256] = {};
    uint8_t row[SERVICES][256] = {};
};

constexpr routes make_routes()
{
    routes t;
    for (auto& g : t.group)
        g = routes::NONE;
    int groups = 0;
    for (int i = 0; i < SERVICES; ++i) {
        uint8_t& g = t.group[services[i].ah];
        if (g == routes::NONE) {
            g = uint8_t(groups++);
            for (auto& r : t.row[g])
                r = routes::NONE;
        }
        for (int al = 0; al < 256; ++al)
            if (services[i].al == al || (services[i].al == ANY && t.row[g][al] == routes::NONE))
                t.row[g][al] = uint8_t(i);
    }
    return t;
}

constexpr routes route_table = make_routes();

const service& route(uint16_t ax)
{
    const uint8_t g = route_table.group[reg_hi(ax)];
    if (g == routes::NONE)
        return unknown;
    const uint8_t i = route_table.row[g][reg_lo(ax)];
    return i == routes::NONE ? unknown : services[i];
}

}  // namespace

const char* bios_call_name(uint16_t ax)
{
    return route(ax).name;
}

void bios_set_observer(bios_observer fn, void* ctx)
{
    g_observer = fn;
    g_observer_ctx = ctx;
    bios_watch(BIOS_WATCH_CALLS, g_observer != nullptr);
}

namespace {

void run(const service& s, bios_regs& r)
{
    if (s.run && (!s.extension || g_adapter.vbe))
        s.run(r);
}

// The host told that drawing goes on, while it watches drawing.
void drawing()
{
    if ((g_windows.slow & BIOS_WATCH_FRAMES) && g_hooks.drawing)
        g_hooks.drawing();
}

// A watched call: the registers as passed kept for the observer.
[[gnu::noinline]] void watched(const service& s, bios_regs& r)
{
    const bios_regs in = r;
    run(s, r);
    drawing();
    if (g_observer)
        g_observer(in, r, g_observer_ctx);
}

}  // namespace

// A window set comes here while a display takes frames or the inline answer is off; unless
// something watches the calls, it skips the table.
void int10_dispatch(bios_regs& r)
{
    const bool calls = g_windows.slow & BIOS_WATCH_CALLS;
    if (!calls && r.ax == 0x4F05 && bios_window_set(r)) [[likely]] {
        drawing();
        return;
    }
    const service& s = route(r.ax);
    if (calls) [[unlikely]] {
        watched(s, r);
        return;
    }
    run(s, r);
    drawing();
}

namespace {

bool g_powered = false;

}  // namespace

bool bios_powered()
{
    return g_powered;
}

void machine_power_on()
{
    // At the first power-on the memories are still the zeros the program started with;
    // clearing them would only fault in megabytes of pages that tagdump never touches.
    const bool zeroed = !g_powered;
    g_powered = true;
    g_video = video_state{};
    bios_windows& w = g_windows;
    w.unit = uint32_t(g_adapter.granularity_kb) << 10;
    w.size = uint32_t(g_adapter.memory_64k) << 16;
    if (w.size > VRAM_MAX)
        w.size = VRAM_MAX;
    w.host[2] = g_vram + w.size;
    // A segment reaches a window that has it and the access (readable 02h, writable 04h);
    // segment 0 reaches none.
    const uint16_t seg[2] = {g_adapter.seg_a, g_adapter.seg_b};
    const uint8_t attr[2] = {g_adapter.win_a_attr, g_adapter.win_b_attr};
    for (int store = 0; store < 2; ++store) {
        const uint8_t need = store ? 0x05 : 0x03;
        for (int i = 0; i < 2; ++i)
            w.reach[store][i] = seg[i] != 0 && (attr[i] & need) == need ? seg[i] : NO_SEGMENT;
    }
    w.settable = uint8_t(g_adapter.vbe ? (attr[0] & 0x01) | (attr[1] & 0x01) << 1 : 0);
    bios_window_place(0, 0);
    bios_window_place(1, 0);
    bios_watch(BIOS_WATCH_CALLS, g_observer != nullptr);
    if (!zeroed)
        std::memset(g_vram, 0, g_windows.size + SINK_SIZE);
    real_reset(zeroed);
    const vbe_mode* text = mode_find(0x03, false);
    g_video.shown = text;
    text_reset();
    dac_reset();
}

void bios_reset()
{
    bios_use_adapter(adapter_table[0]);
}
