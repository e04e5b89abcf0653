// The terminal backend: the graphics screen drawn in the terminal that standard output is,
// on its alternate screen with the cursor hidden, by term_draw. A thread of its own draws
// the published frames, at most 30 a second, and again after a resize (SIGWINCH). While
// the picture is up, the terminal is in raw mode and keys are read from it here; what the
// program writes to standard output (and standard error, when that is the terminal too)
// is kept and written on the normal screen once it is back. Mode 3, the exit and every
// signal that ends or stops the program give the normal screen back.
#include "bios/display.h"
#include "bios/term_draw.h"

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
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int ESC = 27, BS = 8, DEL = 127, EOT = 4;
constexpr auto FRAME_GAP = std::chrono::milliseconds(33);
constexpr int SEQUENCE_GAP_MS = 30;  // the bytes of one key's escape sequence come together

// The screen's sequences: alternate screen, cursor hidden, cleared; and back. CAN and the
// string terminator first end whatever a picture cut short by a signal left open.
constexpr char ENTER_SEQ[] = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";
constexpr char LEAVE_SEQ[] = "\x18\x1b\\\x1b[0m\x1b[?25h\x1b[?1049l";

struct term_state {
    bool chosen = false;  // capabilities known (once per run)
    term_caps caps;
    int tty = -1;         // standard output's terminal, drawn on
    int saved[2] = {-1, -1};  // standard output and error, while the capture stands in
    int capture = -1;
    bool raw = false;
    termios cooked{}, raw_mode{};
    std::atomic<bool> up{false};      // the picture is on the alternate screen
    std::atomic<bool> ending{false};  // a signal gives the screen back; draw nothing more
    std::atomic<bool> writing{false};
    std::atomic<bool> resized{true};
    std::atomic<bool> stop{false};
    int wake[2] = {-1, -1};
    std::thread thread;
    std::vector<uint8_t> keys;  // bytes read ahead of the key reads (a device reply's neighbours)
    bool closed = false;        // the end of the input was read
    bool handlers = false;
};

term_state g_term;

constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction g_previous[NSIG];

// All of s to fd; with patience_ms >= 0, giving up on a terminal that takes nothing for
// that long (a signal handler must not hang on a stalled terminal).
void raw_write(int fd, const char* s, size_t n, int patience_ms = -1)
{
    while (n > 0) {
        pollfd p{fd, POLLOUT, 0};
        if (patience_ms >= 0 && poll(&p, 1, patience_ms) == 0)
            return;
        ssize_t w = ::write(fd, s, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        s += w;
        n -= size_t(w);
    }
}

// Pictures go out in pieces, so that a signal that gives the screen back waits at most
// for one piece and nothing is drawn after it.
void draw_write(const std::string& s)
{
    constexpr size_t PIECE = 4096;
    for (size_t at = 0; at < s.size(); at += PIECE) {
        g_term.writing = true;
        if (g_term.ending) {
            g_term.writing = false;
            return;
        }
        raw_write(g_term.tty, s.data() + at, std::min(PIECE, s.size() - at));
        g_term.writing = false;
    }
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
        draw_write(out);
    }
}

// The normal screen and cooked input back; with whole, the program's own output too.
// Safe in a signal handler: only system calls, and bounded waits for the piece being drawn
// and for the terminal.
void give_back(bool whole, bool in_signal = false)
{
    const int patience = in_signal ? 5000 : -1;
    if (g_term.up.exchange(false)) {
        g_term.ending = true;
        for (int i = 0; i < 2000 && g_term.writing; ++i) {
            timespec ms{0, 1000000};
            nanosleep(&ms, nullptr);
        }
        raw_write(g_term.tty, LEAVE_SEQ, sizeof LEAVE_SEQ - 1, patience);
        if (g_term.raw)
            tcsetattr(STDIN_FILENO, TCSANOW, &g_term.cooked);
        g_term.raw = false;
    }
    if (!whole)
        return;
    for (int fd = 0; fd < 2; ++fd) {
        if (g_term.saved[fd] >= 0) {
            dup2(g_term.saved[fd], fd + 1);
            close(g_term.saved[fd]);
            g_term.saved[fd] = -1;
        }
    }
    if (g_term.capture >= 0) {
        char buf[4096];
        ssize_t n;
        lseek(g_term.capture, 0, SEEK_SET);
        while ((n = ::read(g_term.capture, buf, sizeof buf)) > 0)
            raw_write(STDOUT_FILENO, buf, size_t(n), patience);
        close(g_term.capture);
        g_term.capture = -1;
    }
}

