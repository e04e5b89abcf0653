// Terminal state and the signals that end or stop the program: one table of them and one
// handler, installed when the host is taken (host_take), which the view joins through its hooks (display.h). The
// handler uses only calls that are safe in a signal handler, and waits for the terminal
// within one bound. Modes are changed only from the terminal's foreground: from the
// background the change would stop the program, and the shell keeps modes of its own.
#include "host/terminal.h"
#include "host/display.h"
#include "host/tty_out.h"
#include "host/snapshot.h"
#include "host/threads.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <termios.h>
#include <unistd.h>

namespace {

enum class action : uint8_t { none, end, crash, stop, cont };

struct signal_rule {
    int sig;
    action act;
};

// Every signal whose default action ends the process, with a core dump or without, or
// stops it; and SIGCONT. The real-time signals end it too. Once the terminal is back each
// gets its default action, so that shells and parents see the program ended by it (a
// shell's status 128 + n) and a crash still reports as that crash.
constexpr signal_rule g_rules[] = {
    {SIGHUP, action::end},    {SIGINT, action::end},    {SIGQUIT, action::end},   {SIGILL, action::crash},
    {SIGTRAP, action::crash}, {SIGABRT, action::crash}, {SIGBUS, action::crash},  {SIGFPE, action::crash},
    {SIGUSR1, action::end},   {SIGSEGV, action::crash}, {SIGUSR2, action::end},   {SIGPIPE, action::end},
    {SIGALRM, action::end},   {SIGTERM, action::end},   {SIGXCPU, action::end},   {SIGXFSZ, action::end},
    {SIGVTALRM, action::end}, {SIGPROF, action::end},   {SIGIO, action::end},     {SIGSYS, action::end},
#ifdef SIGSTKFLT
    {SIGSTKFLT, action::end},
#endif
#ifdef SIGPWR
    {SIGPWR, action::end},
#endif
    {SIGTSTP, action::stop},  {SIGTTIN, action::stop},  {SIGTTOU, action::stop},  {SIGCONT, action::cont},
};

action g_action[NSIG];              // none: not taken (ignored at start)
struct sigaction g_previous[NSIG];  // what was there; a handler of its own is called after ours

termios g_saved, g_raw_mode;        // as found, and the raw mode in force
enum { RAW_KEY = 1, RAW_VIEW = 2 };
std::atomic<int> g_raw{0};          // who wants the raw mode: the key read, the view
std::atomic<bool> g_colour{false};  // a colour is active on standard output
bool g_tty = false;
bool g_taken = false;
std::atomic<const display_signal_hooks*> g_signal_hooks{nullptr};
pid_t g_owner = 0;  // the process that took the terminal; a forked child leaves it alone
alt_stack g_alt_stack;  // the handler's stack on the thread that took the terminal
pid_t g_alt_stack_thread = 0;

// A mode change and the handler, in step whatever threads they run on: the handler waits for
// a change under way to be done, so that it puts back the modes the change left, and no
// change starts while a handler runs.
std::atomic<pid_t> g_changing{0};  // the thread changing the modes
std::atomic<int> g_handling{0};     // handlers running

void change_begin()
{
    for (;;) {
        g_changing = ::gettid();
        if (g_handling == 0)
            return;
        g_changing = 0;
        timespec ms{0, 1000000};
        ::nanosleep(&ms, nullptr);
    }
}

void handling_begin(const timespec* deadline)
{
    ++g_handling;
    for (pid_t c; (c = g_changing) != 0 && c != ::gettid() && tty_left(deadline) > 0;) {
        timespec ms{0, 1000000};
        ::nanosleep(&ms, nullptr);
    }
}

bool owner()
{
    return ::getpid() == g_owner;
}

bool modes_ours()
{
    return g_tty && tty_foreground(STDIN_FILENO);
}

void reset_colour(const timespec* deadline)
{
    static const char reset[] = "\x1b[0m";
    if (g_colour)
        tty_write(STDOUT_FILENO, reset, sizeof reset - 1, deadline);
}

// The modes as found, the view's screen (ending: and its kept output), the colour; at an
// end, what was typed and not read is not the shell's input.
void put_back(const display_signal_hooks* hooks, const timespec* deadline, bool ending)
{
    if (g_raw && modes_ours())
        ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
    if (hooks)
        hooks->give_back(ending, deadline);
    reset_colour(deadline);
    if (ending && modes_ours())
        ::tcflush(STDIN_FILENO, TCIFLUSH);
    if (ending)
        snapshot_abandon();
}

// The default action now, inside the handler: the signal unblocked for it.
void default_action(int sig)
{
    struct sigaction dfl{}, mine;
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, &mine);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(sig);
    ::pthread_sigmask(SIG_BLOCK, &one, nullptr);
    ::sigaction(sig, &mine, nullptr);  // still here: a stop, and now a continue
}

