// The console: where the programs' input comes from. Standard input is read in blocks and
// handed to stdio a line at a time, so that every line a program asks for is one wait for
// input, at which the screen is published and a snapshot of a graphics screen taken. When
// a window is shown and standard input is a terminal, keys and lines come from whichever
// of the two has them first, and a line typed at either is echoed at the BIOS cursor as
// DOS did. The end of the input counts as Escape at a key read and ends a line read; so
// does a closed window. A read error ends the program with status 2.
#include "bios/bios.h"
#include "host/console.h"
#include "host/display.h"
#include "host/term/key_sequence.h"
#include "bios/hooks.h"
#include "host/host.h"
#include "host/terminal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr int ESC = 27, BS = 8;

constexpr size_t IN_SIZE = 64 * 1024;
char g_in[IN_SIZE];
size_t g_at = 0, g_len = 0;  // bytes read from standard input and not yet handed out
// What the bytes waiting in g_in go on with: nothing (a new line starts), a line of which
// a line read handed out only the start (the next read goes on with it: no new wait), or
// the line whose first byte a key read took (its rest is the next reply: a wait of its own).
enum class rest { none, line, key };
rest g_rest = rest::none;
// A line holds at most this many bytes, its line end not counted; a longer one (the zeros
// of /dev/zero) ends the program rather than be read on without end.
constexpr size_t LINE_MAX_BYTES = 4096;
size_t g_line = 0;           // bytes of the current line handed out so far
bool g_closed = false;       // the window was closed: the input has ended
bool g_stdin_closed = false; // the program was started without a standard input

bool stdin_tty()
{
    static const bool tty = ::isatty(STDIN_FILENO);
    return tty;
}

// Keys and lines come from the window too.
bool from_window()
{
    const display_backend& d = display();
    return d.shown && d.shown() && stdin_tty();
}

// The view is the terminal itself (its keys are standard input's): every key and line
// comes through it, in the raw mode it keeps, typed lines echoed on its screen.
bool view_is_stdin()
{
    const display_backend& d = display();
    return from_window() && d.key_fd && d.key_fd() == STDIN_FILENO;
}

[[noreturn]] void read_failed(int e)
{
    std::fflush(stdout);
    std::fprintf(stderr, "%s: cannot read standard input: %s\n", program_invocation_short_name, std::strerror(e));
    std::exit(2);
}

[[noreturn]] void line_too_long()
{
    std::fflush(stdout);
    std::fprintf(stderr, "%s: standard input: a line longer than %zu bytes\n", program_invocation_short_name,
                 LINE_MAX_BYTES);
    std::exit(2);
}

enum { INPUT = 1, VIEW = 2 };

// Which of standard input and the view's keys are ready, waiting at most ms (-1: until one
// is); 0 for neither.
int ready(int ms)
{
    const display_backend& d = display();
    int view = d.key_fd ? d.key_fd() : -1;
    for (;;) {
        pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {view, POLLIN, 0}};
        int n = ::poll(p, view >= 0 ? 2 : 1, ms);
        if (n < 0 && errno == EINTR)
            continue;
        display_check();
        if (n <= 0)
            return 0;
        return (p[0].revents ? INPUT : 0) | (view >= 0 && p[1].revents ? VIEW : 0);
    }
}

// Keys typed into the view while the input comes from elsewhere are dropped; closing the
// view ends the input.
void drop_view_key()
{
    for (int k; (k = display().key(0)) != KEY_NONE;) {
        if (k == KEY_CLOSED) {
            g_closed = true;
            return;
        }
    }
}

// Standard input's next block into the empty buffer, waiting for it (a non-blocking
// descriptor too); false at the end of the input.
bool refill()
{
    if (g_stdin_closed)
        read_failed(EBADF);
    g_at = g_len = 0;
    for (;;) {
        if (g_closed)
            return false;
        int r = ready(-1);
        if (!(r & INPUT)) {
            if (r & VIEW)
                drop_view_key();
            continue;
        }
        ssize_t n = ::read(STDIN_FILENO, g_in, IN_SIZE);
        if (n > 0) {
            g_len = size_t(n);
            return true;
        }
        if (n == 0)
            return false;
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            read_failed(errno);
    }
}

