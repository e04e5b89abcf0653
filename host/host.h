// The host: the Linux side under the virtual PC (console and terminal, signals, the display
// and its published frames, snapshots, the settings, the module loader; the window module
// in window/, the terminal module in term/). It powers the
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

// Our programs' start, at the top of main: every setting checked (a bad one is one line and
// status 2), QEL_ADAPTER=list answered with the card table, standard input made the
// console, and the process taken at once (host_take).
void host_program_start();

// The process taken, once: a bad setting reported (for a program of the library's users),
// the terminal's state kept and its signals taken. Nothing of it happens before; it comes
// with the first mode set or console read.
void host_take();

// A program of ours started the host: a display that cannot be opened ends it with status 2
// where the library's other programs go on headless.
bool host_strict();

// Every QEL_ setting against the values it takes and what can be used here: the first that
// cannot be used is named on report in one line (the setting, its value, why; for an unknown
// value the values it takes), and false comes back.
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
