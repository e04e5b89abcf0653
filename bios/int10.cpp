// int 10h: the one door to the video BIOS. Every call is dispatched on AH, observed
// and, with QEL_TRACE=1, logged to standard error.
#include "bios/bios.h"
#include "bios/video.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bios_observer g_observer = nullptr;
void* g_observer_ctx = nullptr;

bool trace_on()
{
    static const bool on = [] {
        const char* v = std::getenv("QEL_TRACE");
        return v && std::strcmp(v, "0") != 0 && *v;
    }();
    return on;
}

void trace(const bios_regs& in, const bios_regs& out)
{
    std::fprintf(stderr, "int10 ax=%04X bx=%04X cx=%04X dx=%04X -> ax=%04X bx=%04X cx=%04X dx=%04X\n",
                 in.ax, in.bx, in.cx, in.dx, out.ax, out.bx, out.cx, out.dx);
}

}  // namespace

void bios_set_observer(bios_observer fn, void* ctx)
{
    g_observer = fn;
    g_observer_ctx = ctx;
}

void int10(bios_regs& r)
{
    const bios_regs in = r;
    switch (reg_hi(r.ax)) {
    case 0x02: text_set_cursor(r); break;
    case 0x03: text_get_cursor(r); break;
    case 0x09: text_write_char(r); break;
    case 0x13: text_write_string(r); break;
    default: break;  // not a service of this adapter: registers come back unchanged
    }
    if (trace_on())
        trace(in, r);
    if (g_observer)
        g_observer(in, r, g_observer_ctx);
}

void bios_reset()
{
    g_video = video_state{};
    text_reset();
}
