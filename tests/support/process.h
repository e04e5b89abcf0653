// The one way a test starts a program: input piped in, both outputs kept, a bound on the
// time it may take, and a sanitizer report always a failure of the test.
#pragma once
#include <functional>
#include <string>
#include <vector>

// One step of a session at a pseudo-terminal: first its waits (each bounded by the run's
// timeout), then the terminal's modes are noted, then the keys typed, the signal sent, the
// job brought back, the terminal resized, the action done and the pause made.
struct terminal_step {
    std::string wait_output = {};  // the terminal's output so far holds this
    std::string wait_error = {};   // standard error so far holds this
    std::string wait_file = {};    // this file exists, in dir unless absolute (a snapshot marks a wait)
    bool wait_raw = false;         // the terminal is out of line mode: a key read waits
    bool wait_line = false;        // the terminal is in line mode
    bool wait_input = false;       // the program sleeps in a read or a poll: it waits for input
    bool wait_stopped = false;     // the program is stopped and the shell has the terminal
    std::string type = {};         // typed at the terminal
    int signal = 0;                // sent to the program (a shell's kill, where SIGCONT follows)
    bool fg = false;               // the job given the terminal and continued, as fg does
    unsigned short cols = 0, rows = 0;  // the terminal's new size (0: as it is)
    std::function<void()> act = {};  // and this done (keys into a window, a server stopped)
    int pause_ms = 0;              // then the terminal takes nothing for this long
};

// Room for more ways to run as fields here.
struct run_options {
    std::string dir = {};                // working folder; empty: the test's own
    std::string input = {};              // written to standard input, which then ends
    std::vector<std::string> args = {};  // after the program's name
    std::vector<std::string> env = {};   // "NAME=value", over the test's own environment;
                                         // "NAME+=value" adds to it after a colon
    int timeout_seconds = 60;            // then the process and all it started are killed
    int signal = 0;                      // sent to the program, not at a terminal, ...
    int signal_after_us = 0;             // ... this long after its start
    // At a pseudo-terminal: standard input and output are the terminal (out is what it
    // showed), standard error stays apart; the program is a job of its own under a session
    // leader that takes the terminal back when the job stops, as a shell with job control
    // does (without putting its own modes back), so job control acts on it. input is not
    // used.
    bool terminal = false;
    unsigned short cols = 0, rows = 0;  // the terminal's size at start (0: none set)
    std::vector<terminal_step> steps = {};
};

// Status 124 after a timeout, 86 after a sanitizer report, -1 for a death by signal
// (signal then names it); either of the first two has already failed the test.
struct run_result {
    std::string out, err;
    int status = -1;
    int signal = 0;
    // At a pseudo-terminal: its modes at each step and after the end ("icanon echo" in line
    // mode, "-icanon -echo" as a key read leaves it), and the bytes typed that no one read.
    std::vector<std::string> modes = {};
    std::string final_modes = {};
    int unread = 0;
};

run_result run_program(const std::string& program, const run_options& options = {});

// A shell command line, run by /bin/sh -c with the same options.
run_result run_shell(const std::string& command, const run_options& options = {});