// Echo on the graphics screen: bytes through the BIOS string output at the cursor.
void echo(const char* s, uint16_t n)
{
    bios_regs r;
    r.ax = 0x0300;
    r.bx = bios_screen_view().last_colour;
    int10(r);
    r.ax = 0x1301;
    r.cx = n;
    r.es = const_cast<char*>(s);
    int10(r);
}

// A line typed into the window, with backspace; Escape or a closed window ends the input.
ssize_t window_line(char* buf, size_t size)
{
    size_t n = 0;
    for (;;) {
        display_publish();  // the echo so far
        int k = display().key(-1);
        if (k == KEY_CLOSED) {
            display_check();
            g_closed = true;
            return 0;
        }
        if (k == KEY_EXTENDED || k == KEY_NONE)
            continue;
        if (k == ESC)
            return 0;
        if (k == '\r' || k == '\n') {
            echo("\r\n", 2);
            buf[n++] = '\n';
            return ssize_t(n);
        }
        if (k == BS) {
            if (n > 0) {
                --n;
                echo("\b \b", 3);
            }
            continue;
        }
        if (n + 1 < size) {
            buf[n++] = char(k);
            char c = char(k);
            echo(&c, 1);
        }
    }
}

// Up to one line from standard input, never more, so that the bytes after it stay for the
// next read; with the window shown, echoed on it.
ssize_t stdin_line(char* buf, size_t size, bool echoed)
{
    if (g_at == g_len && !refill())
        return 0;
    size_t avail = g_len - g_at < size ? g_len - g_at : size;
    const void* nl = std::memchr(g_in + g_at, '\n', avail);
    size_t n = nl ? size_t(static_cast<const char*>(nl) - (g_in + g_at)) + 1 : avail;
    std::memcpy(buf, g_in + g_at, n);
    g_at += n;
    const bool partial = buf[n - 1] != '\n';
    g_rest = partial ? rest::line : rest::none;
    g_line += partial ? n : n - 1;
    if (g_line > LINE_MAX_BYTES)
        line_too_long();
    if (!partial)
        g_line = 0;
    if (echoed) {
        echo(buf, uint16_t(partial ? n : n - 1));
        if (!partial)
            echo("\r\n", 2);
    }
    return ssize_t(n);
}

// After a key on a line of its own, its line end: the reply is the next line.
void key_line_end()
{
    g_rest = rest::none;
    if (g_at == g_len && !refill())
        return;
    if (g_in[g_at] == '\r' && g_at + 1 < g_len && g_in[g_at + 1] == '\n')
        ++g_at;
    if (g_in[g_at] == '\n')
        ++g_at;
}

// Bytes handed to stdio so far: the console's position, from which ftell tells how many
// stdio still holds.
off64_t g_handed = 0;

ssize_t console_lines(char* buf, size_t size)
{
    console_wait(g_rest != rest::line);
    if (g_rest == rest::key)
        key_line_end();
    if (console_closed())
        return 0;
    bool window = from_window();
    bool fresh = g_rest == rest::none && g_at == g_len;
    if (window && fresh && view_is_stdin())
        return window_line(buf, size);
    if (window && fresh) {
        int r;
        while (!(r = ready(-1))) {
        }
        if (!(r & INPUT))
            return window_line(buf, size);
    }
    return stdin_line(buf, size, window);
}

ssize_t console_read(void*, char* buf, size_t size)
{
    ssize_t n = console_lines(buf, size);
    if (n > 0)
        g_handed += n;
    return n;
}

FILE* g_console = nullptr;

#ifndef __EMSCRIPTEN__
// The one seek stdio makes of its own: where the console stands, for ftell.
int console_seek(void*, off64_t* at, int whence)
{
    if (*at != 0 || whence != SEEK_CUR)
        return -1;
    *at = g_handed;
    return 0;
}

FILE* open_console()
{
    cookie_io_functions_t io{console_read, nullptr, console_seek, nullptr};
    FILE* f = fopencookie(nullptr, "r", io);
    return f ? f : stdin;
}
#endif

}  // namespace

