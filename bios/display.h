// Display backends: what shows the graphics screen. Each hook only reads the adapter's
// state; a backend without a hook does nothing there. The headless backend has none.
#pragma once
#include <cstdint>

struct display_backend {
    const char* name;
    void (*mode_set)();  // after every mode set: open, resize or close the view
    bool (*shown)();     // a view is on the screen and takes keys
    int (*key)();        // the next key typed into the view (blocking); -1 once it is closed
};

// The backend QEL_DISPLAY chose: "window", "none", or "auto" (a window when a display
// server answers). An unknown value ends the program before main.
const display_backend& display();

// The window, when SDL is built in (display_sdl.cpp).
const display_backend* display_window();

// One row of the visible screen of the current graphics mode (from the display start);
// bytes past the end of memory come out as colour 0 through scratch.
const uint8_t* visible_row(uint32_t y, uint8_t* scratch);
