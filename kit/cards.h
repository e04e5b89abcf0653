// Cards the adapter table lacks, each built on its default card: the window shapes and the
// memory sizes that drawing must survive. Tests and fuzz targets draw on the same ones.
#pragma once
#include "bios/adapter.h"

#include <cstdint>

// Window A of kb KB, positioned in kb KB steps: at 1 KB shorter than most scan lines.
adapter_profile card_window(const char* name, uint16_t kb);
// Loads through window A at A000h, stores through window B at B000h.
adapter_profile card_write_b000();
// Only memory_64k units of 64 KB: less than the largest modes need.
adapter_profile card_memory(uint16_t memory_64k);
