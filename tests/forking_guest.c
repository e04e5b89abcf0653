/* A program of the library's users that forks with the graphics screen up, as one that runs
 * a helper does: the child ends by a failed exec and exit(127) ("exit"), or by SIGTERM sent
 * to it ("signal"). The parent then says on standard error how the child ended and whether
 * its own terminal is still out of line mode, and ends. */
#define _GNU_SOURCE
#include <qel_all/qel_all.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    const int by_signal = argc > 1 && strcmp(argv[1], "signal") == 0;
    if (qel_init(0x101) != 0)
        return 2;
    pid_t child = fork();
    if (child == 0) {
        if (by_signal)
            for (;;)
                pause();
        execl("/nonexistent/helper", "helper", (char*)NULL);
        exit(127);
    }
    if (by_signal) {
        struct timespec settle = {0, 200000000};
        nanosleep(&settle, NULL);
        kill(child, SIGTERM);
    }
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 2000 && (ended = waitpid(child, &status, WNOHANG)) == 0; ++i) {
        struct timespec ms = {0, 10000000};
        nanosleep(&ms, NULL);
    }
    if (ended != child) {
        kill(child, SIGKILL);
        fprintf(stderr, "the child never ended\n");
        return 1;
    }
    struct termios t;
    const int raw = tcgetattr(0, &t) == 0 && !(t.c_lflag & ICANON);
    if (WIFEXITED(status))
        fprintf(stderr, "child status %d, ", WEXITSTATUS(status));
    else
        fprintf(stderr, "child signal %d, ", WTERMSIG(status));
    fprintf(stderr, "parent %s\n", raw ? "raw" : "in line mode");
    return 0;
}