// A signal that ends the program waits, held off by this handler.
bool end_pending()
{
    sigset_t pending;
    sigpending(&pending);
    for (int sig = 1; sig < NSIG; ++sig)
        if ((g_action[sig] == action::end || g_action[sig] == action::crash) && sigismember(&pending, sig) == 1)
            return true;
    return false;
}

// Continued: the key read's mode and the view again. Where the terminal is wanted and is
// the shell's (bg), the program stops as a change from the background would stop it
// (SIGTTOU), until a continue finds it in the foreground; an end that came meanwhile goes
// first.
void take_again(const display_signal_hooks* hooks)
{
    const bool stops = g_action[SIGTTOU] != action::none;  // not ignored: the background stops
    for (;;) {
        if (g_raw && g_tty && stops && !tty_foreground(STDIN_FILENO)) {
            if (end_pending())
                return;
            default_action(SIGTTOU);
            continue;
        }
        if (g_raw && g_tty)
            ::tcsetattr(STDIN_FILENO, TCSANOW, &g_raw_mode);
        if (!hooks || hooks->take_again() || !stops || end_pending())
            return;
        default_action(SIGTTOU);
    }
}

// The handler that was there before ours, called; false when there was none.
bool pass_on(int sig, siginfo_t* info, void* ctx)
{
    const struct sigaction& prev = g_previous[sig];
    if (prev.sa_handler == SIG_DFL || prev.sa_handler == SIG_IGN)
        return false;
    if (prev.sa_flags & SA_SIGINFO)
        prev.sa_sigaction(sig, info, ctx);
    else
        prev.sa_handler(sig);
    return true;
}

bool has_own(int sig)
{
    return g_previous[sig].sa_handler != SIG_DFL && g_previous[sig].sa_handler != SIG_IGN;
}

void on_signal(int sig, siginfo_t* info, void* ctx)
{
    int e = errno;
    action act = g_action[sig];
    if (!owner()) {  // a forked child: its parent's terminal is not its to give back
        if (!pass_on(sig, info, ctx) && act != action::cont)
            default_action(sig);
        errno = e;
        return;
    }
    const display_signal_hooks* hooks = g_signal_hooks.load();
    timespec deadline = tty_deadline(GIVE_BACK_MS);
    handling_begin(&deadline);
    if (act == action::cont) {
        take_again(hooks);
    } else if (!has_own(sig)) {
        put_back(hooks, &deadline, act != action::stop);
        default_action(sig);  // a stop: stopped here; SIGCONT's handler takes the terminal again
        if (act != action::stop)
            ::_exit(128 + sig);  // held off by a mask that cannot be lifted here
        if (g_action[SIGCONT] != action::cont)
            take_again(hooks);
    } else {
        put_back(hooks, &deadline, act != action::stop);
        // The program's own handler, out of step with the mode changes: it may jump back
        // into the program and never return here. When it does, the program goes on.
        --g_handling;
        pass_on(sig, info, ctx);
        deadline = tty_deadline(GIVE_BACK_MS);
        handling_begin(&deadline);
        take_again(hooks);
    }
    --g_handling;
    if (act == action::cont)
        pass_on(sig, info, ctx);
    errno = e;
}

