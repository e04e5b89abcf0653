// What every thread the library starts (the terminal's drawing thread, the window's) does
// about signals, and how its end is waited for. The asynchronous signals are blocked there,
// so that they reach the program's threads, where the one handler gives the terminal back
// in step with the program's side; the faults (SEGV, BUS, FPE, ILL, TRAP) stay unblocked,
// so that a fault there too comes to the one handler, on an alternate stack, which gives the
// terminal back and ends the program by that fault. Only header code: the modules link
// nothing of bios.
#pragma once
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstddef>
#include <sys/mman.h>
#include <thread>
#include <time.h>
#include <unistd.h>

constexpr int THREAD_FAULTS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};

// Every signal blocked in this thread but the faults.
inline void thread_block_async_signals()
{
    sigset_t held;
    sigfillset(&held);
    for (int sig : THREAD_FAULTS)
        sigdelset(&held, sig);
    pthread_sigmask(SIG_SETMASK, &held, nullptr);
}

// A handler's stack for this thread, of its own mapping below a guard page, so that a
// stack overflow can still be handled; the stack it had is kept to be put back.
struct alt_stack {
    void* map = nullptr;
    size_t size = 0;
    stack_t before{};
};

inline constexpr size_t ALT_STACK_SIZE = 256 * 1024;

// Ours unless the thread has one at least as large already (a sanitizer's, the program's).
inline alt_stack alt_stack_take()
{
    alt_stack a;
    if (sigaltstack(nullptr, &a.before) != 0 ||
        (!(a.before.ss_flags & SS_DISABLE) && a.before.ss_size >= ALT_STACK_SIZE))
        return a;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    a.size = ALT_STACK_SIZE + page;
    a.map = mmap(nullptr, a.size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (a.map == MAP_FAILED) {
        a.map = nullptr;
        return a;
    }
    mprotect(a.map, page, PROT_NONE);
    stack_t s{};
    s.ss_sp = static_cast<char*>(a.map) + page;
    s.ss_size = ALT_STACK_SIZE;
    if (sigaltstack(&s, nullptr) != 0) {
        munmap(a.map, a.size);
        a.map = nullptr;
    }
    return a;
}

// The stack the thread had, again, and ours unmapped; not while a handler runs on it.
inline void alt_stack_give_back(alt_stack& a)
{
    stack_t now{};
    if (!a.map || sigaltstack(nullptr, &now) != 0 || (now.ss_flags & SS_ONSTACK))
        return;
    stack_t before = a.before;
    if (before.ss_flags & SS_DISABLE)
        before = stack_t{nullptr, SS_DISABLE, 0};
    sigaltstack(&before, nullptr);
    munmap(a.map, a.size);
    a.map = nullptr;
}

// The body of a library thread: its signals and handler's stack set, ended set once it is
// done with everything.
template <typename F>
void library_thread(F body, std::atomic<bool>* ended)
{
    thread_block_async_signals();
    alt_stack a = alt_stack_take();
    body();
    alt_stack_give_back(a);
    *ended = true;
}

// At the exit or a mode set: the thread joined once it has ended within ms, or else left to
// the end of the process, which no longer waits for it.
inline void thread_end_within(std::thread& t, const std::atomic<bool>& ended, int ms)
{
    if (!t.joinable())
        return;
    for (int waited = 0; !ended && waited < ms; waited += 5) {
        timespec slice{0, 5000000};
        nanosleep(&slice, nullptr);
    }
    if (ended)
        t.join();
    else
        t.detach();
}
