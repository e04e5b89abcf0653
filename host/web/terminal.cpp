// The terminal in the page: there is none to keep modes of and no signals come, so the
// host's terminal calls do nothing; the page shows the text screen itself (page.js).
#include "host/terminal.h"

void terminal_take(bool) {}
void terminal_give_back() {}
void terminal_raw(bool) {}
void terminal_view_raw(bool) {}
void terminal_view_hooks(const display_signal_hooks*) {}
void terminal_colour(bool) {}
void terminal_leave() {}
