// The host: the Linux side under the virtual PC (console and terminal, signals, the display
// and its published frames, snapshots, the settings, the module loader; the window module
// in window/, the terminal module in term/). It powers the
// machine on, gives it its hooks (bios/hooks.h) and reads it only through the view of the
// screen. These are its calls for the programs and for its own pieces.
#pragma once
#include <cstdio>

// The machine powered on and given its hooks, at the first call that needs it (the library's
// calls, the console's, a snapshot's); once.
void host_power_on();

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

// Standard output flushed: false when some of what the program and the text screen wrote
// to it could not be written (a full disk), the reason then on standard error after
// "program: standard output: ".
bool host_output_ok(const char* program);

// Every QEL_ setting against the values it takes and what can be used here: the first that
// cannot be used is named on report in one line (the setting, its value, why; for an unknown
// value the values it takes), and false comes back.
bool host_settings_check(FILE* report);
