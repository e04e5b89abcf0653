// QEL_DISPLAY: which backend shows the graphics screen (the frames it is shown from are
// published by frames.cpp). The headless backend shows nothing and needs nothing; the window
// is the module qel_window and the terminal the module qel_terminal, loaded at the first
// graphics mode. Snapshots work with every backend.
#include "bios/cp437.h"
#include "host/display.h"
#include "host/display_server.h"
#include "bios/hooks.h"
#include "host/host.h"
#include "host/snapshot.h"
#include "host/module.h"
#include "host/settings.h"
#include "host/terminal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <unistd.h>

namespace {

const display_backend headless{"none", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

bool g_auto = false;  // QEL_DISPLAY=auto (or unset): a headless run at a terminal says so

bool at_terminal()
{
    return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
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

// The displays in the order auto tries them, as QEL_DISPLAY names them: a module to load
// (none: headless), why auto passes it by here ("": silently; null: it may be tried), and
// whether auto goes on to the next when its first mode set fails (a display server that
// does not answer).
struct backend_entry {
    const char* name;
    const char* module;
    const char* (*unfit)();
    bool falls_on;
};

constexpr backend_entry g_backends[] = {
    {"window", "qel_window", [] { return display_servers_named().any() ? nullptr : no_display_server; }, true},
    {"terminal", "qel_terminal", [] { return !at_terminal() ? "" : terminal_unfit(); }, false},
    {"none", nullptr, [] { return static_cast<const char*>(nullptr); }, false},
};
constexpr size_t g_backend_count = std::size(g_backends);

}  // namespace

bool display_usable(const char* v, std::string& why)
{
    if (std::strcmp(v, "window") == 0 && !display_servers_named().any())
        why = no_display_server;
    else if (std::strcmp(v, "terminal") == 0 && !isatty(STDOUT_FILENO))
        why = "standard output is not a terminal";
    else if (const char* unfit = std::strcmp(v, "terminal") == 0 ? terminal_unfit() : nullptr)
        why = unfit;
    else
        return true;
    return false;
}

namespace {

const display_backend* g_display = nullptr;  // loaded at the first graphics mode

// What a module is handed, its settings read when the first one is loaded.
const display_host& module_host()
{
    static const display_host host{display_frame_lock, display_frame_unlock, snapshot_key, cp437_unicode,
                                   terminal_view_raw,  terminal_view_hooks,   setting_trace(), setting_square_aspect(),
                                   setting_terminal_graphics()};
    return host;
}

void close_display()
{
    if (g_display && g_display->close)
        g_display->close();
}

// A display asked for that cannot be opened: said, then our programs end with status 2 and
// any other goes on headless.
const display_backend* unopened(const char* name, const std::string& why)
{
    std::fprintf(stderr, "QEL_DISPLAY=%s: %s\n", name, why.c_str());
    if (host_strict())
        std::exit(2);
    return &headless;
}

// A backend module (qel_window, qel_terminal), or null with the reason.
const display_backend* load_backend(const char* module, std::string& why)
{
    auto entry = reinterpret_cast<display_module_entry>(module_symbol(module, DISPLAY_MODULE_ENTRY, setting_trace(), why));
    if (!entry)
        return nullptr;
    char said[512] = "";
    const display_backend* b = entry(&module_host(), said, sizeof said);
    if (!b)
        why = said;
    static bool closing = false;
    if (b && !closing) {
        closing = true;
        std::atexit(close_display);
    }
    return b;
}

// The headless fallback of auto at a terminal says what is not shown, once.
const display_backend* headless_said(const std::string& why)
{
    if (g_auto && isatty(STDIN_FILENO))
        std::fprintf(stderr, "%s: %s: the graphics screen is not shown; run it where a window can open, "
                     "or with QEL_SNAPSHOT_DIR=DIR to save each screen as a PNG\n", program_invocation_short_name, why.c_str());
    return &headless;
}

size_t g_entry = g_backend_count;  // the row g_display came from

// Auto from row first on: the first that is fit and opens. why holds the reason for the
// rows passed by: each unfit one's, joined, until one fails to open, whose reason it is.
const display_backend* auto_from(size_t first, std::string& why, bool failed)
{
    for (g_entry = first; g_entry < g_backend_count; ++g_entry) {
        const backend_entry& e = g_backends[g_entry];
        if (const char* unfit = e.unfit()) {
            if (*unfit && !failed)
                why += (why.empty() ? "" : ", and ") + std::string(unfit);
            continue;
        }
        if (!e.module)
            break;
        if (const display_backend* b = load_backend(e.module, why))
            return b;
        failed = true;
    }
    return headless_said(why);
}

const display_backend& choose()
{
    if (g_display)
        return *g_display;
    std::string why;
    const char* v = setting_display();
    g_auto = !*v || std::strcmp(v, "auto") == 0;
    if (g_auto)
        return *(g_display = auto_from(0, why, false));
    // Asked for by name: that one or nothing (a value no row has is refused by the settings).
    g_display = &headless;
    for (g_entry = 0; g_entry < g_backend_count; ++g_entry) {
        const backend_entry& e = g_backends[g_entry];
        if (std::strcmp(e.name, v) != 0)
            continue;
        if (e.module && !(g_display = load_backend(e.module, why)))
            g_display = unopened(e.name, why);
        break;
    }
    return *g_display;
}

}  // namespace

const display_backend& display()
{
    return g_display ? *g_display : headless;
}

// The backend chosen at the first graphics mode and told of each mode set; one that cannot
// show it gives way as auto or the program's strictness says.
void display_settle()
{
    if (!g_display && bios_screen_view().graphics)
        choose();
    // The module's reason comes in its buffer (the module contract is C's).
    char said[512] = "";
    if (g_display && g_display->mode_set && !g_display->mode_set(said, sizeof said)) {
        std::string why = said;
        // auto with a display server that does not answer: the terminal, or headless.
        if (g_auto && g_entry < g_backend_count && g_backends[g_entry].falls_on) {
            if (g_display->close)
                g_display->close();
            g_display = auto_from(g_entry + 1, why, true);
            if (!g_display->mode_set || g_display->mode_set(said, sizeof said))
                return;
            why = said;
        }
        const char* name = g_display->name;
        if (!host_strict() && g_display->close)
            g_display->close();
        g_display = unopened(name, why);
    }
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
