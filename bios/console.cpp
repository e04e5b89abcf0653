// Console input. From standard input a key read first skips the line ends left in the
// buffer by the last line read, then takes one byte; on a terminal it reads in raw mode,
// without echo. The end of the input counts as Escape, so no dialogue spins on it.
#include "bios/console.h"

#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int ESC = 27;

// Bytes that stdio has already read from standard input and not handed out.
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
    std::fflush(stdout);
    for (;;) {
        bool leftover = buffered_input();
        int c = leftover ? std::getchar() : raw_byte();
        if (c == EOF)
            return ESC;
        if (leftover && (c == '\n' || c == '\r'))
            continue;
        return c & 0xFF;
    }
}
