/*
 * Sends the rest of the leave sequence, then the kept file, each from an atomic offset advanced
 * only by what the terminal took, so a later call resumes there.
 */
#include "host/term/term_way_back.h"

#include "host/tty_out.h"

// The state is read again after each wait: a handler may have gone on in it.
bool term_way_back::write(int tty, int kept, const timespec* deadline, const sigset_t* mask, const std::atomic<bool>* busy)
{
    while (leave_at < leave_len) {
        // Once no time is left, a picture still busy no longer holds the sequence back.
        if (busy && *busy && tty_left(deadline) != 0) {
            timespec ms{0, 1000000};
            ppoll(nullptr, 0, &ms, mask);
            continue;
        }
        if (!tty_wait_output(tty, deadline, mask))
            return false;
        int at = leave_at;
        if (at >= leave_len)
            break;
        ssize_t w = ::write(tty, leave + at, size_t(leave_len - at));
        if (w > 0)
            leave_at = at + int(w);
        else if (!tty_try_again(w))
            return false;
    }
    if (kept < 0)
        return true;
    for (char buf[1024];;) {
        off_t at = kept_at;
        ssize_t n = pread(kept, buf, sizeof buf, at);
        if (n <= 0)
            return n == 0;
        if (!tty_wait_output(tty, deadline, mask))
            return false;
        // buf was read for the old offset; writing it now would repeat output already sent.
        if (kept_at != at)
            continue;
        ssize_t w = ::write(tty, buf, size_t(n));
        // If 300 of 1024 bytes go, the next pread starts 300 further on.
        if (w > 0)
            kept_at = at + w;
        else if (!tty_try_again(w))
            return false;
    }
}
