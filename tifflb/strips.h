// The strip tables: their length, and which directory they belong to; shared by the
// decoder, the strip loader and the display.
#pragma once
#include "tifflb/tifflb.h"

// Taken from the tables' declaration: the most strips a directory may list, and the most
// the display walks.
constexpr uint32_t TF_MAX_STRIPS = sizeof TF_StripOffsets / sizeof TF_StripOffsets[0];
static_assert(sizeof TF_StripByteCounts / sizeof TF_StripByteCounts[0] == TF_MAX_STRIPS);

// Set when the directory being decoded loads its StripOffsets; cleared as tf_read_ifd
// begins a directory, so that no strip table left by another file is taken for its own.
extern bool tf_offsets_given;
