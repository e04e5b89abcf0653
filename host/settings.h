// The QEL_ settings of the virtual PC, read and checked in one table (settings.cpp; the check
// is host_settings_check in host.h): every piece reads its setting through its call here,
// none from the environment. A value a setting takes may still be unusable where the program
// runs; the piece that reads the setting says why.
#pragma once
#include <iterator>
#include <string>

// "a, b or c", of a setting's values.
template <class Words>
std::string listed(const Words& w)
{
    std::string out;
    for (size_t i = 0, n = std::size(w); i < n; ++i)
        out += (i == 0 ? "" : i + 1 < n ? ", " : " or ") + std::string(w[i]);
    return out;
}

// The values QEL_TERMINAL_GRAPHICS takes (unset or empty is auto), for the table and the
// terminal module's choice, and the line that refuses another.
inline constexpr const char* term_graphics_values[] = {"auto", "kitty", "iterm", "sixel", "symbols"};

inline std::string term_graphics_refusal(const char* v)
{
    return std::string("QEL_TERMINAL_GRAPHICS=") + v + ": unknown graphics; use " + listed(term_graphics_values);
}

// Whether the display QEL_DISPLAY names can be used here; false with why when not (window
// without a display server, terminal without a terminal that draws) (display.cpp).
bool display_usable(const char* value, std::string& why);

// Whether snapshots can go into the folder QEL_SNAPSHOT_DIR names; false with why when not
// (snapshot.cpp).
bool snapshot_dir_usable(const char* dir, std::string& why);

// Each setting as its piece uses it; unset and empty are the same. The named values come as
// given ("" when unset), even one the table refuses, for the piece to fall back as it does.
const char* setting_adapter();            // QEL_ADAPTER: a card's name, or list
const char* setting_display();            // QEL_DISPLAY
const char* setting_terminal_graphics();  // QEL_TERMINAL_GRAPHICS
bool setting_square_aspect();             // QEL_ASPECT=square
bool setting_trace();                     // QEL_TRACE=1
const char* setting_snapshot_dir();       // QEL_SNAPSHOT_DIR, or null when unset
