// The screen taken and given back, and the view's part in the signals: raw mode and the
// alternate screen together, with signals held off; the host's one handler calls the hooks here
// to give the normal screen back at a signal that ends or stops the program, and to take the
// view again at the continue; SIGWINCH has the drawing thread draw all again. The screen goes
// down and comes up only through the calls here, so that the program's side and a handler
// agree on what is owed.
#include "host/term/term.h"
#include "host/tty_out.h"

#include <cerrno>
#include <termios.h>
#include <unistd.h>

// The picture stopped and the leave sequence owed, by the one call that takes the screen
// down: true for it. The program's side calls it with signals held off.
bool screen_down()
{
    if (!g_term.up.exchange(false))
        return false;
    g_term.way_back.owe_leave(true);
    g_term.ending = true;
    return true;
}

// What is owed of the way back (kept: the kept output too), once no picture is being written.
bool write_owed(bool kept, const timespec* deadline, const sigset_t* mask)
{
    return g_term.way_back.write(g_term.tty, kept ? g_term.capture : -1, deadline, mask, &g_term.writing);
}

// The alternate screen, again after a stop; the drawing thread redraws all.
void screen_up(const timespec* deadline, const sigset_t* mask)
{
    g_term.held = false;
    g_term.way_back.owe_leave(false);
    g_term.up = true;
    tty_write(g_term.tty, ENTER_SEQ, sizeof ENTER_SEQ - 1, deadline, mask);
    g_term.ending = false;
    g_term.resized = true;
    poke();
}

// Raw mode and the alternate screen, at the start.
void view_up()
{
    sigset_t before = tty_hold_signals();
    g_host->view_raw(true);
    screen_up(nullptr, &before);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// The screen down and raw mode off at mode 3 or the exit, signals left held off for the way
// back: the mask to put back once it is written.
sigset_t view_down()
{
    sigset_t before = tty_hold_signals();
    g_term.held = false;
    screen_down();
    g_host->view_raw(false);
    return before;
}

namespace {

// An end with the terminal stalled (Ctrl-S, a reader that stopped) until the deadline: the
// picture queued for it is dropped and output stopped by Ctrl-S goes on (flow control off
// for a moment: the one change that lifts a stop of the terminal's own), so that the leave
// sequence still goes and the shell comes back to the normal screen and a cursor.
void leave_stalled()
{
    tcflush(g_term.tty, TCOFLUSH);
    termios modes;
    const bool flow = tty_foreground(g_term.tty) && tcgetattr(g_term.tty, &modes) == 0 && (modes.c_iflag & IXON);
    if (flow) {
        termios going = modes;
        going.c_iflag &= tcflag_t(~IXON);
        tcsetattr(g_term.tty, TCSANOW, &going);
    }
    [[maybe_unused]] ssize_t w = write(g_term.tty, LEAVE_SEQ, LEAVE_LEN);
    if (flow)
        tcsetattr(g_term.tty, TCSANOW, &modes);
    g_term.way_back.owe_leave(false);
}

// From the host's handler, after the modes: the normal screen back, held to be taken again if
// the program goes on (a stop, or a handler of its own).
void on_give_back(bool ending, const timespec* deadline)
{
    if (screen_down())
        g_term.held = true;
    if (!write_owed(ending, deadline, nullptr) && ending && g_term.way_back.leave_at < LEAVE_LEN &&
        tty_left(deadline) == 0)
        leave_stalled();
}

// Continued: the view again in the foreground (redrawn after a stop that was not ours, the
// shell may have had the terminal); in the background the terminal stays the shell's.
bool on_take_again()
{
    if (!g_term.up && !g_term.held)
        return true;
    timespec deadline = tty_deadline(GIVE_BACK_MS);
    if (tty_foreground(g_term.tty)) {
        screen_up(&deadline, nullptr);
        return true;
    }
    if (screen_down())
        g_term.held = true;
    write_owed(false, &deadline, nullptr);
    return false;
}

const display_signal_hooks g_hooks{on_give_back, on_take_again};

void on_winch(int)
{
    int saved = errno;
    g_term.resized = true;
    poke();
    errno = saved;
}

}  // namespace

void install_handlers()
{
    if (g_term.handlers)
        return;
    g_term.handlers = true;
    g_host->signal_hooks(&g_hooks);
    struct sigaction winch{};
    sigemptyset(&winch.sa_mask);
    winch.sa_handler = on_winch;
    winch.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &winch, nullptr);
}
