// The terminal backend: the graphics screen drawn in the terminal that standard output is,
// on its alternate screen with the cursor hidden, by term_draw. A thread of its own draws
// the published frames, at most 30 a second, and again after a resize (SIGWINCH). While
// the picture is up, the terminal is in raw mode and keys are read from it here; what the
// program writes to standard output (and standard error, when that is the terminal too)
// is kept and written on the normal screen once it is back. Mode 3, the exit and every
// signal that ends or stops the program give the normal screen back: the signals through
// the hooks bios's one handler calls. Everything goes out through a description of the
// terminal of its own that never blocks, waiting for the terminal to take it.
#include "host/display.h"
#include "host/term/key_sequence.h"
#include "host/term/term_draw.h"
#include "host/term/term_way_back.h"
#include "host/term/tty_out.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int ESC = 27, BS = 8, DEL = 127, EOT = 4;
constexpr auto FRAME_GAP = std::chrono::milliseconds(33);

// The screen's sequences: alternate screen, cursor hidden, cleared; and back. CAN and the
// string terminator first end whatever a picture cut short by a signal left open.
constexpr char ENTER_SEQ[] = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";
constexpr char LEAVE_SEQ[] = "\x18\x1b\\\x1b[0m\x1b[?25h\x1b[?1049l";
constexpr int LEAVE_LEN = sizeof LEAVE_SEQ - 1;

struct term_state {
    bool chosen = false;  // capabilities known (once per run)
    term_caps caps;
    int tty = -1;         // standard output's terminal, drawn on (open_tty)
    int saved[2] = {-1, -1};  // standard output and error, while the capture stands in
    int capture = -1;
    std::atomic<bool> up{false};      // the alternate screen is on, or going on: it is owed back
    std::atomic<bool> held{false};    // given back for a stop: the view again at the continue
    std::atomic<bool> ending{false};  // the screen is being given back; draw nothing more
    std::atomic<bool> writing{false};
    std::atomic<bool> resized{true};
    std::atomic<bool> stop{false};
    term_way_back way_back{LEAVE_SEQ, LEAVE_LEN};
    int wake[2] = {-1, -1};
    std::thread thread;
    std::vector<uint8_t> keys;  // bytes read ahead of the key reads (a device reply's neighbours)
    bool closed = false;        // the end of the input was read
    bool handlers = false;
};

term_state g_term;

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

void poke()
{
    if (g_term.wake[1] >= 0) {
        char c = 0;
        [[maybe_unused]] ssize_t w = ::write(g_term.wake[1], &c, 1);
    }
}

term_size query_size()
{
    term_size s;
    winsize ws{};
    if (ioctl(g_term.tty, TIOCGWINSZ, &ws) == 0 && ws.ws_col && ws.ws_row)
        s = {ws.ws_col, ws.ws_row, ws.ws_xpixel, ws.ws_ypixel};
    return s;
}

const display_host* g_host = nullptr;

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

void run()
{
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);  // signals are the program's thread's
    term_size size;
    term_place place;
    term_shown_rows shown;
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
            shown = term_shown_rows{};  // the screen is cleared: every row again
        }
        place = fit;
        term_frame f{local.width, local.height, local.pixels.data(), local.dac};
        out += term_draw(f, place, g_term.caps, &shown);
        if (!draw_write(out))
            shown = term_shown_rows{};  // rows not written are not shown
    }
}

// The picture stopped and the leave sequence owed, by the one call that takes the screen
// down: true for it. The program's side calls it with signals held off.
bool screen_down()
{
    if (!g_term.up.exchange(false))
        return false;
    g_term.way_back.owe_leave(true);
    g_term.ending = true;
    return true;
}

// What is owed of the way back (kept: the kept output too), once no picture is being written.
bool write_owed(bool kept, const timespec* deadline, const sigset_t* mask)
{
    return g_term.way_back.write(g_term.tty, kept ? g_term.capture : -1, deadline, mask, &g_term.writing);
}

// The alternate screen, again after a stop; the drawing thread redraws all.
void screen_up(const timespec* deadline, const sigset_t* mask)
{
    g_term.held = false;
    g_term.way_back.owe_leave(false);
    g_term.up = true;
    tty_write(g_term.tty, ENTER_SEQ, sizeof ENTER_SEQ - 1, deadline, mask);
    g_term.ending = false;
    g_term.resized = true;
    poke();
}

