// Terminal state and the signals that end or stop the program. The handlers use only calls
// that are safe in a signal handler: tcsetattr, tcflush, write, raise, _exit.
#include "bios/terminal.h"
#include "bios/console.h"
#include "bios/host.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <initializer_list>
#include <termios.h>
#include <unistd.h>

namespace {

termios g_saved, g_raw_mode;           // as found, and the key read's mode
volatile sig_atomic_t g_raw = 0;       // the key read's mode is on
volatile sig_atomic_t g_colour = 0;    // a colour is active on standard output
bool g_tty = false;

void reset_colour()
{
    if (g_colour) {
        static const char reset[] = "\x1b[0m";
        [[maybe_unused]] ssize_t n = ::write(STDOUT_FILENO, reset, sizeof reset - 1);
    }
}

void put_back()
{
    if (g_raw)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
    reset_colour();
    // What was typed and not read is not the shell's input.
    if (g_tty)
        ::tcflush(STDIN_FILENO, TCIFLUSH);
}

void on_end(int n)
{
    put_back();
    snapshot_abandon();
    ::_exit(128 + n);
}

void install(int n, void (*handler)(int));

void on_stop(int)
{
    int e = errno;
    if (g_raw)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
    reset_colour();
    ::signal(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    ::raise(SIGTSTP);
    // Continued.
    install(SIGTSTP, on_stop);
    if (g_raw)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &g_raw_mode);
    errno = e;
}

void on_continue(int)
{
    int e = errno;
    if (g_raw)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &g_raw_mode);
    errno = e;
}

// A signal the program was started with ignored stays ignored.
void install(int n, void (*handler)(int))
{
    struct sigaction now{}, before{};
    now.sa_handler = handler;
    sigemptyset(&now.sa_mask);
    now.sa_flags = SA_RESTART;
    ::sigaction(n, &now, &before);
    if (before.sa_handler == SIG_IGN)
        ::sigaction(n, &before, nullptr);
}

void at_exit()
{
    put_back();
}

// Before main, so that every way out of the program is covered; the console with it, in
// every program that links bios.
struct terminal_install {
    terminal_install()
    {
        g_tty = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &g_saved) == 0;
        for (int n : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            install(n, on_end);
        install(SIGTSTP, on_stop);
        install(SIGCONT, on_continue);
        std::atexit(at_exit);
        console_install();
    }
} g_install;

}  // namespace

void terminal_raw(bool on)
{
    if (!g_tty || bool(g_raw) == on)
        return;
    if (on) {
        ::tcgetattr(STDIN_FILENO, &g_saved);
        g_raw_mode = g_saved;
        g_raw_mode.c_lflag &= tcflag_t(~(ICANON | ECHO));
        g_raw_mode.c_cc[VMIN] = 1;
        g_raw_mode.c_cc[VTIME] = 0;
        g_raw = 1;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &g_raw_mode);
    } else {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
        g_raw = 0;
    }
}

void terminal_colour(bool on)
{
    g_colour = on;
}

void terminal_leave()
{
    put_back();
}
