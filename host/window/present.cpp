// Presenting: the window opened at the mode's size, each published frame through the DAC into
// a texture, and the texture drawn at its shape and scale. The thread presents only when
// something changed; QEL_TRACE logs each present with its reason.
#include "host/window/window.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

// The texture goes before its renderer and the renderer before its window, since each was made
// from the next. The fresh view also zeroes seen, so a window opened later uploads the current
// frame though its serial was taken before.
void view::close()
{
    if (texture)
        SDL_DestroyTexture(texture);
    if (renderer)
        SDL_DestroyRenderer(renderer);
    if (window)
        SDL_DestroyWindow(window);
    *this = view{};
}

// A failure leaves whatever was already created in the view; follow_mode calls close() to release
// it.
bool view::open(int width, int height)
{
    SDL_DisplayMode desk;
    int dw = 1280, dh = 800;
    if (SDL_GetDesktopDisplayMode(0, &desk) == 0) {
        dw = desk.w - 32;
        dh = desk.h - 64;
    }
    // On a 1920 x 1080 desktop the room is 1888 x 1016; mode 640 x 400 has the shape 640 x 480,
    // fits twice, and opens at 1280 x 960.
    int sw, sh;
    mode_shape(width, height, sw, sh);
    SDL_Rect r = scaled_fit(sw, sh, dw, dh);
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

bool view::upload()
{
    bool fresh = false;
    const display_frame* f = g_host->frame_lock();
    // The mode can change after follow_mode let go of the frame. A frame of another size is then
    // left unseen here, and the next pass reopens the window for it.
    if (texture && f->serial != seen && f->graphics && int(f->width) == w && int(f->height) == h) {
        // Marked before the texture is locked, so a failed lock skips this frame instead of trying
        // it again.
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
                // The pitch is in bytes and may be wider than w pixels, so each row's start is
                // computed from it.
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

void view::present(const char* why)
{
    if (!texture)
        return;
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(renderer, &ow, &oh);
    int sw, sh;
    mode_shape(w, h, sw, sh);
    SDL_Rect dst = scaled_fit(sw, sh, std::max(ow, 1), std::max(oh, 1));
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, &dst);
    SDL_RenderPresent(renderer);
    if (g_trace)
        std::fprintf(stderr, "window present %dx%d: %s\n", ow, oh, why);
}

void view::say(const char* message)
{
    SDL_SetWindowTitle(window, message);
    title_until = SDL_GetTicks() + 3000;
    // The tick count wraps at 32 bits; a sum of exactly 0 becomes 1.
    title_until += !title_until;  // 0 means no message
}

// Also puts the program's name back once the message is due. The result goes to
// SDL_WaitEventTimeout, where -1 waits without limit.
int view::wait_ms()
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

bool follow_mode(view& v)
{
    const display_frame* f = g_host->frame_lock();
    unsigned serial = f->mode_serial;
    bool graphics = f->graphics;
    int width = int(f->width), height = int(f->height);
    // Released before g_win.lock is taken, so this function never holds both locks, and SDL opens
    // the window under neither.
    g_host->frame_unlock();
    {
        std::lock_guard<std::mutex> hold(g_win.lock);
        if (serial == g_win.made)
            return true;
    }
    // A new graphics mode of the same size keeps its window and texture; only the serial moves on.
    if (!graphics || width != v.w || height != v.h)
        v.close();
    bool ok = !graphics || v.window || v.open(width, height);
    std::lock_guard<std::mutex> hold(g_win.lock);
    if (!ok) {
        // The error text is copied before close(), whose SDL calls could replace it.
        std::string why = std::string("cannot open a window: ") + SDL_GetError();
        v.close();
        window_fail(why.c_str());
    }
    g_win.made = serial;
    g_win.open = v.window != nullptr;
    // window_mode_set waits on this for the new serial.
    g_win.changed.notify_all();
    return ok;
}
