// The X server under the window: who can make it fullscreen (a window manager selects the
// root window's substructure redirection, and one that offers fullscreen lists
// _NET_WM_STATE_FULLSCREEN in _NET_SUPPORTED), and Xlib's handler for a lost connection.
#include "host/window/x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <SDL.h>
#include <SDL_syswm.h>

#include <dlfcn.h>
#include <unistd.h>

namespace {

// A function of the Xlib already loaded, or null.
template <typename F>
F* xlib(const char* name)
{
    static void* lib = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    return lib ? reinterpret_cast<F*>(::dlsym(lib, name)) : nullptr;
}

bool lists(Display* d, Window root, Atom list, Atom wanted)
{
    auto get = xlib<decltype(XGetWindowProperty)>("XGetWindowProperty");
    auto release = xlib<decltype(XFree)>("XFree");
    if (!get || !release)
        return false;
    bool found = false;
    long from = 0;
    for (unsigned long after = 1; after > 0;) {
        Atom type;
        int format;
        unsigned long n;
        unsigned char* data = nullptr;
        if (get(d, root, list, from, 256, False, XA_ATOM, &type, &format, &n, &after, &data) != Success || !data)
            return found;
        if (type == XA_ATOM && format == 32) {
            const auto* atoms = reinterpret_cast<const Atom*>(data);  // format 32 comes as longs
            for (unsigned long i = 0; i < n; ++i)
                found = found || atoms[i] == wanted;
        }
        release(data);
        from += long(n);
        if (type != XA_ATOM || format != 32)
            break;
    }
    return found;
}

}  // namespace

x11_fullscreen x11_fullscreen_by(void* display)
{
    auto attributes = xlib<decltype(XGetWindowAttributes)>("XGetWindowAttributes");
    auto intern = xlib<decltype(XInternAtom)>("XInternAtom");
    if (!display || !attributes || !intern)
        return x11_fullscreen::manager;
    auto* d = static_cast<Display*>(display);
    Window root = DefaultRootWindow(d);
    XWindowAttributes a;
    if (!attributes(d, root, &a))
        return x11_fullscreen::manager;
    if (!(a.all_event_masks & SubstructureRedirectMask))
        return x11_fullscreen::itself;
    Atom supported = intern(d, "_NET_SUPPORTED", True), full = intern(d, "_NET_WM_STATE_FULLSCREEN", True);
    return supported && full && lists(d, root, supported, full) ? x11_fullscreen::manager : x11_fullscreen::refused;
}

void x11_on_lost(void (*lost)())
{
    static void (*g_lost)() = nullptr;
    g_lost = lost;
    auto set = xlib<decltype(XSetIOErrorHandler)>("XSetIOErrorHandler");
    if (set)
        set([](Display*) -> int {
            g_lost();
            for (;;)
                ::pause();
        });
}

bool x11_window_destroyed(const SDL_SysWMmsg* msg, SDL_Window* window)
{
    if (!msg || !window || msg->subsystem != SDL_SYSWM_X11 || msg->msg.x11.event.type != DestroyNotify)
        return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    return SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11 &&
           msg->msg.x11.event.xdestroywindow.window == info.info.x11.window;
}

void x11_drop_failed_requests()
{
    // Loaded here (SDL loads the same library next), so that the handler is in place before
    // SDL keeps the one it finds, calls it from its own and puts it back when it quits.
    void* lib = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    auto set = lib ? reinterpret_cast<decltype(XSetErrorHandler)*>(::dlsym(lib, "XSetErrorHandler")) : nullptr;
    if (set)
        set([](Display*, XErrorEvent*) -> int { return 0; });
}
