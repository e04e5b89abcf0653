// The terminal backend, the module qel_terminal: the graphics screen drawn in the terminal
// that standard output is, on its alternate screen with the cursor hidden, by term_draw. A
// thread of its own draws the published frames, at most 30 a second, and again after a
// resize (SIGWINCH). While the picture is up, the terminal is in raw mode and keys are read
// from it here; what the program writes to standard output (and standard error, when that is
// the terminal too) is kept and written on the normal screen once it is back. Mode 3, the
// exit and every signal that ends or stops the program give the normal screen back: the
// signals through the hooks the host's one handler calls. Everything goes out through a
// description of the terminal of its own that never blocks, waiting for the terminal to take
// it. This file is the module: its entry, the backend's calls and the key reads; the rest is
// in the files term.h names.
#include "host/term/term.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

term_state g_term;
const display_host* g_host = nullptr;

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

namespace {

// Mode 3 or the exit: the modes first, then the way back, signals held off but in its
// waits, where a signal's handler takes the way back over from where it stood.
void term_close()
{
    if (getpid() != g_term.owner) {  // a forked child: the screen and the thread are its parent's
        if (g_term.thread.joinable())
            g_term.thread.detach();
        return;
    }
    stop_thread();
    std::fflush(stdout);
    std::fflush(stderr);
    sigset_t before = view_down();
    restore_output();
    write_owed(true, nullptr, &before);
    drop_capture();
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
    view_up();
    choose_caps();
    capture_output();
    start_thread();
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
    g_term.owner = getpid();
    return &terminal_backend;
}
