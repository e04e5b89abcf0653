/* A program of the library's users doing what such programs do around the graphics screen.
 * "exit" and "signal": it forks with the screen up, as one that runs a helper does, and the
 * child ends by a failed exec and exit(127), or by SIGTERM sent to it; the parent then says
 * on standard error how the child ended and whether its own terminal is still out of line
 * mode, and ends. "thread": a thread of its own, which blocks no signal, waits while the
 * program sets mode 101h and then mode 3 again, and for a while after. */
#define _GNU_SOURCE
#include <qel_all/qel_all.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static void* waiting(void* unused)
{
    (void)unused;
    for (;;)
        sleep(1);  /* a call the thread sanitizer sees: it delivers a signal only in one */
    return NULL;
}

int main(int argc, char** argv)
{
    const char* how = argc > 1 ? argv[1] : "exit";
    if (strcmp(how, "thread") == 0) {
        pthread_t t;
        pthread_create(&t, NULL, waiting, NULL);
        if (qel_init(0x101) != 0)
            return 2;
        qel_set_svga_mode(3);
        struct timespec wait = {20, 0};  /* for a signal meanwhile */
        nanosleep(&wait, NULL);
        return 0;
    }
    const int by_signal = strcmp(how, "signal") == 0;
    if (qel_init(0x101) != 0)
        return 2;
    pid_t child = fork();
    if (child == 0) {
        if (by_signal)
            for (;;)
                sleep(1);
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
