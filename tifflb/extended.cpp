// The switch between the faithful reader and the extended one.
#include "tifflb/tifflb.h"

namespace {
bool extended_on = false;
}

void tf_set_extended(int on)
{
    extended_on = on != 0;
}

// To be answered by the extended reader's quiet pass over the directory.
int tf_extended_shows(void)
{
    return 0;
}

// To be kept by the display.
int tf_display_complete(void)
{
    return 1;
}
