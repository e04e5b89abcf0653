// The window's events and keys: typed text as code page 437 bytes, every other key but a bare
// modifier as an extended key (a key without a character), F11 (or Alt+Enter) fullscreen,
// F12 a snapshot, Ctrl-C the program's SIGINT, as at the terminal; none of those four
// reaches the program. Closing the window, or another client destroying it, is Escape, then
// the end of input.
#include "host/window/window.h"
#include "host/window/x11.h"

#include <csignal>
#include <cstdint>
#include <mutex>
#include <unistd.h>

namespace {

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
            queue_key(b);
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

// Closed: gone from the screen at once, and the program ends at its next wait for input.
// A window another client destroyed is dropped: SDL's wake-ups would go to it and be lost,
// so from then on the thread waits on the program alone.
void closed(view& v, bool destroyed)
{
    if (destroyed)
        v.close();
    else if (v.window)
        SDL_HideWindow(v.window);
    std::lock_guard<std::mutex> hold(g_win.lock);
    if (!g_win.closed) {
        queue_key(ESC);
        g_win.closed = true;
        // Never read: the key queue stays readable once nothing more can come.
        [[maybe_unused]] ssize_t n = ::write(g_win.pipe[1], "c", 1);
    }
}

}  // namespace

const char* handle_event(const SDL_Event& e, view& v)
{
    if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
        closed(v, false);
        return nullptr;
    }
    if (e.type == SDL_SYSWMEVENT) {
        if (x11_window_destroyed(e.syswm.msg, v.window))
            closed(v, true);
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
        queue_key(key);
    }
    return nullptr;
}
