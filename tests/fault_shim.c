/* Preloaded into a program under test (LD_PRELOAD), never built into the product: faults and
 * delays where the program's threads call into their libraries, chosen by QEL_SHIM.
 *   slow-modes      every tcsetattr says so on standard error ("tcsetattr icanon" or
 *                   "tcsetattr -icanon") and then waits a second before it acts
 *   fault-main      a write through a null pointer in the main thread's poll of standard
 *                   input, once that is out of line mode (a key read)
 *   overflow-main   there a recursion without end instead: a stack overflow
 *   fault-drawing   the write in a thread's ioctl for the terminal's size, once standard
 *                   input is out of line mode (the terminal's drawing thread)
 *   fault-window    the write in SDL_RenderPresent, once standard input is out of line mode
 *                   (the window's thread)
 *   hang-window     SDL_WaitEventTimeout never returns, once standard input is out of line
 *                   mode (the window's thread, stuck) */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <poll.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static const char* shim(void)
{
    const char* s = getenv("QEL_SHIM");
    return s ? s : "";
}

static int raw_input(void)
{
    struct termios t;
    return tcgetattr(0, &t) == 0 && !(t.c_lflag & ICANON);
}

static int main_thread(void)
{
    return gettid() == getpid();
}

static int* volatile nowhere;

static void fault(void)
{
    *nowhere = 1;
}

static volatile char sink;

static int deeper(int n)
{
    volatile char frame[1024];
    frame[n % sizeof frame] = (char)n;
    int r = deeper(n + 1);
    sink = frame[(n + 1) % sizeof frame];
    return r + 1;
}

int tcsetattr(int fd, int when, const struct termios* t)
{
    static int (*real)(int, int, const struct termios*);
    if (!real)
        real = (int (*)(int, int, const struct termios*))dlsym(RTLD_NEXT, "tcsetattr");
    if (strcmp(shim(), "slow-modes") == 0) {
        const char* say = t->c_lflag & ICANON ? "tcsetattr icanon\n" : "tcsetattr -icanon\n";
        ssize_t n = write(2, say, strlen(say));
        (void)n;
        struct timespec second = {1, 0};
        nanosleep(&second, NULL);
    }
    return real(fd, when, t);
}

int poll(struct pollfd* fds, nfds_t n, int ms)
{
    static int (*real)(struct pollfd*, nfds_t, int);
    if (!real)
        real = (int (*)(struct pollfd*, nfds_t, int))dlsym(RTLD_NEXT, "poll");
    if (n == 1 && fds[0].fd == 0 && main_thread() && raw_input()) {
        if (strcmp(shim(), "fault-main") == 0)
            fault();
        if (strcmp(shim(), "overflow-main") == 0)
            sink = (char)deeper(0);
    }
    return real(fds, n, ms);
}

int ioctl(int fd, unsigned long request, ...)
{
    static int (*real)(int, unsigned long, void*);
    if (!real)
        real = (int (*)(int, unsigned long, void*))dlsym(RTLD_NEXT, "ioctl");
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    if (request == TIOCGWINSZ && !main_thread() && strcmp(shim(), "fault-drawing") == 0 && raw_input())
        fault();
    return real(fd, request, arg);
}

/* SDL's, loaded by the window module outside the global scope. */
static void* sdl(const char* name)
{
    void* f = dlsym(RTLD_NEXT, name);
    return f ? f : dlsym(dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD), name);
}

void SDL_RenderPresent(void* renderer)
{
    static void (*real)(void*);
    if (!real)
        real = (void (*)(void*))sdl("SDL_RenderPresent");
    if (strcmp(shim(), "fault-window") == 0 && raw_input())
        fault();
    real(renderer);
}

int SDL_WaitEventTimeout(void* event, int ms)
{
    static int (*real)(void*, int);
    if (!real)
        real = (int (*)(void*, int))sdl("SDL_WaitEventTimeout");
    if (strcmp(shim(), "hang-window") == 0 && raw_input())
        for (;;)
            pause();
    return real(event, ms);
}
