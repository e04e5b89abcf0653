/* A program of the library's users: what it finds in main is its own, and its own SIGINT
 * handler is still its own after the library set a mode. Each check failed is one line on
 * standard output and status 1. */
#define _POSIX_C_SOURCE 200809L
#include <qel_all/qel_all.h>
#include <signal.h>
#include <stdio.h>

static volatile sig_atomic_t caught = 0;

static void own(int sig)
{
    (void)sig;
    caught = 1;
}

static int failed = 0;

static void check(int ok, const char* what)
{
    if (!ok) {
        printf("%s\n", what);
        failed = 1;
    }
}

static int default_handler(int sig)
{
    struct sigaction now;
    return sigaction(sig, NULL, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_DFL;
}

int main(void)
{
    const int sigs[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT};
    for (unsigned i = 0; i < sizeof sigs / sizeof sigs[0]; ++i)
        if (!default_handler(sigs[i]))
            printf("signal %d has a handler in main\n", sigs[i]), failed = 1;
    check(fileno(stdin) == 0, "standard input is not descriptor 0 in main");
    signal(SIGINT, own);
    check(qel_init(0x101) == 0, "mode 101h not set");
    struct sigaction now;
    check(sigaction(SIGINT, NULL, &now) == 0 && now.sa_handler == own, "SIGINT's handler taken by the library");
    check(!default_handler(SIGTERM), "SIGTERM not taken at the mode set");
    raise(SIGINT);
    check(caught, "the program's SIGINT handler not called");
    qel_set_svga_mode(3);
    check(default_handler(SIGTERM), "SIGTERM not given back with text mode");
    check(fileno(stdin) == 0, "standard input replaced");
    if (!failed)
        printf("a good guest\n");
    return failed;
}
