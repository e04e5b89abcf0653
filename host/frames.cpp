// Published frames: the visible screen and the DAC copied under a lock at each mode set, at
// each console wait and at most about 60 times a second while drawing goes on, for the
// backend (display.cpp chooses it) and the snapshots, which read nothing else.
#include "bios/hooks.h"
#include "host/display.h"

#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

namespace {

std::mutex g_frame_lock;
display_frame g_frame{};
std::vector<uint8_t> g_pixels;
timespec g_published{};

void publish(bool new_mode)
{
    std::lock_guard<std::mutex> hold(g_frame_lock);
    display_frame& f = g_frame;
    const bios_screen screen = bios_screen_view();
    ++f.serial;
    f.mode_serial += new_mode;
    f.mode = screen.mode;
    f.graphics = screen.graphics;
    f.width = screen.width;
    f.height = screen.height;
    g_pixels.resize(size_t(f.width) * f.height);
    for (uint32_t y = 0; y < f.height; ++y) {
        uint8_t* row = &g_pixels[size_t(y) * f.width];
        std::memmove(row, bios_visible_row(y, row), f.width);
    }
    f.pixels = g_pixels.data();
    std::memcpy(f.dac, screen.dac, sizeof f.dac);
    clock_gettime(CLOCK_MONOTONIC_COARSE, &g_published);
}

void tell_backend()
{
    const display_backend& d = display();
    if (d.frame)
        d.frame();
}

}  // namespace

void display_publish()
{
    publish(false);
    tell_backend();
}

void display_mode_set()
{
    publish(true);
    display_settle();
    // Drawing has the display called only when it takes frames (window, terminal).
    bios_watch_drawing(display().frame != nullptr);
}

void display_drawing()
{
    if (!display().frame)
        return;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    long ms = (now.tv_sec - g_published.tv_sec) * 1000 + (now.tv_nsec - g_published.tv_nsec) / 1000000;
    if (ms < 16)
        return;
    display_publish();
    display_check();
}

const display_frame* display_frame_lock()
{
    g_frame_lock.lock();
    return &g_frame;
}

void display_frame_unlock()
{
    g_frame_lock.unlock();
}
