// QEL_DISPLAY: which backend shows the graphics screen, and the frames it is shown from.
// The headless backend shows nothing and needs nothing; the window is the module
// qel_window and the terminal the module qel_terminal, loaded at the first graphics mode.
// Snapshots work with every backend.
#include "bios/cp437.h"
#include "bios/display.h"
#include "bios/hooks.h"
#include "bios/host.h"
#include "bios/module.h"
#include "bios/settings.h"
#include "bios/term_draw.h"
#include "bios/terminal.h"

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

// any: a window, else the terminal when both ends of the console are terminals that draw,
// else none.
enum class wanted { none, window, terminal, any };

bool g_auto = false;  // QEL_DISPLAY=auto (or unset): a headless run at a terminal says so

bool at_terminal()
{
    return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
}

bool display_server()
{
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

// A terminal with no type, or the dumb one, shows text only: nothing is drawn there.
const char* terminal_unfit()
{
    const char* term = std::getenv("TERM");
    if (!term || !*term)
        return "the terminal's type is unknown (TERM is unset)";
    if (std::strcmp(term, "dumb") == 0)
        return "the terminal shows text only (TERM=dumb)";
    return nullptr;
}

// The terminal auto may draw in: both ends of the console at one that draws.
bool terminal_fit()
{
    return at_terminal() && !terminal_unfit();
}

// What QEL_DISPLAY asks for, read at the first graphics mode; the value is checked with the
// other settings at start (display_refusal).
wanted g_wanted = wanted::none;

wanted display_wanted()
{
    const char* v = std::getenv("QEL_DISPLAY");
    bool server = display_server();
    g_auto = !v || !*v || std::strcmp(v, "auto") == 0;
    if (g_auto)
        return server ? wanted::any : terminal_fit() ? wanted::terminal : wanted::none;
    if (std::strcmp(v, "terminal") == 0)
        return wanted::terminal;
    if (std::strcmp(v, "window") == 0)
        return wanted::window;
    return wanted::none;
}

}  // namespace

std::string display_refusal(const char* v)
{
    if (std::strcmp(v, "window") == 0 && !display_server())
        return "no display server (DISPLAY and WAYLAND_DISPLAY are unset)";
    if (std::strcmp(v, "terminal") == 0) {
        if (!isatty(STDOUT_FILENO))
            return "standard output is not a terminal";
        if (const char* why = terminal_unfit())
            return why;
    }
    return "";
}

namespace {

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

const display_host g_host{host_frame_lock, host_frame_unlock, snapshot_key, cp437_unicode, terminal_view_raw,
                          terminal_view_hooks};

void close_display()
{
    if (g_display && g_display->close)
        g_display->close();
}

// A display asked for that cannot be opened: said, then our programs end with status 2 and
// any other goes on headless.
const display_backend* unopened(const char* name, const char* why)
{
    std::fprintf(stderr, "QEL_DISPLAY=%s: %s\n", name, why);
    if (host_strict())
        std::exit(2);
    return &headless;
}

// A backend module (qel_window, qel_terminal), or null with the reason.
const display_backend* load_backend(const char* module, char* why, size_t size)
{
    auto entry = reinterpret_cast<display_module_entry>(module_symbol(module, DISPLAY_MODULE_ENTRY, why, size));
    if (!entry)
        return nullptr;
    const display_backend* b = entry(&g_host, why, size);
    static bool closing = false;
    if (b && !closing) {
        closing = true;
        std::atexit(close_display);
    }
    return b;
}

// The terminal, when the program asked for it or auto comes to it; else headless, the
// reason in why.
const display_backend* terminal_or_headless(char* why, size_t size)
{
    if (g_wanted == wanted::any && !terminal_fit())
        return &headless;
    if (const display_backend* t = load_backend("qel_terminal", why, size))
        return t;
    return g_auto ? &headless : unopened("terminal", why);
}

// The headless fallback of auto at a terminal says what is not shown, once.
const display_backend* headless_said(const char* why)
{
    if (g_auto && isatty(STDIN_FILENO))
        std::fprintf(stderr, "%s: %s: the graphics screen is not shown; run it where a window can open, "
                     "or with QEL_SNAPSHOT_DIR=DIR to save each screen as a PNG\n", program_invocation_short_name, why);
    return &headless;
}

const display_backend& choose()
{
    if (g_display)
        return *g_display;
    char why[512] = "no display server (DISPLAY and WAYLAND_DISPLAY are unset)";
    g_wanted = display_wanted();
    if (g_wanted == wanted::none && g_auto && at_terminal())
        std::snprintf(why + std::strlen(why), sizeof why - std::strlen(why), ", and %s", terminal_unfit());
    g_display = &headless;
    if (g_wanted == wanted::window || g_wanted == wanted::any) {
        if (const display_backend* w = load_backend("qel_window", why, sizeof why))
            return *(g_display = w);
        if (g_wanted == wanted::window)
            return *(g_display = unopened("window", why));
    }
    if (g_wanted == wanted::terminal || g_wanted == wanted::any)
        g_display = terminal_or_headless(why, sizeof why);
    if (g_display == &headless)
        g_display = headless_said(why);
    return *g_display;
}

void publish(bool new_mode)
{
    std::lock_guard<std::mutex> hold(g_frame_lock);
    display_frame& f = g_frame;
    const bios_screen screen = bios_screen_view();
    ++f.serial;
    f.mode_serial += new_mode;
    f.mode = screen.mode;
    f.graphics = screen.graphics;
    f.width = screen.width;
    f.height = screen.height;
    g_pixels.resize(size_t(f.width) * f.height);
    for (uint32_t y = 0; y < f.height; ++y) {
        uint8_t* row = &g_pixels[size_t(y) * f.width];
        std::memmove(row, bios_visible_row(y, row), f.width);
    }
    f.pixels = g_pixels.data();
    std::memcpy(f.dac, screen.dac, sizeof f.dac);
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

namespace {

void settle_display()
{
    if (!g_display && bios_screen_view().graphics)
        choose();
    char why[512] = "";
    if (g_display && g_display->mode_set && !g_display->mode_set(why, sizeof why)) {
        // auto with a display server that does not answer: the terminal, or headless.
        if (g_wanted == wanted::any && std::strcmp(g_display->name, "window") == 0) {
            if (g_display->close)
                g_display->close();
            g_display = terminal_or_headless(why, sizeof why);
            if (g_display == &headless)
                g_display = headless_said(why);
            if (!g_display->mode_set || g_display->mode_set(why, sizeof why))
                return;
        }
        const char* name = g_display->name;
        if (!host_strict() && g_display->close)
            g_display->close();
        g_display = unopened(name, why);
    }
}

}  // namespace

void display_mode_set()
{
    publish(true);
    settle_display();
    // Drawing has the display called only when it takes frames (window, terminal).
    bios_watch_drawing(g_display && g_display->frame);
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
