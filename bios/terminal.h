// The terminal as the program found it, put back on every way out: the end of main, exit,
// and the signals that end or stop a program (SIGINT, SIGTERM, SIGHUP, SIGQUIT end it with
// status 128 + n; SIGTSTP stops it with the terminal restored, SIGCONT takes the key read's
// mode again).
#pragma once

// The key read's mode on standard input (a terminal): no echo, no line editing.
void terminal_raw(bool on);

// An ANSI colour is active on standard output (text.cpp), to be reset on the way out.
void terminal_colour(bool on);

// The terminal put back now, for an end that skips the exit handlers.
void terminal_leave();
