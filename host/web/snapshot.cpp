// Snapshots in the page: the page itself saves the published frame as a PNG (its Save
// screen button and F12, named 0001.png, ... as on Linux), made by the browser; the
// machine writes none, as there is no QEL_SNAPSHOT_DIR in a page.
#include "host/snapshot.h"
#include "host/settings.h"

bool snapshot_take()
{
    return false;
}

bool snapshot_to(const char*)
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

bool snapshot_exit()
{
    return true;
}

bool snapshots_written()
{
    return true;
}

bool snapshot_dir_usable(const char*, std::string& why)
{
    why = "the page saves its screens itself (Save screen, F12)";
    return false;
}
