// QEL_DISPLAY: which backend shows the graphics screen. The headless one shows nothing
// and needs nothing; snapshots work with every backend.
#include "bios/display.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const display_backend headless{"none", nullptr, nullptr, nullptr};

const display_backend* choose()
{
    const char* v = std::getenv("QEL_DISPLAY");
    if (!v || !*v || std::strcmp(v, "auto") == 0) {
        bool server = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
        const display_backend* w = server ? display_window() : nullptr;
        return w ? w : &headless;
    }
    if (std::strcmp(v, "none") == 0)
        return &headless;
    if (std::strcmp(v, "window") == 0) {
        if (const display_backend* w = display_window())
            return w;
        std::fprintf(stderr, "QEL_DISPLAY=window: this build has no window; running headless\n");
        return &headless;
    }
    std::fprintf(stderr, "QEL_DISPLAY=%s: unknown display; use window, none or auto\n", v);
    std::exit(2);
}

// Chosen before main, so that a wrong setting stops the program at once.
const display_backend* g_display = choose();

}  // namespace

const display_backend& display()
{
    if (!g_display)
        g_display = choose();
    return *g_display;
}