// From bios's handler, after the modes: the normal screen back, held to be taken again if
// the program goes on (a stop, or a handler of its own).
void on_give_back(bool ending, const timespec* deadline)
{
    if (screen_down())
        g_term.held = true;
    write_owed(ending, deadline, nullptr);
}

// Continued: the view again in the foreground (redrawn after a stop that was not ours, the
// shell may have had the terminal); in the background the terminal stays the shell's.
bool on_take_again()
{
    if (!g_term.up && !g_term.held)
        return true;
    timespec deadline = tty_deadline(GIVE_BACK_MS);
    if (tty_foreground(g_term.tty)) {
        screen_up(&deadline, nullptr);
        return true;
    }
    if (screen_down())
        g_term.held = true;
    write_owed(false, &deadline, nullptr);
    return false;
}

const display_signal_hooks g_hooks{on_give_back, on_take_again};

void on_winch(int)
{
    int saved = errno;
    g_term.resized = true;
    poke();
    errno = saved;
}

void install_handlers()
{
    if (g_term.handlers)
        return;
    g_term.handlers = true;
    g_host->signal_hooks(&g_hooks);
    struct sigaction winch{};
    sigemptyset(&winch.sa_mask);
    winch.sa_handler = on_winch;
    winch.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &winch, nullptr);
}

constexpr int NO_BYTE = -1, NO_MORE = -2;

// One byte from the terminal within ms milliseconds (-1: as long as it takes): the byte,
// NO_BYTE when none came, NO_MORE at the end of the input.
int tty_byte(int ms)
{
    pollfd p{STDIN_FILENO, POLLIN, 0};
    int r;
    do {
        r = poll(&p, 1, ms);
    } while (r < 0 && errno == EINTR);
    if (r == 0)
        return NO_BYTE;
    unsigned char c;
    ssize_t n;
    do {
        n = ::read(STDIN_FILENO, &c, 1);
    } while (n < 0 && errno == EINTR);
    if (n == 1)
        return c;
    return n < 0 && errno == EAGAIN ? NO_BYTE : NO_MORE;
}

// The terminal's device attributes, asked once: its sixel attribute. Keys typed meanwhile
// stay for the key reads.
std::string device_attributes()
{
    if (!isatty(STDIN_FILENO))
        return "";
    tty_write(g_term.tty, "\x1b[c", 3, nullptr);
    std::string reply;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        int c = left.count() > 0 ? tty_byte(int(left.count())) : NO_BYTE;
        if (c < 0) {
            g_term.closed = c == NO_MORE;
            g_term.keys.insert(g_term.keys.end(), reply.begin(), reply.end());
            return "";
        }
        if (reply.empty() && c != ESC) {
            g_term.keys.push_back(uint8_t(c));
            continue;
        }
        reply += char(c);
        bool done = reply.size() > 2 && c >= 0x40 && c <= 0x7E;
        if (done && c == 'c' && reply[2] == '?')
            return reply;
        if (done || (reply.size() == 2 && reply[1] != '[') || reply.size() > 64) {
            g_term.keys.insert(g_term.keys.end(), reply.begin(), reply.end());
            reply.clear();
        }
    }
}

// The program's output goes to the capture while the picture is up.
void capture_output()
{
    std::fflush(stdout);
    std::fflush(stderr);
    if (g_term.capture < 0)
        g_term.capture = memfd_create("qel-terminal-output", MFD_CLOEXEC);
    if (g_term.capture < 0)
        return;
    for (int fd = 1; fd <= 2; ++fd) {
        if (g_term.saved[fd - 1] >= 0 || (fd == 2 && !isatty(STDERR_FILENO)))
            continue;
        g_term.saved[fd - 1] = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        dup2(g_term.capture, fd);
    }
}

void stop_thread()
{
    g_term.stop = true;
    poke();
    if (g_term.thread.joinable())
        g_term.thread.join();
    g_term.stop = false;
}

