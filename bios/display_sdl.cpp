// The window backend, the module qel_window: an SDL2 window that shows the published frames,
// scaled by a whole factor where one fits, at the shape a 4:3 monitor gave the mode. A thread
// of its own owns SDL and reads nothing but the published frame. F11 (or Alt+Enter) toggles
// fullscreen and F12 writes a snapshot; neither reaches the program. Typed text comes in as
// code page 437 bytes, every other key but a bare modifier as an extended key; closing the
// window is Escape, then the end of input. The thread presents only what changed (a new
// frame, an exposed or resized window, fullscreen) and otherwise waits for events.
#include "bios/display.h"
#include "bios/display_x11.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

constexpr int ESC = 27;

const display_host* g_host = nullptr;
bool g_trace = false;  // QEL_TRACE: each present logged

struct window_state {
    std::mutex lock;
    std::condition_variable changed;
    std::thread thread;
    bool started = false, stop = false;
    unsigned wanted = 0, made = 0;  // mode serials asked for and shown
    bool drawn = false;             // the first frame is on the screen
    bool fresh = false;             // a frame was published since the last look
    bool events = false;            // SDL's events are up: a wake-up goes through them
    bool open = false, closed = false;
    char failure[256] = "";         // why the window stopped, once it has
    int keys[256];
    unsigned head = 0, tail = 0;
    int pipe[2] = {-1, -1};  // one byte in it per key queued
};

window_state g_win;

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

// Caller holds g_win.lock.
void push_key(int k)
{
    if (g_win.tail - g_win.head < 256) {
        g_win.keys[g_win.tail++ % 256] = k;
        [[maybe_unused]] ssize_t n = ::write(g_win.pipe[1], "k", 1);
    }
    g_win.changed.notify_all();
}

// Caller holds g_win.lock.
void fail(const char* why)
{
    if (!*g_win.failure)
        std::snprintf(g_win.failure, sizeof g_win.failure, "%s", why);
    [[maybe_unused]] ssize_t n = ::write(g_win.pipe[1], "f", 1);
    g_win.changed.notify_all();
}

// A Unicode character as the code page 437 byte that draws it, or -1.
int cp437_of(uint32_t c)
{
    if (c >= 0x20 && c < 0x7F)
        return int(c);
    for (int b = 0x80; b < 256; ++b)
        if (g_host->cp437_unicode[b] == c)
            return b;
    return -1;
}

void text_input(const char* s)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    std::lock_guard<std::mutex> hold(g_win.lock);
    while (*p) {
        uint32_t c = *p++;
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        c &= extra == 3 ? 0x07 : extra == 2 ? 0x0F : extra == 1 ? 0x1F : 0x7F;
        for (; extra > 0 && (*p & 0xC0) == 0x80; --extra)
            c = c << 6 | (*p++ & 0x3F);
        int b = cp437_of(c);
        if (b >= 0)
            push_key(b);
    }
}

// What a key press gives the program: a byte, KEY_EXTENDED, or KEY_NONE where text input
// brings the character (or nothing is due, as for a bare modifier).
int key_of(const SDL_Keysym& k)
{
    const SDL_Keycode s = k.sym;
    switch (s) {
    case SDLK_ESCAPE: return ESC;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return '\r';
    case SDLK_BACKSPACE: return 8;
    case SDLK_TAB: return '\t';
    case SDLK_LCTRL: case SDLK_RCTRL: case SDLK_LSHIFT: case SDLK_RSHIFT: case SDLK_LALT:
    case SDLK_RALT: case SDLK_LGUI: case SDLK_RGUI: case SDLK_MODE: case SDLK_CAPSLOCK:
    case SDLK_NUMLOCKCLEAR: case SDLK_SCROLLLOCK: case SDLK_APPLICATION: case SDLK_UNKNOWN:
        return KEY_NONE;
    case SDLK_KP_DIVIDE: case SDLK_KP_MULTIPLY: case SDLK_KP_MINUS: case SDLK_KP_PLUS:
        return KEY_NONE;
    case SDLK_DELETE: return KEY_EXTENDED;
    default: break;
    }
    if ((k.mod & KMOD_CTRL) && s >= SDLK_a && s <= SDLK_z)
        return int(s - SDLK_a + 1);
    if (s >= SDLK_KP_1 && s <= SDLK_KP_PERIOD)
        return (k.mod & KMOD_NUM) ? KEY_NONE : KEY_EXTENDED;
    if (s >= 0x20 && s < 0x7F)
        return KEY_NONE;  // its character arrives as text
    return s & SDLK_SCANCODE_MASK ? KEY_EXTENDED : KEY_NONE;
}

