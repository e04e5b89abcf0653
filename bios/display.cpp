// QEL_DISPLAY: which backend shows the graphics screen. The headless one shows nothing
// and needs nothing; snapshots work with every backend.
#include "bios/display.h"
#include "bios/term_draw.h"
#include "bios/video.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace {

const display_backend headless{"none", nullptr, nullptr, nullptr};

// A backend module, qel_all/NAME.so beside the program's lib folder.
const display_backend* load_module(const char* name)
{
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return nullptr;
    self[n] = 0;
    std::string dir(self);
    dir = dir.substr(0, dir.rfind('/'));
    std::string path = dir.substr(0, dir.rfind('/')) + "/lib/qel_all/" + name + ".so";
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        std::fprintf(stderr, "QEL_DISPLAY: %s\n", dlerror());
        return nullptr;
    }
    auto entry = reinterpret_cast<const display_backend* (*)()>(dlsym(h, "qel_display_module"));
    return entry ? entry() : nullptr;
}

// The terminal module is loaded at the first graphics mode, so that a program that never
// leaves text mode loads neither libchafa nor GLib.
const display_backend* g_terminal = nullptr;

void terminal_mode_set()
{
    if (!g_terminal && graphics_mode()) {
        g_terminal = load_module("qel_terminal");
        if (!g_terminal)
            std::exit(2);
    }
    if (g_terminal && g_terminal->mode_set)
        g_terminal->mode_set();
}

bool terminal_shown()
{
    return g_terminal && g_terminal->shown();
}

int terminal_key()
{
    return g_terminal ? g_terminal->key() : -1;
}

const display_backend terminal{"terminal", terminal_mode_set, terminal_shown, terminal_key};

const display_backend* terminal_checked()
{
    const char* graphics = std::getenv("QEL_TERMINAL_GRAPHICS");
    if (!term_graphics_known(graphics)) {
        std::fprintf(stderr, "%s\n", term_graphics_refusal(graphics).c_str());
        std::exit(2);
    }
    return &terminal;
}

const display_backend* choose()
{
    const char* v = std::getenv("QEL_DISPLAY");
    if (!v || !*v || std::strcmp(v, "auto") == 0) {
        bool server = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
        if (const display_backend* w = server ? display_window() : nullptr)
            return w;
        if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO))
            return terminal_checked();
        return &headless;
    }
    if (std::strcmp(v, "none") == 0)
        return &headless;
    if (std::strcmp(v, "terminal") == 0) {
        if (!isatty(STDOUT_FILENO)) {
            std::fprintf(stderr, "QEL_DISPLAY=terminal: standard output is not a terminal\n");
            std::exit(2);
        }
        return terminal_checked();
    }
    if (std::strcmp(v, "window") == 0) {
        if (const display_backend* w = display_window())
            return w;
        std::fprintf(stderr, "QEL_DISPLAY=window: this build has no window; running headless\n");
        return &headless;
    }
    std::fprintf(stderr, "QEL_DISPLAY=%s: unknown display; use window, terminal, none or auto\n", v);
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
