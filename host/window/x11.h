// The window's X server where SDL does not say: whether a window manager can make the
// window fullscreen, and the loss of the connection. Asked of the Xlib that SDL loaded, so
// the window module links no X library of its own; without one, nothing is known.
#pragma once

struct SDL_SysWMmsg;
struct SDL_Window;

// Who can make a window fill the screen.
enum class x11_fullscreen {
    manager,  // the window manager (or not an X server: SDL asks whoever is there)
    itself,   // nobody manages windows: a window placed and sized over the screen fills it
    refused,  // a window manager that offers no fullscreen
};
x11_fullscreen x11_fullscreen_by(void* display);

// At a lost connection lost() is called, and the thread that found it is parked: Xlib ends
// the process when its handler returns, from that thread and with SDL's state half-way.
void x11_on_lost(void (*lost)());

// The event is the X server's word that the window is gone, destroyed by another client:
// SDL says nothing of it.
bool x11_window_destroyed(const SDL_SysWMmsg* msg, SDL_Window* window);

// A request that fails is dropped, where Xlib's own handler would end the program: SDL's
// wake-up of a window that is gone by the time the server reads it (BadWindow) comes back
// as late as SDL's own quit. Before SDL starts.
void x11_drop_failed_requests();
