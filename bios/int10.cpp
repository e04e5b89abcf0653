// int 10h: the one door to the video BIOS. Every call is dispatched on AH, observed
// and, with QEL_TRACE=1, logged to standard error. Power-on picks the card: QEL_ADAPTER.
#include "bios/bios.h"
#include "bios/display.h"
#include "bios/video.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bios_observer g_observer = nullptr;
void* g_observer_ctx = nullptr;

// QEL_TRACE is read once, at power-on.
const bool g_trace = [] {
    const char* v = std::getenv("QEL_TRACE");
    return v && std::strcmp(v, "0") != 0 && *v;
}();

const char* service_name(uint16_t ax)
{
    switch (reg_hi(ax)) {
    case 0x02: return "set cursor";
    case 0x03: return "get cursor";
    case 0x09: return "write char";
    case 0x13: return "write string";
    case 0x10:
        switch (reg_lo(ax)) {
        case 0x10: return "DAC set register";
        case 0x12: return "DAC set block";
        case 0x15: return "DAC get register";
        case 0x17: return "DAC get block";
        default: return "DAC ?";
        }
    case 0x4F:
        switch (reg_lo(ax)) {
        case 0x00: return "VBE controller info";
        case 0x01: return "VBE mode info";
        case 0x02: return "VBE set mode";
        case 0x03: return "VBE get mode";
        case 0x04: return "VBE save/restore state";
        case 0x05: return "VBE window control";
        case 0x07: return "VBE display start";
        default: return "VBE ?";
        }
    default: return "?";
    }
}

void trace(const bios_regs& in, const bios_regs& out)
{
    std::fprintf(stderr, "int10 %04X %-22s ax=%04X bx=%04X cx=%04X dx=%04X -> ax=%04X bx=%04X cx=%04X dx=%04X\n",
                 in.ax, service_name(in.ax), in.ax, in.bx, in.cx, in.dx, out.ax, out.bx, out.cx, out.dx);
}

// The card of QEL_ADAPTER, chosen before main; "list" prints the table and ends the program.
struct power_on {
    power_on()
    {
        machine_power_on();
        const char* name = std::getenv("QEL_ADAPTER");
        if (!name || !*name)
            return;
        if (std::strcmp(name, "list") == 0) {
            bios_list_adapters(stdout);
            std::exit(0);
        }
        if (!bios_select_adapter(name)) {
            std::fprintf(stderr, "QEL_ADAPTER=%s: no such adapter; QEL_ADAPTER=list shows them\n", name);
            std::exit(2);
        }
    }
} g_power_on;

}  // namespace

void bios_set_observer(bios_observer fn, void* ctx)
{
    g_observer = fn;
    g_observer_ctx = ctx;
}

namespace {

void dispatch(bios_regs& r)
{
    switch (reg_hi(r.ax)) {
    case 0x02: text_set_cursor(r); break;
    case 0x03: text_get_cursor(r); break;
    case 0x09: text_write_char(r); break;
    case 0x13: text_write_string(r); break;
    case 0x10: dac_service(r); break;
    case 0x4F: vbe_service(r); break;
    default: break;  // not a service of this adapter: registers come back unchanged
    }
}

}  // namespace

// Unwatched, a call costs its service alone: the registers are copied only for a watcher.
void int10(bios_regs& r)
{
    if (!g_trace && !g_observer) {
        dispatch(r);
        display_drawing();
        return;
    }
    const bios_regs in = r;
    dispatch(r);
    display_drawing();
    if (g_trace)
        trace(in, r);
    if (g_observer)
        g_observer(in, r, g_observer_ctx);
}

void machine_power_on()
{
    g_video = video_state{};
    g_video.vram_size = uint32_t(g_adapter.memory_64k) << 16;
    if (g_video.vram_size > VRAM_MAX)
        g_video.vram_size = VRAM_MAX;
    std::memset(g_vram, 0, g_video.vram_size + SINK_SIZE);
    real_reset();
    const vbe_mode* text = mode_find(0x03, false);
    g_video.shown = text;
    text_reset();
    dac_reset();
}

void bios_reset()
{
    bios_use_adapter(adapter_table[0]);
}
