// Every library message goes through the graphics library's text output, at the
// cursor, in TF_White.
#pragma once
#include "qel_all/qel_all.h"

// Cursor mode 1 and text colour TF_White, before anything is written.
void tf_message_preamble();
