// The drawing thread: the published frames drawn by term_draw, at most 30 a second, each
// sending only what changed since the picture before it, and all again after a resize or a
// clear. Frames published while a picture is written are not queued: the newest is drawn
// next, against what the terminal was sent. Each picture goes out in bounded writes as the
// terminal takes them, cut short once the screen is being given back, so that the way back
// never waits behind a picture.
#include "host/term/term.h"
#include "host/tty_out.h"
#include "host/threads.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr auto FRAME_GAP = std::chrono::milliseconds(33);

bool drawing_given_up()
{
    return g_term.ending || g_term.stop;
}

// A picture, as the terminal takes it. Giving the screen back or closing cuts it short
// (the leave sequence ends what it left open): false then, or when the terminal failed,
// and what it shows is not known.
bool draw_write(const std::string& s)
{
    constexpr size_t PIECE = 4096;
    for (size_t at = 0; at < s.size();) {
        g_term.writing = true;
        if (drawing_given_up() || !tty_wait_output(g_term.tty, nullptr, nullptr, drawing_given_up)) {
            g_term.writing = false;
            return false;
        }
        ssize_t w = ::write(g_term.tty, s.data() + at, std::min(PIECE, s.size() - at));
        g_term.writing = false;
        if (w > 0)
            at += size_t(w);
        else if (!tty_try_again(w))
            return false;
    }
    return true;
}

term_size query_size()
{
    term_size s;
    winsize ws{};
    if (ioctl(g_term.tty, TIOCGWINSZ, &ws) == 0 && ws.ws_col && ws.ws_row)
        s = {ws.ws_col, ws.ws_row, ws.ws_xpixel, ws.ws_ypixel};
    return s;
}

// The published frame, copied for drawing.
struct frame_copy {
    unsigned serial = 0;
    bool graphics = false;
    unsigned width = 0, height = 0;
    std::vector<uint8_t> pixels;
    uint8_t dac[256][3] = {};
};

// A copy of the published frame unless it is the one shown already; false then.
bool take_frame(frame_copy& local, bool any)
{
    const display_frame* f = g_host->frame_lock();
    bool fresh = any || f->serial != local.serial;
    if (fresh) {
        local.serial = f->serial;
        local.graphics = f->graphics && f->pixels;
        local.width = local.graphics ? f->width : 0;
        local.height = local.graphics ? f->height : 0;
        local.pixels.assign(f->pixels, f->pixels + size_t(local.width) * local.height);
        std::memcpy(local.dac, f->dac, sizeof local.dac);
    }
    g_host->frame_unlock();
    return fresh;
}

void draw_frames()
{
    term_size size;
    term_place place;
    term_sent shown;
    frame_copy local;
    auto last = std::chrono::steady_clock::now() - FRAME_GAP;
    while (!g_term.stop) {
        pollfd p{g_term.wake[0], POLLIN, 0};
        poll(&p, 1, -1);
        char drain[64];
        while (::read(g_term.wake[0], drain, sizeof drain) > 0) {
        }
        if (g_term.stop)
            break;
        if (g_term.ending)
            continue;
        // At most one picture every FRAME_GAP: what is published meanwhile waits for it.
        auto now = std::chrono::steady_clock::now();
        if (now - last < FRAME_GAP)
            std::this_thread::sleep_for(FRAME_GAP - (now - last));
        bool full = g_term.resized.exchange(false);
        if (!take_frame(local, full) || !local.graphics)
            continue;
        last = std::chrono::steady_clock::now();
        std::string out;
        if (full)
            size = query_size();
        term_place fit = term_fit(local.width, local.height, size, g_term.caps);
        if (full || fit.col != place.col || fit.row != place.row || fit.cols != place.cols ||
            fit.rows != place.rows) {
            out = "\x1b[0m\x1b[2J";
            shown = term_sent{};  // the screen is cleared: all of it again
        }
        place = fit;
        term_frame f{local.width, local.height, local.pixels.data(), local.dac};
        out += term_draw(f, place, g_term.caps, &shown);
        if (!draw_write(out))
            shown = term_sent{};  // what was not written is not shown
    }
}

}  // namespace

void poke()
{
    if (g_term.wake[1] >= 0) {
        char c = 0;
        [[maybe_unused]] ssize_t w = ::write(g_term.wake[1], &c, 1);
    }
}

void start_thread()
{
    g_term.ended = false;
    g_term.thread = std::thread([] { library_thread(draw_frames, &g_term.ended); });
}

void stop_thread()
{
    g_term.stop = true;
    poke();
    thread_end_within(g_term.thread, g_term.ended, THREAD_END_MS);
    g_term.stop = false;
}
