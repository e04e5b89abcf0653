// Fullscreen and scaling: the shape each mode is shown at, the whole scale that fits, and F11,
// by the window manager where one offers it, by the window's own place and size where no
// manager runs (SDL's fullscreen would ask nobody there), or refused with a note in the title.
#include "host/window/window.h"
#include "host/window/x11.h"

#include <SDL_syswm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

// The shape a screen is shown at: mode 100h's 640 x 400 as a 4:3 monitor showed it, rows 1.2
// times as tall; QEL_ASPECT=square keeps square pixels.
void mode_shape(int w, int h, int& sw, int& sh)
{
    bool square = g_host->square_aspect;
    sw = w;
    sh = !square && w == 640 && h == 400 ? 480 : h;
}

// The largest whole multiple of the shape that fits, or the largest fit when none does.
SDL_Rect scaled_fit(int sw, int sh, int ow, int oh)
{
    int scale = std::min(ow / sw, oh / sh);
    int w = sw * scale, h = sh * scale;
    if (scale < 1) {
        double f = std::min(double(ow) / sw, double(oh) / sh);
        w = std::max(1, int(sw * f));
        h = std::max(1, int(sh * f));
    }
    return SDL_Rect{(ow - w) / 2, (oh - h) / 2, w, h};
}

namespace {

// Who can make the window fill the screen; on an X server without a window manager SDL's
// fullscreen asks nobody, and then draws for a screen-sized window that never was.
x11_fullscreen fullscreen_by(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return x11_fullscreen::manager;
    return x11_fullscreen_by(info.info.x11.display);
}

}  // namespace

// F11: fullscreen by the manager, or by the window's own place and size where nobody manages
// windows, or refused with a note in the title.
void toggle_fullscreen(view& v)
{
    if (v.filling) {
        SDL_SetWindowSize(v.window, v.before.w, v.before.h);
        SDL_SetWindowPosition(v.window, v.before.x, v.before.y);
        v.filling = false;
        return;
    }
    if (SDL_GetWindowFlags(v.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) {
        SDL_SetWindowFullscreen(v.window, 0);
        return;
    }
    switch (fullscreen_by(v.window)) {
    case x11_fullscreen::manager:
        SDL_SetWindowFullscreen(v.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        return;
    case x11_fullscreen::itself: {
        SDL_Rect screen;
        int at = SDL_GetWindowDisplayIndex(v.window);
        if (at < 0 || SDL_GetDisplayBounds(at, &screen) != 0) {
            v.say("no fullscreen: the screen's size is not known");
            return;
        }
        SDL_GetWindowPosition(v.window, &v.before.x, &v.before.y);
        SDL_GetWindowSize(v.window, &v.before.w, &v.before.h);
        SDL_SetWindowPosition(v.window, screen.x, screen.y);
        SDL_SetWindowSize(v.window, screen.w, screen.h);
        SDL_RaiseWindow(v.window);
        v.filling = true;
        return;
    }
    case x11_fullscreen::refused:
        v.say("no fullscreen: the window manager does not offer it");
        return;
    }
}
