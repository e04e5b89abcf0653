// The terminal as the program found it, put back on every way out: the end of main, exit,
// and every signal whose default action ends or stops the program. An end by signal n
// gives status 128 + n, a crash still ends as that crash; a stop gives the terminal back
// and a continue in the foreground takes the key read's mode (and the view) again.
#pragma once

struct display_signal_hooks;

// The terminal's state kept and the signal table taken, once, with the exit handler that
// puts the terminal back. chain: a handler already there is called after ours; else a
// signal with a handler of the program's is left to it.
void terminal_take(bool chain);

// What terminal_take changed given back: the modes as found, and each signal's handler as
// it was where ours is still there. Taken again by the next terminal_take.
void terminal_give_back();

// The key read's mode on standard input (a terminal): no echo, no line editing.
void terminal_raw(bool on);

// The view's key mode: the key read's, and no literal-next or discard characters.
void terminal_view_raw(bool on);

// The view's part in every end, stop and continue, called from the one handler. A handler
// the program installed meanwhile is called once the terminal is given back, and when it
// returns the terminal is taken again.
void terminal_view_hooks(const display_signal_hooks* hooks);

// An ANSI colour is active on standard output (the machine's text colour hook), to be reset
// on the way out.
void terminal_colour(bool on);

// The terminal put back now, for an end that skips the exit handlers.
void terminal_leave();
