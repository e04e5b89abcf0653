// The QEL_ settings of the virtual PC, checked in one table (settings.cpp; the call is
// host_settings_check in host.h). A value a setting takes may still be unusable where the
// program runs; the piece that reads the setting says why.
#pragma once
#include <string>

// Why the display QEL_DISPLAY names cannot be used here (window without a display server,
// terminal without a terminal that draws), or "" (display.cpp).
std::string display_refusal(const char* value);

// Why snapshots cannot go into the folder QEL_SNAPSHOT_DIR names, or "" (snapshot.cpp).
std::string snapshot_dir_refusal(const char* dir);
