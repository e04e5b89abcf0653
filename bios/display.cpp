// QEL_DISPLAY: which backend shows the graphics screen, and the frames it is shown from.
// The headless backend shows nothing and needs nothing; the window is the module
// qel_window, loaded at the first graphics mode. Snapshots work with every backend.
#include "bios/cp437.h"
#include "bios/display.h"
#include "bios/module.h"
#include "bios/terminal.h"
#include "bios/video.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace {

const display_backend headless{"none", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

enum class wanted { none, window, any };
bool g_auto = false;  // QEL_DISPLAY=auto (or unset): a headless run at a terminal says so

// Chosen before main, so that a wrong setting stops the program at once.
const wanted g_wanted = [] {
    const char* v = std::getenv("QEL_DISPLAY");
    bool server = (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) ||
                  (std::getenv("WAYLAND_DISPLAY") && *std::getenv("WAYLAND_DISPLAY"));
    g_auto = !v || !*v || std::strcmp(v, "auto") == 0;
    if (g_auto)
        return server ? wanted::any : wanted::none;
    if (std::strcmp(v, "none") == 0)
        return wanted::none;
    if (std::strcmp(v, "window") == 0) {
        if (!server) {
            std::fprintf(stderr, "QEL_DISPLAY=window: no display server (DISPLAY and WAYLAND_DISPLAY are unset)\n");
            std::exit(2);
        }
        return wanted::window;
    }
    std::fprintf(stderr, "QEL_DISPLAY=%s: unknown display; use window, none or auto\n", v);
    std::exit(2);
}();

const display_backend* g_display = nullptr;  // loaded at the first graphics mode

// The published frame and what it is copied into.
std::mutex g_frame_lock;
display_frame g_frame{};
std::vector<uint8_t> g_pixels;
timespec g_published{};

const display_frame* host_frame_lock()
{
    g_frame_lock.lock();
    return &g_frame;
}

void host_frame_unlock()
{
    g_frame_lock.unlock();
}

const display_host g_host{host_frame_lock, host_frame_unlock, snapshot_key, cp437_unicode};

void close_display()
{
    if (g_display && g_display->close)
        g_display->close();
}

// The window module, or null with the reason.
const display_backend* load_window(char* why, size_t size)
{
    auto entry = reinterpret_cast<display_module_entry>(module_symbol("qel_window", DISPLAY_MODULE_ENTRY, why, size));
    if (!entry)
        return nullptr;
    const display_backend* b = entry(&g_host, why, size);
    if (b)
        std::atexit(close_display);
    return b;
}

const display_backend& choose()
{
    if (g_display)
        return *g_display;
    g_display = &headless;
    char why[512] = "no display server (DISPLAY and WAYLAND_DISPLAY are unset)";
    if (g_wanted != wanted::none) {
        if (const display_backend* w = load_window(why, sizeof why))
            return *(g_display = w);
        if (g_wanted == wanted::window) {
            std::fprintf(stderr, "QEL_DISPLAY=window: %s\n", why);
            std::exit(2);
        }
    }
    if (g_auto && isatty(STDIN_FILENO))
        std::fprintf(stderr, "%s: %s: the graphics screen is not shown; run it where a window can open, "
                     "or with QEL_SNAPSHOT_DIR=DIR to save each screen as a PNG\n", program_invocation_short_name, why);
    return *g_display;
}

void publish(bool new_mode)
{
    std::lock_guard<std::mutex> hold(g_frame_lock);
    display_frame& f = g_frame;
    ++f.serial;
    f.mode_serial += new_mode;
    f.mode = g_video.mode;
    f.graphics = graphics_mode();
    f.width = f.graphics ? g_video.shown->width : 0;
    f.height = f.graphics ? g_video.shown->height : 0;
    g_pixels.resize(size_t(f.width) * f.height);
    for (uint32_t y = 0; y < f.height; ++y) {
        uint8_t* row = &g_pixels[size_t(y) * f.width];
        std::memmove(row, visible_row(y, row), f.width);
    }
    f.pixels = g_pixels.data();
    std::memcpy(f.dac, g_video.dac, sizeof f.dac);
    clock_gettime(CLOCK_MONOTONIC_COARSE, &g_published);
}

void tell_backend()
{
    if (g_display && g_display->frame)
        g_display->frame();
}

}  // namespace

const display_backend& display()
{
    return g_display ? *g_display : headless;
}

void display_publish()
{
    publish(false);
    tell_backend();
}

void display_mode_set()
{
    publish(true);
    if (!g_display && graphics_mode())
        choose();
    char why[512] = "";
    if (g_display && g_display->mode_set && !g_display->mode_set(why, sizeof why)) {
        std::fprintf(stderr, "QEL_DISPLAY=%s: %s\n", g_display->name, why);
        std::exit(2);
    }
}

void display_drawing()
{
    if (!g_display || !g_display->frame)
        return;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    long ms = (now.tv_sec - g_published.tv_sec) * 1000 + (now.tv_nsec - g_published.tv_nsec) / 1000000;
    if (ms < 16)
        return;
    display_publish();
    display_check();
}

// Without the exit handlers: the libraries under a lost display would wait at their ends
// for the display's lock, held where the loss was found.
void display_check()
{
    const display_backend& d = display();
    if (const char* why = d.failure ? d.failure() : nullptr) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, why);
        terminal_leave();
        ::_exit(2);
    }
}

const display_frame* display_frame_lock()
{
    return host_frame_lock();
}

void display_frame_unlock()
{
    host_frame_unlock();
}