// The shape a screen is shown at: mode 100h's 640 x 400 as a 4:3 monitor showed it, rows 1.2
// times as tall; QEL_ASPECT=square keeps square pixels.
void shape(int w, int h, int& sw, int& sh)
{
    const char* a = std::getenv("QEL_ASPECT");
    bool square = a && std::strcmp(a, "square") == 0;
    sw = w;
    sh = !square && w == 640 && h == 400 ? 480 : h;
}

// The largest whole multiple of the shape that fits, or the largest fit when none does.
SDL_Rect fit(int sw, int sh, int ow, int oh)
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

struct view {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int w = 0, h = 0;
    unsigned seen = 0;         // serial of the frame in the texture
    Uint32 title_until = 0;    // the title shows a message until then
    bool filling = false;      // placed and sized over the screen by itself (no manager)
    SDL_Rect before{};         // where it stood before that

    void close()
    {
        if (texture)
            SDL_DestroyTexture(texture);
        if (renderer)
            SDL_DestroyRenderer(renderer);
        if (window)
            SDL_DestroyWindow(window);
        *this = view{};
    }

    // Opens at the largest whole scale that fits the desktop.
    bool open(int width, int height)
    {
        SDL_DisplayMode desk;
        int dw = 1280, dh = 800;
        if (SDL_GetDesktopDisplayMode(0, &desk) == 0) {
            dw = desk.w - 32;
            dh = desk.h - 64;
        }
        int sw, sh;
        shape(width, height, sw, sh);
        SDL_Rect r = fit(sw, sh, dw, dh);
        window = SDL_CreateWindow(program_invocation_short_name, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  r.w, r.h, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (!window)
            return false;
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
        if (!renderer)
            renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer)
            return false;
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                    width, height);
        w = width;
        h = height;
        SDL_StartTextInput();
        return texture != nullptr;
    }

    // The published frame into the texture, if it is new and of this size; true if it was.
    bool upload()
    {
        bool fresh = false;
        const display_frame* f = g_host->frame_lock();
        if (texture && f->serial != seen && f->graphics && int(f->width) == w && int(f->height) == h) {
            seen = f->serial;
            void* pixels;
            int pitch;
            if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) == 0) {
                uint32_t colour[256];
                for (int i = 0; i < 256; ++i) {
                    const uint8_t* c = f->dac[i];
                    colour[i] = 0xFF000000u | uint32_t(dac_widen(c[0])) << 16 | uint32_t(dac_widen(c[1])) << 8 |
                                dac_widen(c[2]);
                }
                for (int y = 0; y < h; ++y) {
                    const uint8_t* row = f->pixels + size_t(y) * size_t(w);
                    auto* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
                    for (int x = 0; x < w; ++x)
                        out[x] = colour[row[x]];
                }
                SDL_UnlockTexture(texture);
                fresh = true;
            }
        }
        g_host->frame_unlock();
        return fresh;
    }

    void present(const char* why)
    {
        if (!texture)
            return;
        int ow = 0, oh = 0;
        SDL_GetRendererOutputSize(renderer, &ow, &oh);
        int sw, sh;
        shape(w, h, sw, sh);
        SDL_Rect dst = fit(sw, sh, std::max(ow, 1), std::max(oh, 1));
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, &dst);
        SDL_RenderPresent(renderer);
        if (g_trace)
            std::fprintf(stderr, "window present %dx%d: %s\n", ow, oh, why);
    }

    void say(const char* message)
    {
        SDL_SetWindowTitle(window, message);
        title_until = SDL_GetTicks() + 3000;
        title_until += !title_until;  // 0 means no message
    }

    // How long the events may be waited for: until the title's message is due to go.
    int wait_ms()
    {
        if (!title_until)
            return -1;
        if (SDL_TICKS_PASSED(SDL_GetTicks(), title_until)) {
            SDL_SetWindowTitle(window, program_invocation_short_name);
            title_until = 0;
            return -1;
        }
        return int(title_until - SDL_GetTicks()) + 1;
    }
};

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

