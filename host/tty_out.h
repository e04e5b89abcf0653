// Output to a terminal that may be non-blocking or stalled (Ctrl-S), and the bound on the
// way out of a signal. Only calls that are safe in a signal handler. Shared by the host and the
// terminal module, which links nothing of the host.
#pragma once
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <ctime>
#include <poll.h>
#include <unistd.h>

// How long a signal's way out may wait for the terminal, in all.
constexpr int GIVE_BACK_MS = 5000;

inline timespec tty_deadline(int ms)
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    t.tv_sec += ms / 1000;
    t.tv_nsec += long(ms % 1000) * 1000000;
    if (t.tv_nsec >= 1000000000) {
        t.tv_sec += 1;
        t.tv_nsec -= 1000000000;
    }
    return t;
}

// Milliseconds left until deadline, 0 once it has passed; -1 (no bound) without one.
inline int tty_left(const timespec* deadline)
{
    if (!deadline)
        return -1;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long ms = (deadline->tv_sec - now.tv_sec) * 1000 + (deadline->tv_nsec - now.tv_nsec) / 1000000;
    return ms > 0 ? int(ms) : 0;
}

// The process's group is the foreground group of the terminal fd, or fd is no terminal
// with job control: its modes and its input are the process's to change. Asked from the
// background, a change would stop the process (SIGTTOU) or, with that blocked, overwrite the
// shell's modes.
inline bool tty_foreground(int fd)
{
    pid_t group = tcgetpgrp(fd);
    return group < 0 || group == getpgrp();
}

// Waits until fd takes output: false at the deadline (null: none) or once give_up() says so
// (asked every few milliseconds). mask is in force while waiting (null: the current one),
// so that signals held off elsewhere come in only here.
inline bool tty_wait_output(int fd, const timespec* deadline, const sigset_t* mask = nullptr,
                            bool (*give_up)() = nullptr)
{
    constexpr int SLICE_MS = 20;
    for (;;) {
        if (give_up && give_up())
            return false;
        int left = tty_left(deadline);
        if (deadline && left == 0)
            return false;
        int ms = give_up && (left < 0 || left > SLICE_MS) ? SLICE_MS : left;
        pollfd p{fd, POLLOUT, 0};
        timespec wait{ms / 1000, long(ms % 1000) * 1000000};
        int r = ppoll(&p, 1, ms < 0 ? nullptr : &wait, mask);
        if (r > 0)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
    }
}

// A write that took nothing for now: the terminal takes more later.
inline bool tty_try_again(ssize_t w)
{
    return w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
}

// All of s to fd as the terminal takes it, until the deadline (null: as long as it takes):
// the bytes written, fewer on an error or when the wait ended.
inline size_t tty_write(int fd, const char* s, size_t n, const timespec* deadline, const sigset_t* mask = nullptr)
{
    size_t done = 0;
    while (done < n && tty_wait_output(fd, deadline, mask)) {
        ssize_t w = ::write(fd, s + done, n - done);
        if (w > 0)
            done += size_t(w);
        else if (!tty_try_again(w))
            break;
    }
    return done;
}

// Every signal blocked but the two a terminal sends a background process for its output
// and input, so that a change from the background still stops it as job control expects;
// the mask before, for the waits.
inline sigset_t tty_hold_signals()
{
    sigset_t held, before;
    sigfillset(&held);
    sigdelset(&held, SIGTTOU);
    sigdelset(&held, SIGTTIN);
    pthread_sigmask(SIG_BLOCK, &held, &before);
    return before;
}
