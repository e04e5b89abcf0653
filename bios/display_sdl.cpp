// The window backend: an SDL2 window that shows the visible screen of the current graphics
// mode from video memory and the DAC, integer-scaled with the aspect kept, redrawn about
// 60 times a second while the program draws or waits. A thread of its own owns SDL.
// F11 toggles fullscreen and F12 takes a snapshot; neither reaches the program. Typed text
// comes in as code page 437 bytes; closing the window is Escape, then the end of input.
#include "bios/cp437.h"
#include "bios/display.h"
#include "bios/video.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

constexpr int ESC = 27;

struct window_state {
    std::mutex lock;
    std::condition_variable changed;
    std::thread thread;
    bool started = false, stop = false;
    unsigned wanted = 0, made = 0;  // mode-set generations asked for and shown
    bool failed = false, open = false, closed = false;
    int keys[256];
    unsigned head = 0, tail = 0;
};

window_state g_win;

void push_key(int k)
{
    if (g_win.tail - g_win.head < 256)
        g_win.keys[g_win.tail++ % 256] = k;
    g_win.changed.notify_all();
}

// A Unicode character as the code page 437 byte that draws it, or -1.
int cp437_of(uint32_t c)
{
    if (c >= 0x20 && c < 0x7F)
        return int(c);
    for (int b = 0x80; b < 256; ++b)
        if (cp437_unicode[b] == c)
            return b;
    return -1;
}

void text_input(const char* s)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s);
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

struct view {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int w = 0, h = 0;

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

    // Opens at the largest whole scale that fits the desktop; a screen larger than the
    // desktop is shown scaled down to fit.
    bool open(int width, int height)
    {
        SDL_DisplayMode desk;
        int dw = 1280, dh = 800;
        if (SDL_GetDesktopDisplayMode(0, &desk) == 0) {
            dw = desk.w - 32;
            dh = desk.h - 64;
        }
        int scale = std::max(1, std::min(dw / width, dh / height));
        int ww = width * scale, wh = height * scale;
        bool whole = ww <= dw && wh <= dh;
        if (!whole) {
            double f = std::min(double(dw) / width, double(dh) / height);
            ww = std::max(1, int(width * f));
            wh = std::max(1, int(height * f));
        }
        window = SDL_CreateWindow("tiffshow", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, ww, wh,
                                  SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (!window)
            return false;
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
        if (!renderer)
            renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer)
            return false;
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        SDL_RenderSetLogicalSize(renderer, width, height);
        SDL_RenderSetIntegerScale(renderer, whole ? SDL_TRUE : SDL_FALSE);
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                    width, height);
        w = width;
        h = height;
        SDL_StartTextInput();
        return texture != nullptr;
    }

    void draw()
    {
        if (!texture || !graphics_mode())
            return;
        void* pixels;
        int pitch;
        if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) != 0)
            return;
        uint32_t colour[256];
        for (int i = 0; i < 256; ++i) {
            const uint8_t* c = g_video.dac[i];
            auto x = [](uint8_t v) { return uint32_t(v << 2 | v >> 4); };
            colour[i] = 0xFF000000u | x(c[0]) << 16 | x(c[1]) << 8 | x(c[2]);
        }
        static uint8_t scratch[4096];
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = visible_row(uint32_t(y), scratch);
            auto* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
            for (int x = 0; x < w; ++x)
                out[x] = colour[row[x]];
        }
        SDL_UnlockTexture(texture);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
    }
};

void handle(const SDL_Event& e, view& v)
{
    if (e.type == SDL_QUIT ||
        (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
        push_key(ESC);
        g_win.closed = true;
        g_win.changed.notify_all();
    } else if (e.type == SDL_KEYDOWN) {
        SDL_Keycode k = e.key.keysym.sym;
        bool alt = e.key.keysym.mod & KMOD_ALT;
        if (k == SDLK_F11 || (alt && k == SDLK_RETURN)) {
            bool full = SDL_GetWindowFlags(v.window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
            SDL_SetWindowFullscreen(v.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        } else if (k == SDLK_F12) {
            bios_snapshot();
        } else if (k == SDLK_ESCAPE) {
            push_key(ESC);
        } else if (k == SDLK_RETURN || k == SDLK_KP_ENTER) {
            push_key('\r');
        } else if (k == SDLK_BACKSPACE) {
            push_key(8);
        } else if (k == SDLK_TAB) {
            push_key('\t');
        }
    } else if (e.type == SDL_TEXTINPUT) {
        text_input(e.text.text);
    }
}

void run()
{
    view v;
    std::unique_lock<std::mutex> hold(g_win.lock);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        g_win.failed = true;
        g_win.changed.notify_all();
        return;
    }
    while (!g_win.stop) {
        if (g_win.made != g_win.wanted) {
            g_win.made = g_win.wanted;
            bool graphics = graphics_mode();
            int width = graphics ? g_video.shown->width : 0, height = graphics ? g_video.shown->height : 0;
            if (!graphics || width != v.w || height != v.h)
                v.close();
            if (graphics && !v.window && !v.open(width, height)) {
                v.close();
                g_win.failed = true;
            }
            g_win.open = v.window != nullptr;
            g_win.changed.notify_all();
        }
        SDL_Event e;
        while (SDL_PollEvent(&e))
            handle(e, v);
        hold.unlock();
        v.draw();
        hold.lock();
        g_win.changed.wait_for(hold, std::chrono::milliseconds(16));
    }
    v.close();
    SDL_Quit();  // all of SDL, its D-Bus connection too: nothing else here uses it
}

void stop_window()
{
    {
        std::lock_guard<std::mutex> hold(g_win.lock);
        g_win.stop = true;
        g_win.changed.notify_all();
    }
    if (g_win.thread.joinable())
        g_win.thread.join();
}

void window_mode_set()
{
    std::unique_lock<std::mutex> hold(g_win.lock);
    if (g_win.failed || (!g_win.started && !graphics_mode()))
        return;
    if (!g_win.started) {
        g_win.started = true;
        g_win.thread = std::thread(run);
        std::atexit(stop_window);
    }
    unsigned want = ++g_win.wanted;
    g_win.changed.notify_all();
    // The program goes on once the window shows the new mode, so that keys go to it.
    g_win.changed.wait_for(hold, std::chrono::seconds(5), [&] { return g_win.made == want || g_win.failed; });
}

bool window_shown()
{
    std::lock_guard<std::mutex> hold(g_win.lock);
    return g_win.open && !g_win.failed;
}

int window_key()
{
    std::unique_lock<std::mutex> hold(g_win.lock);
    g_win.changed.wait(hold, [] { return g_win.head != g_win.tail || g_win.closed || g_win.failed; });
    if (g_win.head != g_win.tail)
        return g_win.keys[g_win.head++ % 256];
    return -1;
}

const display_backend window_backend{"window", window_mode_set, window_shown, window_key};

}  // namespace

const display_backend* display_window()
{
    return &window_backend;
}
