// The program's output while the picture is up: standard output (and standard error, when
// that is the terminal too) goes to a file in memory, so that nothing lands in the picture;
// the way back writes it on the normal screen once that is back.
#include "host/term/term.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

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

// Standard output and error their own again; the capture stays until it is written.
void restore_output()
{
    for (int fd = 0; fd < 2; ++fd) {
        if (g_term.saved[fd] >= 0) {
            dup2(g_term.saved[fd], fd + 1);
            close(g_term.saved[fd]);
            g_term.saved[fd] = -1;
        }
    }
}

void drop_capture()
{
    if (g_term.capture >= 0) {
        close(g_term.capture);
        g_term.capture = -1;
    }
}
