// The host's start. Nothing happens at load: the machine is powered on at the library's
// first call that needs it (its hooks given, the card of QEL_ADAPTER put in, the text
// colours chosen), nothing said and nothing of the process touched. The process (the
// settings' report, the terminal and its signals) is taken at the first graphics mode or
// console read and, for the library's users, given back with text mode; our programs take
// it at the top of main, strictly, to the end.
#include "bios/adapter.h"
#include "bios/bios.h"
#include "bios/hooks.h"
#include "host/console.h"
#include "host/display.h"
#include "host/host.h"
#include "host/settings.h"
#include "host/snapshot.h"
#include "host/terminal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

bool g_taken = false;
bool g_strict = false;

// A graphics mode is shown and due for the snapshot at exit. The library's users get the
// process back with text mode; our programs keep the host taken to the end.
void mode_set()
{
    const bool graphics = bios_screen_view().graphics;
    if (graphics) {
        host_take();
        snapshot_arm();
    }
    display_mode_set();
    if (!graphics && !g_strict && g_taken) {
        terminal_give_back();
        g_taken = false;
    }
}

// Text mode's colours on standard output: only on a terminal, and not where the
// conventions ask for none (NO_COLOR set, or a dumb terminal).
bool text_colours()
{
    const char* term = std::getenv("TERM");
    bool plain = std::getenv("NO_COLOR") || (term && std::strcmp(term, "dumb") == 0);
    return !plain && isatty(STDOUT_FILENO);
}

// QEL_TRACE=1: every int 10h call on standard error, as passed and as returned.
void trace(const bios_regs& in, const bios_regs& out, void*)
{
    std::fprintf(stderr, "int10 %04X %-22s ax=%04X bx=%04X cx=%04X dx=%04X -> ax=%04X bx=%04X cx=%04X dx=%04X\n",
                 in.ax, bios_call_name(in.ax), in.ax, in.bx, in.cx, in.dx, out.ax, out.bx, out.cx, out.dx);
}

}  // namespace

// The machine given its hooks, once; powered on unless something powered it already (a test
// that put its own card in). An adapter name the card table does not hold leaves the
// default card, and is reported when the host is taken.
void host_power_on()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    bios_set_hooks({mode_set, display_drawing, terminal_colour});
    if (!bios_powered()) {
        bios_reset();
        if (const char* name = setting_adapter(); *name)
            bios_select_adapter(name);
        bios_set_text_output(nullptr, text_colours());
    }
    if (setting_trace())
        bios_set_observer(trace, nullptr);
}

void host_take()
{
    host_power_on();
    if (g_taken)
        return;
    g_taken = true;
    // A program of the library's users goes on past a bad setting: said once.
    static bool reported = false;
    if (!g_strict && !reported) {
        reported = true;
        host_settings_check(stderr);
    }
    terminal_take(g_strict);
}

void host_program_start()
{
    g_strict = true;
    if (!host_settings_check(stderr))
        std::exit(2);
    if (std::strcmp(setting_adapter(), "list") == 0) {
        bios_list_adapters(stdout);
        std::exit(0);
    }
    host_power_on();
    console_install();
    host_take();
}

bool host_strict()
{
    return g_strict;
}

bool host_output_ok(const char* program)
{
    errno = 0;
    bool flushed = std::fflush(stdout) == 0;
    int why = errno;
    if (flushed && !std::ferror(stdout))
        return true;
    // An earlier flush failed and dropped its bytes: its reason is gone with it.
    std::fprintf(stderr, "%s: standard output: %s\n", program,
                 !flushed && why ? std::strerror(why) : "write error");
    return false;
}