// An event from SDL; the reason to present the screen again, or null.
const char* handle(const SDL_Event& e, view& v)
{
    if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
        // Gone from the screen at once; the program ends at its next wait for input.
        if (v.window)
            SDL_HideWindow(v.window);
        std::lock_guard<std::mutex> hold(g_win.lock);
        if (!g_win.closed) {
            push_key(ESC);
            g_win.closed = true;
            // Never read: the key queue stays readable once nothing more can come.
            [[maybe_unused]] ssize_t n = ::write(g_win.pipe[1], "c", 1);
        }
        return nullptr;
    }
    if (e.type == SDL_WINDOWEVENT) {
        switch (e.window.event) {
        case SDL_WINDOWEVENT_EXPOSED: return "exposed";
        case SDL_WINDOWEVENT_SHOWN: case SDL_WINDOWEVENT_RESTORED: return "shown";
        case SDL_WINDOWEVENT_SIZE_CHANGED: return "resized";
        default: return nullptr;
        }
    }
    if (e.type == SDL_RENDER_TARGETS_RESET || e.type == SDL_RENDER_DEVICE_RESET)
        return "renderer reset";
    if (e.type == SDL_TEXTINPUT) {
        text_input(e.text.text);
        return nullptr;
    }
    if (e.type != SDL_KEYDOWN)
        return nullptr;
    const SDL_Keysym& k = e.key.keysym;
    if (k.sym == SDLK_F11 || ((k.mod & KMOD_ALT) && (k.sym == SDLK_RETURN || k.sym == SDLK_KP_ENTER))) {
        toggle_fullscreen(v);
        return "fullscreen";
    }
    if (k.sym == SDLK_F12) {
        char message[512];
        g_host->snapshot(message, sizeof message);
        v.say(message);
        return nullptr;
    }
    if ((k.mod & KMOD_CTRL) && k.sym == SDLK_c) {
        ::kill(::getpid(), SIGINT);  // as at the terminal
        return nullptr;
    }
    int key = key_of(k);
    if (key != KEY_NONE) {
        std::lock_guard<std::mutex> hold(g_win.lock);
        push_key(key);
    }
    return nullptr;
}

// The view made to show the mode of the published frame: opened, resized or closed.
bool follow_mode(view& v)
{
    const display_frame* f = g_host->frame_lock();
    unsigned serial = f->mode_serial;
    bool graphics = f->graphics;
    int width = int(f->width), height = int(f->height);
    g_host->frame_unlock();
    {
        std::lock_guard<std::mutex> hold(g_win.lock);
        if (serial == g_win.made)
            return true;
    }
    if (!graphics || width != v.w || height != v.h)
        v.close();
    bool ok = !graphics || v.window || v.open(width, height);
    std::lock_guard<std::mutex> hold(g_win.lock);
    if (!ok) {
        std::string why = std::string("cannot open a window: ") + SDL_GetError();
        v.close();
        fail(why.c_str());
    }
    g_win.made = serial;
    g_win.open = v.window != nullptr;
    g_win.changed.notify_all();
    return ok;
}

std::string server()
{
    std::string at;
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* d = std::getenv(v); d && *d)
            at += (at.empty() ? "" : ", ") + std::string(v) + "=" + d;
    return at;
}

// Only the display servers named in the environment: SDL's offscreen fallback would show
// nothing to anyone.
void choose_driver()
{
    if (std::getenv("SDL_VIDEODRIVER"))
        return;
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    bool x11 = x && *x, wayland = w && *w;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, x11 && wayland ? "x11,wayland" : x11 ? "x11" : "wayland");
}

// This thread is parked where the loss was found; the program side ends the program with
// the reason.
void lost_server()
{
    std::lock_guard<std::mutex> hold(g_win.lock);
    fail(("the window's display server went away (" + server() + ")").c_str());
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

void run()
{
    // A write to a display server that has just gone would otherwise end the whole program
    // on SIGPIPE, silently and with the terminal left raw; blocked here (and in the threads
    // SDL starts from here), the write fails instead and the loss is reported as such.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    view v;
    x11_drop_failed_requests();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::string why = "cannot reach the display server (" + server() + "): " + SDL_GetError();
        std::lock_guard<std::mutex> hold(g_win.lock);
        fail(why.c_str());
        return;
    }
    if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0)
        x11_on_lost(lost_server);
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
            if (const char* again = handle(e, v))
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
        g_win.thread.join();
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
        g_win.thread = std::thread(run);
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
    // Signals act on the program as they would without a window.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    choose_driver();
    const char* trace = std::getenv("QEL_TRACE");
    g_trace = trace && *trace && std::strcmp(trace, "0") != 0;
    return &window_backend;
}
