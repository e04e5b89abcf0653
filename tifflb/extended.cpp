// The switch between the faithful reader and the extended one, and whether the last
// picture came out whole.
#include "tifflb/picture.h"
#include "tifflb/tifflb.h"

namespace {
bool extended_on = false;
bool picture_cut = false;
}  // namespace

void tf_set_extended(int on)
{
    extended_on = on != 0;
}

// To be answered by the extended reader's quiet pass over the directory.
int tf_extended_shows(void)
{
    return 0;
}

void tf_picture_begin()
{
    picture_cut = false;
}

void tf_picture_cut()
{
    picture_cut = true;
}

int tf_display_complete(void)
{
    return picture_cut ? 0 : 1;
}
