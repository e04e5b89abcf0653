// The terminal module's own pieces, each file one job: the module, its hooks for the program
// side and the key reads (term.cpp), the program's output kept while the picture is up
// (capture.cpp), raw mode, the screen taken and given back and the view's part in the
// signals (signals.cpp), the device attributes query (query.cpp), and the drawing thread
// (draw.cpp). Only the module entry is seen outside.
#pragma once
#include "host/display.h"
#include "host/key_sequence.h"
#include "host/term/term_draw.h"
#include "host/term/term_way_back.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <sys/types.h>
#include <string>
#include <thread>
#include <vector>

// The screen's sequences: alternate screen, cursor hidden, cleared; and back. CAN and the
// string terminator first end whatever a picture cut short by a signal left open.
constexpr char ENTER_SEQ[] = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";
constexpr char LEAVE_SEQ[] = "\x18\x1b\\\x1b[0m\x1b[?25h\x1b[?1049l";
constexpr int LEAVE_LEN = sizeof LEAVE_SEQ - 1;

struct term_state {
    bool chosen = false;  // capabilities known (once per run)
    term_caps caps;
    int tty = -1;         // standard output's terminal, drawn on (open_tty)
    int saved[2] = {-1, -1};  // standard output and error, while the capture stands in
    int capture = -1;
    std::atomic<bool> up{false};      // the alternate screen is on, or going on: it is owed back
    std::atomic<bool> held{false};    // given back for a stop: the view again at the continue
    std::atomic<bool> ending{false};  // the screen is being given back; draw nothing more
    std::atomic<bool> writing{false};
    std::atomic<bool> resized{true};
    std::atomic<bool> stop{false};
    std::atomic<bool> ended{false};  // the drawing thread is done
    pid_t owner = 0;                 // the process that loaded the module: a forked child's exit leaves all alone
    term_way_back way_back{LEAVE_SEQ, LEAVE_LEN};
    int wake[2] = {-1, -1};
    std::thread thread;
    std::vector<uint8_t> keys;  // bytes read ahead of the key reads (a device reply's neighbours)
    bool closed = false;        // the end of the input was read
    bool handlers = false;
};
extern term_state g_term;
extern const display_host* g_host;

constexpr int NO_BYTE = -1, NO_MORE = -2;

// One byte from the terminal within ms milliseconds (-1: as long as it takes): the byte,
// NO_BYTE when none came, NO_MORE at the end of the input (term.cpp).
int tty_byte(int ms);

// The standard output and error into the capture, and back (capture.cpp).
void capture_output();
void restore_output();
void drop_capture();

// The screen taken down, owed back and taken again, raw mode with it; the hooks and SIGWINCH
// in place (signals.cpp).
bool screen_down();
bool write_owed(bool kept, const timespec* deadline, const sigset_t* mask);
void screen_up(const timespec* deadline, const sigset_t* mask);
void view_up();
sigset_t view_down();
void install_handlers();

// The terminal's capabilities, chosen once per run (query.cpp).
void choose_caps();

// The drawing thread: woken, started and stopped, its end waited for at most THREAD_END_MS
// (draw.cpp).
constexpr int THREAD_END_MS = 3000;
void poke();
void start_thread();
void stop_thread();
