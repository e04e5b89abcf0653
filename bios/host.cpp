// The host's start: the settings checked, its hooks given to the machine, and the machine
// powered on with the card of QEL_ADAPTER. Each hook is a call into the host's own pieces.
#include "bios/adapter.h"
#include "bios/bios.h"
#include "bios/display.h"
#include "bios/hooks.h"
#include "bios/host.h"
#include "bios/terminal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A graphics mode is shown and due for the snapshot at exit.
void mode_set()
{
    if (bios_screen_view().graphics)
        snapshot_arm();
    display_mode_set();
}

// Before main: the settings checked, so that a wrong one stops the program at once, then
// the card of QEL_ADAPTER; "list" prints the table and ends the program.
struct power_on {
    power_on()
    {
        if (!bios_settings_check(stderr))
            std::exit(2);
        bios_set_hooks({mode_set, display_drawing, terminal_colour});
        bios_reset();
        const char* name = std::getenv("QEL_ADAPTER");
        if (!name || !*name)
            return;
        if (std::strcmp(name, "list") == 0) {
            bios_list_adapters(stdout);
            std::exit(0);
        }
        bios_select_adapter(name);
    }
} g_power_on;

}  // namespace
