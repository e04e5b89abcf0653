// The strip tables' length, taken from their declaration: the most strips a directory may
// list, and the most the display walks.
#pragma once
#include "tifflb/tifflb.h"

constexpr uint32_t TF_MAX_STRIPS = sizeof TF_StripOffsets / sizeof TF_StripOffsets[0];
static_assert(sizeof TF_StripByteCounts / sizeof TF_StripByteCounts[0] == TF_MAX_STRIPS);
