// Standard input of a Linux program becomes the console: a stream of our own takes the C
// library's place, so that scanf and getchar read the console's lines and ftell tells its
// position.
#include "host/console.h"
#include "host/input_buffer.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

ssize_t read_console(void*, char* buf, size_t size)
{
    return console_stdin_read(buf, size);
}

// The one seek stdio makes of its own: where the console stands, for ftell.
int seek_console(void*, off64_t* at, int whence)
{
    if (*at != 0 || whence != SEEK_CUR)
        return -1;
    *at = console_stdin_position();
    return 0;
}

}  // namespace

// A closed standard input is held open on /dev/null meanwhile, so that no file the program
// opens takes its place; its reads fail.
void console_stdin_install()
{
    if (::fcntl(STDIN_FILENO, F_GETFD) < 0 && errno == EBADF) {
        g_input.no_stdin = true;
        ::open("/dev/null", O_RDONLY);
    }
    cookie_io_functions_t io{read_console, nullptr, seek_console, nullptr};
    FILE* f = fopencookie(nullptr, "r", io);
    if (f)
        stdin = f;
}
