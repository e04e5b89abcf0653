// Snapshots in the page: the page itself saves the published frame as a PNG (its Save
// screen button and F12, named 0001.png, ... as on Linux), made by the browser; the
// machine writes none, as there is no QEL_SNAPSHOT_DIR in a page.
#include "host/host.h"
#include "host/settings.h"

bool bios_snapshot()
{
    return false;
}

bool bios_snapshot_to(const char*)
{
    return false;
}

void snapshot_arm() {}

void snapshot_abandon() {}

bool snapshot_key(char* message, size_t size)
{
    if (size)
        *message = '\0';
    return false;
}

bool bios_exit_snapshot()
{
    return true;
}

bool bios_snapshots_written()
{
    return true;
}

int bios_exit_status(int status)
{
    return status;
}

std::string snapshot_dir_refusal(const char*)
{
    return "the page saves its screens itself (Save screen, F12)";
}
