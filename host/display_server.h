// The display servers the environment names, for the display's choice and the window
// module: DISPLAY and WAYLAND_DISPLAY, each when set and not empty.
#pragma once
#include <cstdlib>

struct display_servers {
    const char* x11 = nullptr;
    const char* wayland = nullptr;
    bool any() const { return x11 || wayland; }
};

inline display_servers display_servers_named()
{
    auto named = [](const char* v) {
        const char* d = std::getenv(v);
        return d && *d ? d : nullptr;
    };
    return {named("DISPLAY"), named("WAYLAND_DISPLAY")};
}

inline constexpr char no_display_server[] = "no display server (DISPLAY and WAYLAND_DISPLAY are unset)";
