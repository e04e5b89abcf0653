// The window backend, the module qel_window: an SDL2 window that shows the published frames,
// scaled by a whole factor where one fits, at the shape a 4:3 monitor gave the mode. A thread
// of its own owns SDL and reads nothing but the published frame. F11 (or Alt+Enter) toggles
// fullscreen and F12 writes a snapshot; neither reaches the program. Typed text comes in as
// code page 437 bytes, every other key but a bare modifier as an extended key; closing the
// window is Escape, then the end of input. The thread presents only what changed (a new
// frame, an exposed or resized window, fullscreen) and otherwise waits for events. This file
// is the module: its entry, the hooks the program side calls, the key queue and the
// thread's loop; the rest is in the files window.h names.
#include "host/window/window.h"
#include "host/window/x11.h"
#include "host/display_server.h"
#include "host/threads.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <string>
#include <unistd.h>

const display_host* g_host = nullptr;
bool g_trace = false;
window_state g_win;

void queue_key(int k)
{
    if (g_win.tail - g_win.head < 256) {
        g_win.keys[g_win.tail++ % 256] = k;
        [[maybe_unused]] ssize_t n = ::write(g_win.pipe[1], "k", 1);
    }
    g_win.changed.notify_all();
}

void window_fail(const char* why)
{
    if (!*g_win.failure)
        std::snprintf(g_win.failure, sizeof g_win.failure, "%s", why);
    [[maybe_unused]] ssize_t n = ::write(g_win.pipe[1], "f", 1);
    g_win.changed.notify_all();
}

namespace {

// The window's thread to look again, waiting on SDL's events or on the condition; caller
// holds g_win.lock.
void wake()
{
    g_win.changed.notify_all();
    if (g_win.events) {
        SDL_Event e{};
        e.type = SDL_USEREVENT;
        SDL_PushEvent(&e);
    }
}

std::string server()
{
    display_servers named = display_servers_named();
    std::string at;
    if (named.x11)
        at = std::string("DISPLAY=") + named.x11;
    if (named.wayland)
        at += (at.empty() ? "" : ", ") + std::string("WAYLAND_DISPLAY=") + named.wayland;
    return at;
}

// Only the display servers named in the environment: SDL's offscreen fallback would show
// nothing to anyone.
void choose_driver()
{
    if (std::getenv("SDL_VIDEODRIVER"))
        return;
    display_servers named = display_servers_named();
    bool x11 = named.x11, wayland = named.wayland;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, x11 && wayland ? "x11,wayland" : x11 ? "x11" : "wayland");
}

// This thread is parked where the loss was found; the program side ends the program with
// the reason.
void lost_server()
{
    std::lock_guard<std::mutex> hold(g_win.lock);
    window_fail(("the window's display server went away (" + server() + ")").c_str());
}

void window_close();

// Exit handlers run newest first, and the GL driver registers its own at its first frame
// (its code generator's tables): the close registered after that frame stops this thread
// before they are torn down under it.
// The first mode set waits for it, so no exit comes before.
void close_before_the_driver(const view& v)
{
    if (g_win.drawn || !v.texture)
        return;
    std::atexit(window_close);
    std::lock_guard<std::mutex> hold(g_win.lock);
    g_win.drawn = true;
    g_win.changed.notify_all();
}

// Run as a library thread (threads.h), and so are the threads SDL starts from here: a write
// to a display server that has just gone fails then and the loss is reported as such,
// where SIGPIPE would end the program silently.
void run()
{
    view v;
    x11_drop_failed_requests();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::string why = "cannot reach the display server (" + server() + "): " + SDL_GetError();
        std::lock_guard<std::mutex> hold(g_win.lock);
        window_fail(why.c_str());
        return;
    }
    if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0) {
        x11_on_lost(lost_server);
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);  // a window destroyed by another client
    }
    {
        std::lock_guard<std::mutex> hold(g_win.lock);
        g_win.events = true;
    }
    SDL_Event e;
    bool waited = false;  // e holds the event the wait ended with
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(g_win.lock);
            g_win.fresh = false;  // a frame published from here on wakes the thread again
        }
        if (!follow_mode(v))
            break;
        const char* why = v.upload() ? "new frame" : nullptr;
        for (bool more = waited || SDL_PollEvent(&e); more; more = SDL_PollEvent(&e))
            if (const char* again = handle_event(e, v))
                why = again;
        if (why) {
            v.present(why);
            close_before_the_driver(v);
        }
        {
            std::unique_lock<std::mutex> hold(g_win.lock);
            if (g_win.stop)
                break;
            // Without a window there are no events to wait for, only the program.
            if (!v.window) {
                g_win.changed.wait(hold, [] { return g_win.fresh || g_win.stop || int(g_win.wanted - g_win.made) > 0; });
                waited = false;
                continue;
            }
        }
        waited = SDL_WaitEventTimeout(&e, v.wait_ms()) == 1;
    }
    {
        std::lock_guard<std::mutex> hold(g_win.lock);
        g_win.events = false;
    }
    v.close();
    SDL_Quit();  // all of SDL, its D-Bus connection too: nothing else here uses it
}

