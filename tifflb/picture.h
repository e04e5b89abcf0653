// Whether the picture being drawn comes out whole: each display path clears the mark as it
// starts and sets it where a strip or tile cannot be read or decoded; tf_display_complete
// reads it.
#pragma once

void tf_picture_begin();
void tf_picture_cut();
