// The host: the Linux side under the virtual PC (console and terminal, signals, the display
// and its published frames, snapshots, the settings, the module loader). It powers the
// machine on, gives it its hooks (bios/hooks.h) and reads it only through the view of the
// screen. These are its calls for the programs and for its own pieces.
#pragma once
#include <cstddef>
#include <cstdio>

// The visible screen of the current graphics mode as an 8-bit indexed PNG: into
// QEL_SNAPSHOT_DIR as the next NNNN.png after those already there (false when unset, not in
// a graphics mode, or the file cannot be written), or to a given path.
bool bios_snapshot();
bool bios_snapshot_to(const char* path);

// Every QEL_ setting against the values it takes and what can be used here: the first that
// cannot be used is named on report in one line (the setting, its value, why; for an unknown
// value the values it takes), and false comes back. At start, false ends the program with
// status 2.
bool bios_settings_check(FILE* report);

// The snapshot due at exit (a graphics mode shown, QEL_SNAPSHOT_DIR set), taken now; none is
// then taken at exit unless a graphics mode is set again. False when it was due and could
// not be written.
bool bios_exit_snapshot();
// Whether every snapshot so far was written.
bool bios_snapshots_written();
// A program's exit status as the machine leaves it: the last snapshot taken if the program
// ends in a graphics mode, and 3 in place of 0 when a snapshot could not be written.
int bios_exit_status(int status);

// Within the host (snapshot.cpp): the snapshot at exit armed by a graphics mode; the view's
// snapshot key, the published frame into QEL_SNAPSHOT_DIR or the current folder; the
// snapshot being written under a temporary name removed, for the end by a signal, so safe
// in a signal handler (one unlink).
void snapshot_arm();
bool snapshot_key(char* message, size_t size);
void snapshot_abandon();
