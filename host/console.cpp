// The console: where the programs' input comes from. Standard input is read in blocks and
// handed to stdio a line at a time, so that every line a program asks for is one wait for
// input, at which the screen is published and a snapshot of a graphics screen taken. When
// a window is shown and standard input is a terminal, keys and lines come from whichever
// of the two has them first, and a line typed at either is echoed at the BIOS cursor as
// DOS did. The end of the input counts as Escape at a key read and ends a line read; so
// does a closed window. A read error ends the program with status 2. The bytes wait in
// standard input's buffer (input_buffer.cpp); this file decides who reads them, and when.
#include "bios/bios.h"
#include "host/console.h"
#include "host/display.h"
#include "host/term/key_sequence.h"
#include "bios/hooks.h"
#include "host/host.h"
#include "host/input_buffer.h"
#include "host/terminal.h"

#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr int ESC = 27, BS = 8;

// The key and line policy's own: standard input's bytes are the buffer's (input_buffer.h).
struct console_state {
    bool closed = false;     // the window was closed: the input has ended
    // Bytes handed to stdio so far: the console's position, from which ftell tells how many
    // stdio still holds.
    off64_t handed = 0;
    FILE* stream = nullptr;  // the stream that reads the console, once installed
};
console_state g_console;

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
            g_console.closed = true;
            return;
        }
    }
}

// Until standard input has bytes to read, the view's keys dropped meanwhile; false once the
// view is closed.
bool stdin_ready()
{
    for (;;) {
        if (g_console.closed)
            return false;
        int r = ready(-1);
        if (r & INPUT)
            return true;
        if (r & VIEW)
            drop_view_key();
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
            g_console.closed = true;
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
    size_t n = input_line(buf, size, stdin_ready);
    if (n && echoed) {
        const bool whole = buf[n - 1] == '\n';
        echo(buf, uint16_t(whole ? n - 1 : n));
        if (whole)
            echo("\r\n", 2);
    }
    return ssize_t(n);
}

ssize_t console_lines(char* buf, size_t size)
{
    console_wait(g_input.rest != input_rest::line);
    if (g_input.rest == input_rest::key)
        input_line_end(stdin_ready);
    if (console_closed())
        return 0;
    bool window = from_window();
    bool fresh = g_input.rest == input_rest::none && g_input.empty();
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
    if (!g_console.closed && !from_window() && (ready(0) & VIEW))
        drop_view_key();
    return g_console.closed;
}

// The platform makes the C library's standard input read the console (console_stdin_install).
void console_install()
{
    console_stdin_install();
    g_console.stream = stdin;
}

ssize_t console_stdin_read(char* buf, size_t size)
{
    ssize_t n = console_lines(buf, size);
    if (n > 0)
        g_console.handed += n;
    return n;
}

long long console_stdin_position()
{
    return g_console.handed;
}

namespace {

// Bytes that stdio has already read from the console and not handed out: what ftell puts
// before the console's position. Without the console, standard input is the program's.
bool buffered_input()
{
    if (!g_console.stream || stdin != g_console.stream)
        return false;
    off64_t at = ftello64(stdin);
    return at >= 0 && at < g_console.handed;
}

// The rest of a key's escape sequence, read at once; false when ESC stands alone, and then
// nothing after it is taken.
bool sequence()
{
    auto next = [] {
        if (g_input.empty() && !((ready(KEY_SEQUENCE_MS) & INPUT) && input_refill(stdin_ready)))
            return -1;
        return int(static_cast<unsigned char>(g_input.bytes[g_input.at++]));
    };
    return key_sequence_after_escape(next, [] { --g_input.at; }) != key_sequence::none;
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

// A key of the view: its byte, 0 for an extended key, Escape once the view is closed.
int view_key(int k)
{
    if (k == KEY_CLOSED) {
        g_console.closed = true;
        return ESC;
    }
    return k == KEY_EXTENDED ? 0 : k;
}

// What is left of a line input, its line ends skipped: its next byte, or -1 when nothing is.
int rest_of_line()
{
    while (buffered_input()) {
        int c = std::getchar();
        if (c != '\n' && c != '\r')
            return c & 0xFF;
    }
    input_buffer& b = g_input;
    while (b.rest != input_rest::none && !b.empty()) {
        char c = b.bytes[b.at++];
        if (c == '\n')
            b.rest = input_rest::none;
        else if (c != '\r')
            return c & 0xFF;
    }
    b.rest = input_rest::none;
    return -1;
}

// The first byte waiting in the buffer as a key.
int stdin_key()
{
    input_buffer& b = g_input;
    int c = static_cast<unsigned char>(b.bytes[b.at++]);
    // At a terminal, a key with an escape sequence is one extended key (0, as on DOS).
    if (c == ESC && stdin_tty() && sequence())
        return 0;
    // From a pipe or a file the key is the first byte of a line, and the rest of that line
    // the next reply; at a terminal, so is what was typed with it.
    b.rest = c != '\n' && (!stdin_tty() || !b.empty()) ? input_rest::key : input_rest::none;
    return c;
}

// A key from whichever of standard input and the view has one first; Escape at the end of
// the input or once the view is closed.
int next_key()
{
    if (g_input.empty() && view_is_stdin())
        return view_key(display().key(-1));
    raw_mode raw(!view_is_stdin());
    int k = KEY_NONE;
    while (g_input.empty() && k == KEY_NONE) {
        int r = ready(-1);
        if ((r & VIEW) && !from_window())
            drop_view_key();
        else if (r & VIEW)
            k = display().key(0);
        else if ((r & INPUT) && !input_refill(stdin_ready))
            return ESC;
        if (g_console.closed)
            return ESC;
    }
    return k != KEY_NONE ? view_key(k) : stdin_key();
}

}  // namespace

int console_key()
{
    g_input.line = 0;  // a key starts the next reply
    host_take();
    console_wait(true);
    if (console_closed())
        return ESC;
    int c = rest_of_line();
    return c >= 0 ? c : next_key();
}