struct sigaction ours()
{
    struct sigaction sa{};
    sa.sa_sigaction = on_signal;
    sigfillset(&sa.sa_mask);  // one way out at a time
    sa.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
    return sa;
}

bool is_ours(const struct sigaction& sa)
{
    return (sa.sa_flags & SA_SIGINFO) && sa.sa_sigaction == on_signal;
}

// A signal the program was started with ignored (nohup, a shell without job control)
// stays ignored. A handler already there stays in place: called after ours when chained
// (a sanitizer's under our programs), else the program's alone, the terminal then put back
// by the exit handler.
void take(int sig, action act, bool chain)
{
    struct sigaction before;
    if (::sigaction(sig, nullptr, &before) != 0 || before.sa_handler == SIG_IGN)
        return;
    if (!chain && ((before.sa_flags & SA_SIGINFO) || before.sa_handler != SIG_DFL))
        return;
    g_previous[sig] = before;
    g_action[sig] = act;
    struct sigaction sa = ours();
    ::sigaction(sig, &sa, nullptr);
}

void at_exit()
{
    if (!owner())
        return;
    if (g_raw && modes_ours())
        ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
    reset_colour(nullptr);
    if (modes_ours())
        ::tcflush(STDIN_FILENO, TCIFLUSH);
}

void set_raw(int who, bool on)
{
    int now = on ? g_raw | who : g_raw & ~who;
    if (!g_tty || now == g_raw)
        return;
    sigset_t before = tty_hold_signals();
    change_begin();
    if (!g_raw)
        ::tcgetattr(STDIN_FILENO, &g_saved);
    if (now) {
        g_raw_mode = g_saved;
        g_raw_mode.c_lflag &= tcflag_t(~(ICANON | ECHO | (now & RAW_VIEW ? IEXTEN : 0)));
        g_raw_mode.c_cc[VMIN] = 1;
        g_raw_mode.c_cc[VTIME] = 0;
    }
    g_raw = now;
    ::tcsetattr(STDIN_FILENO, TCSANOW, now ? &g_raw_mode : &g_saved);
    g_changing = 0;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace

void terminal_take(bool chain)
{
    if (g_taken)
        return;
    g_taken = true;
    g_owner = ::getpid();
    g_tty = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &g_saved) == 0;
    // A fault here, a stack overflow too, still comes to the handler.
    g_alt_stack = alt_stack_take();
    g_alt_stack_thread = ::gettid();
    for (const signal_rule& r : g_rules)
        take(r.sig, r.act, chain);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        take(sig, action::end, chain);
    // At exit all is given back, handlers too: what runs after (a sanitizer's leak check)
    // is no longer ours to cover, and a signal then has its own action.
    static bool exit_handler = false;
    if (!exit_handler) {
        exit_handler = true;
        std::atexit(terminal_give_back);
    }
}

void terminal_give_back()
{
    at_exit();
    if (!g_taken || !owner())
        return;
    if (g_alt_stack_thread == ::gettid())
        alt_stack_give_back(g_alt_stack);
    sigset_t all, before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &before);
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction now;
        if (g_action[sig] != action::none && ::sigaction(sig, nullptr, &now) == 0 && is_ours(now))
            ::sigaction(sig, &g_previous[sig], nullptr);
        g_action[sig] = action::none;
    }
    g_raw = 0;
    g_taken = false;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void terminal_raw(bool on)
{
    set_raw(RAW_KEY, on);
}

void terminal_view_raw(bool on)
{
    set_raw(RAW_VIEW, on);
}

void terminal_view_hooks(const display_signal_hooks* hooks)
{
    sigset_t all, before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &before);
    g_signal_hooks = hooks;
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction now;
        if (g_action[sig] == action::none || ::sigaction(sig, nullptr, &now) != 0 || is_ours(now) ||
            now.sa_handler == SIG_IGN)
            continue;
        g_previous[sig] = now;
        struct sigaction sa = ours();
        ::sigaction(sig, &sa, nullptr);
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void terminal_colour(bool on)
{
    g_colour = on;
}

void terminal_leave()
{
    at_exit();
}