// Mode 3 or the exit: the modes first, then the way back, signals held off but in its
// waits, where a signal's handler takes the way back over from where it stood.
void term_close()
{
    stop_thread();
    std::fflush(stdout);
    std::fflush(stderr);
    sigset_t before = tty_hold_signals();
    g_term.held = false;
    screen_down();
    g_host->view_raw(false);
    for (int fd = 0; fd < 2; ++fd) {
        if (g_term.saved[fd] >= 0) {
            dup2(g_term.saved[fd], fd + 1);
            close(g_term.saved[fd]);
            g_term.saved[fd] = -1;
        }
    }
    write_owed(true, nullptr, &before);
    if (g_term.capture >= 0) {
        close(g_term.capture);
        g_term.capture = -1;
    }
    g_term.way_back.owe_leave(false);
    g_term.way_back.kept_at = 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// A description of the terminal of its own, which never blocks whatever standard output's
// flags are; standard output's own where the terminal cannot be opened again.
int open_tty()
{
    int fd = open("/proc/self/fd/1", O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0 && fd < 3) {
        int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        close(fd);
        fd = moved;
    }
    if (fd >= 0 && isatty(fd))
        return fd;
    if (fd >= 0)
        close(fd);
    return fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
}

bool start(char* why, size_t size)
{
    if (g_term.tty < 0) {
        g_term.tty = open_tty();
        if (g_term.tty < 0) {
            std::snprintf(why, size, "cannot use standard output: %s", std::strerror(errno));
            return false;
        }
    }
    if (g_term.thread.joinable())
        stop_thread();  // an end the program's own handler went on from
    install_handlers();
    sigset_t before = tty_hold_signals();
    g_host->view_raw(true);
    screen_up(nullptr, &before);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (!g_term.chosen) {
        g_term.chosen = true;
        const char* graphics = std::getenv("QEL_TERMINAL_GRAPHICS");
        bool detect = !graphics || !*graphics || std::strcmp(graphics, "auto") == 0;
        std::string refusal;
        term_choose(graphics, environ, "", g_term.caps, refusal);
        if (detect && g_term.caps.pixels == term_pixels::symbols)
            term_choose(graphics, environ, device_attributes(), g_term.caps, refusal);
    }
    capture_output();
    g_term.thread = std::thread(run);
    return true;
}

bool term_mode_set(char* why, size_t size)
{
    const display_frame* f = g_host->frame_lock();
    bool graphics = f->graphics;
    g_host->frame_unlock();
    bool shown = g_term.up || g_term.held;
    if (graphics) {
        if (!shown && !start(why, size))
            return false;
        g_term.resized = true;
        poke();
    } else if (shown) {
        term_close();
    }
    return true;
}

void term_frame_published()
{
    poke();
}

// Given back for a stop, the view is still the display: its keys are still read here.
bool term_shown()
{
    return g_term.up || g_term.held;
}

// The next byte typed: those read ahead first, then the terminal's (as tty_byte).
int read_byte(int ms)
{
    if (!g_term.keys.empty()) {
        int c = g_term.keys.front();
        g_term.keys.erase(g_term.keys.begin());
        return c;
    }
    if (g_term.closed)
        return NO_MORE;
    int c = tty_byte(ms);
    g_term.closed = c == NO_MORE;
    return c;
}

// A key from the terminal: a byte, or KEY_EXTENDED for a whole escape sequence (an arrow,
// a function key), read as the console reads them. Escape followed by anything else is
// Escape, the byte after it left for the next read; Ctrl-D ends the input.
int term_key(int wait_ms)
{
    for (;;) {
        int c = read_byte(wait_ms);
        if (c == NO_BYTE)
            return KEY_NONE;
        if (c == NO_MORE || c == EOT) {
            g_term.closed = true;
            return KEY_CLOSED;
        }
        if (c == DEL)
            return BS;
        if (c != ESC)
            return c;
        int last = -1;
        auto next = [&] { return last = read_byte(KEY_SEQUENCE_MS); };
        auto back = [&] { g_term.keys.insert(g_term.keys.begin(), uint8_t(last)); };
        switch (key_sequence_after_escape(next, back)) {
        case key_sequence::none: return ESC;
        case key_sequence::key: return KEY_EXTENDED;
        case key_sequence::device_reply: break;  // a late answer to the device attributes query
        }
    }
}

// Standard input itself: the console then takes every key and line from term_key.
int term_key_fd()
{
    return term_shown() && isatty(STDIN_FILENO) ? STDIN_FILENO : -1;
}

const display_backend terminal_backend{"terminal", term_mode_set, term_frame_published, term_shown,
                                       term_key,   term_key_fd,   nullptr,              term_close};

}  // namespace

extern "C" __attribute__((visibility("default"))) const display_backend* qel_display_backend(
    const display_host* host, char* why, size_t size)
{
    if (pipe2(g_term.wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::snprintf(why, size, "cannot make the drawing thread's wake-up: %s", std::strerror(errno));
        return nullptr;
    }
    g_host = host;
    return &terminal_backend;
}
