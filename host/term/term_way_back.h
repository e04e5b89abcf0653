// The way back from the picture to the normal screen: the leave sequence, then what the
// program wrote while the picture was up (kept in a file), written once whoever gets to
// it. The program's side writes with signals held off but in its waits, so that a signal's
// handler coming in there takes over from where it stood, and the program, after it, finds
// nothing more owed. Only calls that are safe in a signal handler. Part of the terminal
// module.
#pragma once
#include <atomic>
#include <csignal>
#include <ctime>
#include <sys/types.h>

struct term_way_back {
    const char* leave;  // the leave sequence
    int leave_len;
    std::atomic<int> leave_at;      // bytes of it written; leave_len: none owed
    std::atomic<off_t> kept_at{0};  // bytes of the kept output written

    term_way_back(const char* seq, int len) : leave(seq), leave_len(len), leave_at(len) {}

    void owe_leave(bool owed) { leave_at = owed ? 0 : leave_len; }

    // What is owed, to tty as it takes it until deadline (null: as long as it takes), mask in
    // force while waiting (null: the current one): the rest of the leave sequence once busy
    // (a picture being written) is false, then, with kept a file, the rest of it. False when
    // not all went.
    bool write(int tty, int kept, const timespec* deadline, const sigset_t* mask, const std::atomic<bool>* busy);
};
