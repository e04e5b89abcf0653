// The console: where the programs' input comes from. Standard input is read a line at a
// time, so that every line a program asks for is one wait for input, at which a snapshot
// of a graphics screen is taken. When a window is shown and standard input is a terminal,
// keys and lines come from the window instead, echoed at the BIOS cursor as DOS did.
// The end of the input counts as Escape at a key read and ends a line read.
#include "bios/console.h"
#include "bios/display.h"
#include "bios/video.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int ESC = 27, BS = 8;

bool g_quiet = false;  // the key read has taken its snapshot already

bool from_window()
{
    const display_backend& d = display();
    return d.shown && d.shown() && isatty(STDIN_FILENO);
}

// Echo on the graphics screen: one byte through the BIOS string output at the cursor.
void echo(const char* s, uint16_t n)
{
    bios_regs r;
    r.ax = 0x0300;
    r.bx = g_video.last_colour;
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
        if (k == KEY_EXTENDED)
            continue;
        if (k < 0 || k == ESC)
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

// One line (or what a terminal hands over) from standard input, never more, so that the
// bytes after it stay for the next read.
ssize_t stdin_line(char* buf, size_t size)
{
    if (isatty(STDIN_FILENO)) {
        ssize_t r;
        do {
            r = ::read(STDIN_FILENO, buf, size);
        } while (r < 0 && errno == EINTR);
        return r < 0 ? -1 : r;
    }
    size_t n = 0;
    while (n < size) {
        ssize_t r = ::read(STDIN_FILENO, buf + n, 1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        if (buf[n++] == '\n')
            break;
    }
    return ssize_t(n);
}

// A console wait: what the program wrote is out, and the screen published (and snapshot).
void console_wait(bool snapshot)
{
    std::fflush(stdout);
    if (!snapshot || !bios_snapshot())
        display_publish();
}

ssize_t console_read(void*, char* buf, size_t size)
{
    console_wait(!g_quiet);
    return from_window() ? window_line(buf, size) : stdin_line(buf, size);
}

FILE* open_console()
{
    cookie_io_functions_t io{console_read, nullptr, nullptr, nullptr};
    FILE* f = fopencookie(nullptr, "r", io);
    return f ? f : stdin;
}

// Standard input becomes the console before main.
struct console_install {
    console_install() { stdin = open_console(); }
} g_console;

// Bytes that stdio has already read from the console and not handed out.
bool buffered_input()
{
    return stdin->_IO_read_ptr < stdin->_IO_read_end;
}

int raw_byte()
{
    termios saved;
    bool tty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (tty) {
        termios raw = saved;
        raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    int c = std::getchar();
    if (tty)
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return c;
}

}  // namespace

int console_key()
{
    console_wait(true);
    if (from_window()) {
        int k = display().key(-1);
        return k == KEY_EXTENDED ? 0 : k < 0 ? ESC : k;
    }
    g_quiet = true;
    int c;
    for (;;) {
        bool leftover = buffered_input();
        c = leftover ? std::getchar() : raw_byte();
        if (!(leftover && (c == '\n' || c == '\r')))
            break;
    }
    g_quiet = false;
    return c == EOF ? ESC : c & 0xFF;
}