void console_wait(bool snapshot)
{
    std::fflush(stdout);
    if (!snapshot || !bios_snapshot())
        display_publish();
}

// A view that takes no keys may have been closed (then its keys say so): the input ends at
// once, whatever is still buffered.
bool console_closed()
{
    if (!g_closed && !from_window() && (ready(0) & VIEW))
        drop_view_key();
    return g_closed;
}

// A closed standard input is held open on /dev/null meanwhile, so that no file the program
// opens takes its place; its reads fail. In the page the C library's standard input stays
// in place and its reads of descriptor 0 come here (host/web/stdin.cpp).
void console_install()
{
#ifdef __EMSCRIPTEN__
    g_console = stdin;
#else
    if (::fcntl(STDIN_FILENO, F_GETFD) < 0 && errno == EBADF) {
        g_stdin_closed = true;
        ::open("/dev/null", O_RDONLY);
    }
    stdin = g_console = open_console();
#endif
}

ssize_t console_stdin_read(char* buf, size_t size)
{
    return console_read(nullptr, buf, size);
}

long long console_stdin_position()
{
    return g_handed;
}

namespace {

// Bytes that stdio has already read from the console and not handed out: what ftell puts
// before the console's position. Without the console, standard input is the program's.
bool buffered_input()
{
    if (!g_console || stdin != g_console)
        return false;
    off64_t at = ftello64(stdin);
    return at >= 0 && at < g_handed;
}

// The rest of a key's escape sequence, read at once; false when ESC stands alone, and then
// nothing after it is taken.
bool sequence()
{
    auto next = [] {
        if (g_at == g_len && !((ready(KEY_SEQUENCE_MS) & INPUT) && refill()))
            return -1;
        return int(static_cast<unsigned char>(g_in[g_at++]));
    };
    return key_sequence_after_escape(next, [] { --g_at; }) != key_sequence::none;
}

struct raw_mode {
    bool on;
    explicit raw_mode(bool want) : on(want) { terminal_raw(on); }
    ~raw_mode()
    {
        if (on)
            terminal_raw(false);
    }
};

}  // namespace

int console_key()
{
    g_line = 0;  // a key starts the next reply
    host_take();
    console_wait(true);
    if (console_closed())
        return ESC;
    // What is left of a line input: its line ends skipped.
    while (buffered_input()) {
        int c = std::getchar();
        if (c != '\n' && c != '\r')
            return c & 0xFF;
    }
    while (g_rest != rest::none && g_at < g_len) {
        char c = g_in[g_at++];
        if (c == '\n')
            g_rest = rest::none;
        else if (c != '\r')
            return c & 0xFF;
    }
    g_rest = rest::none;
    if (g_at == g_len && view_is_stdin()) {
        int k = display().key(-1);
        if (k == KEY_CLOSED) {
            g_closed = true;
            return ESC;
        }
        return k == KEY_EXTENDED ? 0 : k;
    }
    raw_mode raw(!view_is_stdin());
    for (;;) {
        if (g_at < g_len)
            break;
        int r = ready(-1);
        if (r & VIEW) {
            if (!from_window()) {
                drop_view_key();
                if (g_closed)
                    return ESC;
                continue;
            }
            int k = display().key(0);
            if (k == KEY_CLOSED) {
                g_closed = true;
                return ESC;
            }
            if (k != KEY_NONE)
                return k == KEY_EXTENDED ? 0 : k;
            continue;
        }
        if ((r & INPUT) && !refill())
            return ESC;
    }
    int c = static_cast<unsigned char>(g_in[g_at++]);
    // At a terminal, a key with an escape sequence is one extended key (0, as on DOS).
    if (c == ESC && stdin_tty() && sequence())
        return 0;
    // From a pipe or a file the key is the first byte of a line, and the rest of that line
    // the next reply; at a terminal, so is what was typed with it.
    g_rest = c != '\n' && (!stdin_tty() || g_at < g_len) ? rest::key : rest::none;
    return c;
}
