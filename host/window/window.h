// The window module's own pieces, each file one job: the module and its thread (window.cpp),
// events and keys (events.cpp), presenting (present.cpp), fullscreen and scaling
// (fullscreen.cpp), and what SDL does not tell of the X server (x11.cpp). Only the module
// entry is seen outside.
#pragma once
#include "host/display.h"
#include "host/key_sequence.h"

#include <SDL.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

extern const display_host* g_host;
extern bool g_trace;  // QEL_TRACE: each present logged

// What the program side and the window's thread share, under lock.
struct window_state {
    std::mutex lock;
    std::condition_variable changed;
    std::thread thread;
    std::atomic<bool> ended{false};  // the thread is done
    pid_t owner = 0;                 // the process that loaded the module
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
extern window_state g_win;

// The key queue and the window's failure (window.cpp); the caller holds g_win.lock.
void queue_key(int k);
void window_fail(const char* why);

// The window on the screen, owned by the window's thread (present.cpp).
struct view {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int w = 0, h = 0;
    unsigned seen = 0;         // serial of the frame in the texture
    Uint32 title_until = 0;    // the title shows a message until then
    bool filling = false;      // placed and sized over the screen by itself (no manager)
    SDL_Rect before{};         // where it stood before that

    void close();
    // Opens at the largest whole scale that fits the desktop.
    bool open(int width, int height);
    // The published frame into the texture, if it is new and of this size; true if it was.
    bool upload();
    void present(const char* why);
    // A message in the title for a few seconds.
    void say(const char* message);
    // How long the events may be waited for: until the title's message is due to go.
    int wait_ms();
};

// The view made to show the mode of the published frame: opened, resized or closed; false
// when it cannot open (present.cpp).
bool follow_mode(view& v);

// An event from SDL; the reason to present the screen again, or null (events.cpp).
const char* handle_event(const SDL_Event& e, view& v);

// The shape a screen of w x h is shown at, and the largest whole multiple of a shape that
// fits an output, centred (fullscreen.cpp).
void mode_shape(int w, int h, int& sw, int& sh);
SDL_Rect scaled_fit(int sw, int sh, int ow, int oh);

// F11: fullscreen on, or off again (fullscreen.cpp).
void toggle_fullscreen(view& v);