void window_close()
{
    if (::getpid() != g_win.owner) {  // a forked child: the window and its thread are its parent's
        if (g_win.thread.joinable())
            g_win.thread.detach();
        return;
    }
    bool lost;
    {
        std::lock_guard<std::mutex> hold(g_win.lock);
        g_win.stop = true;
        lost = *g_win.failure;
        wake();
    }
    if (!g_win.thread.joinable())
        return;
    // An exit from the window's own thread (a library under it ending the program) cannot
    // wait for itself.
    if (lost || g_win.thread.get_id() == std::this_thread::get_id())
        g_win.thread.detach();  // it may be parked where the server went away
    else
        thread_end_within(g_win.thread, g_win.ended, 3000);
}

bool window_mode_set(char* why, size_t size)
{
    const display_frame* f = g_host->frame_lock();
    unsigned serial = f->mode_serial;
    bool graphics = f->graphics;
    g_host->frame_unlock();
    std::unique_lock<std::mutex> hold(g_win.lock);
    if (!g_win.started) {
        if (!graphics)
            return true;
        g_win.started = true;
        g_win.thread = std::thread([] { library_thread(run, &g_win.ended); });
    }
    g_win.wanted = serial;
    wake();
    // The program goes on once the window shows the new mode, so that keys go to it.
    g_win.changed.wait_for(hold, std::chrono::seconds(5),
                           [&] { return (int(g_win.made - serial) >= 0 && (g_win.drawn || !graphics)) || *g_win.failure; });
    if (*g_win.failure) {
        std::snprintf(why, size, "%s", g_win.failure);
        return false;
    }
    return true;
}

void window_frame()
{
    std::lock_guard<std::mutex> hold(g_win.lock);
    if (!g_win.fresh)
        wake();
    g_win.fresh = true;
}

bool window_shown()
{
    std::lock_guard<std::mutex> hold(g_win.lock);
    return g_win.open && !*g_win.failure && !g_win.closed;
}

int window_key(int wait_ms)
{
    std::unique_lock<std::mutex> hold(g_win.lock);
    auto ready = [] { return g_win.head != g_win.tail || g_win.closed || *g_win.failure; };
    if (wait_ms < 0)
        g_win.changed.wait(hold, ready);
    else
        g_win.changed.wait_for(hold, std::chrono::milliseconds(wait_ms), ready);
    if (g_win.head != g_win.tail) {
        char b;
        [[maybe_unused]] ssize_t n = ::read(g_win.pipe[0], &b, 1);
        return g_win.keys[g_win.head++ % 256];
    }
    return g_win.closed || *g_win.failure ? KEY_CLOSED : KEY_NONE;
}

int window_key_fd()
{
    return g_win.pipe[0];
}

const char* window_failure()
{
    std::lock_guard<std::mutex> hold(g_win.lock);
    return *g_win.failure ? g_win.failure : nullptr;
}

const display_backend window_backend{"window",      window_mode_set, window_frame,   window_shown,
                                     window_key,    window_key_fd,   window_failure, window_close};

}  // namespace

extern "C" __attribute__((visibility("default"))) const display_backend* qel_display_backend(
    const display_host* host, char* why, size_t size)
{
    if (::pipe2(g_win.pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::snprintf(why, size, "cannot make the key queue: %s", std::strerror(errno));
        return nullptr;
    }
    g_host = host;
    g_win.owner = ::getpid();
    // Signals act on the program as they would without a window.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    choose_driver();
    g_trace = host->trace;
    return &window_backend;
}