// Raw mode and the alternate screen (again, after a stop); the drawing thread redraws all.
void show_screen()
{
    if (!g_term.raw && isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &g_term.cooked) == 0) {
        g_term.raw_mode = g_term.cooked;
        g_term.raw_mode.c_lflag &= tcflag_t(~(ICANON | ECHO | IEXTEN));
        g_term.raw_mode.c_cc[VMIN] = 1;
        g_term.raw_mode.c_cc[VTIME] = 0;
        g_term.raw = true;
    }
    if (g_term.raw)
        tcsetattr(STDIN_FILENO, TCSANOW, &g_term.raw_mode);
    raw_write(g_term.tty, ENTER_SEQ, sizeof ENTER_SEQ - 1);
    g_term.ending = false;
    g_term.resized = true;
    g_term.up = true;
    poke();
}

void on_winch(int)
{
    int saved = errno;
    g_term.resized = true;
    poke();
    errno = saved;
}

void pass_on(int sig, siginfo_t* info, void* ctx)
{
    const struct sigaction& prev = g_previous[sig];
    if (prev.sa_flags & SA_SIGINFO) {
        prev.sa_sigaction(sig, info, ctx);
    } else if (prev.sa_handler != SIG_IGN && prev.sa_handler != SIG_DFL) {
        prev.sa_handler(sig);
    } else if (prev.sa_handler == SIG_DFL) {
        // The default action now, inside the handler: the signal is unblocked for it.
        struct sigaction mine;
        sigaction(sig, &prev, &mine);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, sig);
        sigprocmask(SIG_UNBLOCK, &one, nullptr);
        raise(sig);
        sigprocmask(SIG_BLOCK, &one, nullptr);
        sigaction(sig, &mine, nullptr);  // still here: a stop, and now a continue
    }
}

void on_ending(int sig, siginfo_t* info, void* ctx)
{
    give_back(true, true);
    pass_on(sig, info, ctx);
}

void on_stop(int sig, siginfo_t* info, void* ctx)
{
    int saved = errno;
    bool was_up = g_term.up;
    give_back(false, true);
    pass_on(sig, info, ctx);  // stopped here until SIGCONT
    struct sigaction again{};
    sigemptyset(&again.sa_mask);
    again.sa_flags = SA_SIGINFO | SA_RESTART;
    again.sa_sigaction = on_stop;
    sigaction(SIGTSTP, &again, nullptr);  // the previous handler may have put itself back
    if (was_up)
        show_screen();
    errno = saved;
}

// Continued after a stop that was not ours (SIGSTOP): the shell may have had the terminal.
void on_continue(int sig, siginfo_t* info, void* ctx)
{
    int saved = errno;
    if (g_term.up)
        show_screen();
    pass_on(sig, info, ctx);
    errno = saved;
}

// A signal the program was started with ignored (nohup, a shell without job control)
// stays ignored.
void install_handlers()
{
    if (g_term.handlers)
        return;
    g_term.handlers = true;
    struct sigaction sa{};
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    auto take = [&](int sig, void (*fn)(int, siginfo_t*, void*)) {
        sigaction(sig, nullptr, &g_previous[sig]);
        if (g_previous[sig].sa_handler == SIG_IGN)
            return;
        sa.sa_sigaction = fn;
        sigaction(sig, &sa, nullptr);
    };
    for (int sig : ending_signals)
        take(sig, on_ending);
    take(SIGTSTP, on_stop);
    take(SIGCONT, on_continue);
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
    raw_write(g_term.tty, "\x1b[c", 3);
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

void term_close()
{
    stop_thread();
    std::fflush(stdout);
    std::fflush(stderr);
    give_back(true);
}

bool start(char* why, size_t size)
{
    if (g_term.tty < 0) {
        g_term.tty = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        if (g_term.tty < 0) {
            std::snprintf(why, size, "cannot use standard output: %s", std::strerror(errno));
            return false;
        }
    }
    install_handlers();
    show_screen();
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
    if (graphics) {
        if (!g_term.up && !start(why, size))
            return false;
        g_term.resized = true;
        poke();
    } else if (g_term.up) {
        term_close();
    }
    return true;
}

void term_frame_published()
{
    poke();
}

bool term_shown()
{
    return g_term.up;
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
// a function key). A lone ESC is Escape; Ctrl-D ends the input.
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
        int next = read_byte(SEQUENCE_GAP_MS);
        if (next < 0)
            return ESC;
        if (next != '[' && next != 'O')
            return KEY_EXTENDED;  // Alt and a key
        bool reply = false;
        for (int n = 0; n < 32; ++n) {
            int b = read_byte(SEQUENCE_GAP_MS);
            if (b < 0)
                break;
            reply = reply || (next == '[' && b == '?');
            if (next == 'O' || (b >= 0x40 && b <= 0x7E)) {
                if (reply && b == 'c')
                    break;  // a late answer to the device attributes query, not a key
                return KEY_EXTENDED;
            }
        }
        if (!reply)
            return KEY_EXTENDED;
    }
}

// Standard input itself: the console then takes every key and line from term_key.
int term_key_fd()
{
    return g_term.up && isatty(STDIN_FILENO) ? STDIN_FILENO : -1;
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
