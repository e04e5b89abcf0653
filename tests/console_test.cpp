// The console as a person meets it: tiffshow and tagdump at a pseudo-terminal (signals,
// job control, extended keys, colours, what is left for the shell), and standard input that
// is not a plain pipe (non-blocking, closed, a folder, a very long reply, a FIFO to open).
#include "host/display.h"
#include "host/terminal.h"
#include "tests/png_read.h"
#include "tests/support.h"
#include "kit/tiff_builder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <set>
#include <sys/stat.h>

namespace {

const std::string TIFFSHOW = QEL_BIN_DIR "/tiffshow";
const std::string TAGDUMP = QEL_BIN_DIR "/tagdump";
const std::string LINE = "icanon echo", RAW = "-icanon -echo";

int shots(const temp_folder& tmp)
{
    int n = 0;
    for (char name[32]; std::snprintf(name, sizeof name, "shots/%04d.png", n + 1), access((tmp / name).c_str(), F_OK) == 0;)
        ++n;
    return n;
}

// What the terminal shows last is its normal screen with the cursor: the alternate screen
// left (or never entered) and the cursor shown after it was last hidden.
bool normal_screen(const std::string& out)
{
    auto last = [&](const char* seq) { size_t at = out.rfind(seq); return at == std::string::npos ? -1L : long(at); };
    return last("\x1b[?1049h") <= last("\x1b[?1049l") && last("\x1b[?25l") <= last("\x1b[?25h");
}

run_options at_terminal(const temp_folder& tmp, std::vector<terminal_step> steps, std::vector<std::string> env = {})
{
    mkdir((tmp / "shots").c_str(), 0755);
    env.insert(env.begin(), {"QEL_DISPLAY=none", "QEL_SNAPSHOT_DIR=shots", "TERM=xterm"});
    return {.dir = tmp.path, .env = env, .timeout_seconds = 30, .terminal = true, .steps = steps};
}

// The parent sees the program ended by the signal itself (a shell's status 128 + n), once
// the terminal is given back.
TEST(Console, SignalsEndTheProgramsWithTheTerminalRestored)
{
    auto at_tagdump = [](terminal_step s) {  // at its prompt
        s.wait_output = "Filename";
        s.wait_input = true;
        return std::vector<terminal_step>{s};
    };
    struct {
        const char* name;
        std::string program;
        std::vector<terminal_step> steps;
        int signal;
    } cases[] = {
        {"Ctrl-C at the key read", TIFFSHOW, {{.type = "101\n"}, {.wait_file = "shots/0001.png", .wait_raw = true, .type = "\x03"}}, SIGINT},
        {"SIGTERM at the key read", TIFFSHOW, {{.type = "101\n"}, {.wait_file = "shots/0001.png", .wait_raw = true, .signal = SIGTERM}}, SIGTERM},
        {"SIGHUP at the key read", TIFFSHOW, {{.type = "101\n"}, {.wait_file = "shots/0001.png", .wait_raw = true, .signal = SIGHUP}}, SIGHUP},
        {"SIGQUIT at the key read", TIFFSHOW, {{.type = "101\n"}, {.wait_file = "shots/0001.png", .wait_raw = true, .signal = SIGQUIT}}, SIGQUIT},
        {"Ctrl-C at a line read", TIFFSHOW, {{.type = "101\n"}, {.wait_file = "shots/0001.png", .wait_raw = true, .type = "x"},
                                             {.wait_file = "shots/0002.png", .type = "\x03"}}, SIGINT},
        {"SIGTERM at a line read", TIFFSHOW, {{.type = "101\n"}, {.wait_file = "shots/0001.png", .wait_raw = true, .type = "x"},
                                              {.wait_file = "shots/0002.png", .signal = SIGTERM}}, SIGTERM},
        {"tagdump, Ctrl-C", TAGDUMP, at_tagdump({.type = "\x03"}), SIGINT},
        {"tagdump, SIGTERM", TAGDUMP, at_tagdump({.signal = SIGTERM}), SIGTERM},
        {"tagdump, SIGHUP", TAGDUMP, at_tagdump({.signal = SIGHUP}), SIGHUP},
        {"tagdump, SIGQUIT", TAGDUMP, at_tagdump({.signal = SIGQUIT}), SIGQUIT},
    };
    for (const auto& c : cases) {
        temp_folder tmp;
        run_result r = run_program(c.program, at_terminal(tmp, c.steps));
        EXPECT_EQ(r.signal, c.signal) << c.name << ": status " << r.status << "\n" << r.err;
        EXPECT_EQ(r.final_modes, LINE) << c.name;
    }
}

// A shell loop around the programs at a terminal stops at one Ctrl-C: the shell sees the
// program ended by it, not a status it could go on from.
TEST(Console, CtrlCStopsAShellLoopAroundThePrograms)
{
    const std::string LOOP = "for f in 1 2 3; do \"$P\" $ARGS; echo \"went on after $?\"; done";
    struct {
        const char* name;
        std::string program, args;
        std::vector<terminal_step> steps;  // the runs after the first ended too, should the loop go on
                                           // (waits for input are the shell's here, not the program's)
    } cases[] = {
        {"tiffshow", TIFFSHOW, "--mode=101",
         {{.wait_file = "shots/0001.png", .wait_raw = true, .type = "\x03"},
          {.wait_file = "shots/0002.png", .wait_raw = true, .type = "\033"},
          {.wait_file = "shots/0003.png", .wait_raw = true, .type = "\033"}}},
        {"tagdump", TAGDUMP, "",
         {{.wait_output = "Filename", .type = "\x03"},  // its handlers are in place before the prompt
          {.wait_output = "went on after", .type = "\x04"},
          {.wait_output = "went on after 0", .type = "\x04"}}},
    };
    for (const auto& c : cases) {
        temp_folder tmp;
        run_options o = at_terminal(tmp, c.steps, {"P=" + c.program, "ARGS=" + c.args});
        o.args = {"-c", LOOP};
        run_result r = run_program("/bin/bash", o);
        EXPECT_EQ(r.signal, SIGINT) << c.name << ": status " << r.status;
        EXPECT_EQ(r.out.find("went on"), std::string::npos) << c.name << ": " << r.out;
        EXPECT_EQ(r.final_modes, LINE) << c.name;
    }
}

// Every signal whose default action ends the program gives the terminal back first: the
// modes, and with the screen in the terminal the normal screen, with what was written while
// the picture was up (the trace, standard error being the terminal too) after it. Then the
// program ends by the signal, a crash as that crash (the sanitizers leave the faults to us).
TEST(Console, EverySignalThatEndsGivesTheTerminalBack)
{
    const int cases[] = {
        SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1,  SIGUSR2, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM,
        SIGPROF, SIGIO,   SIGPWR,  SIGSYS,  SIGRTMIN, SIGRTMAX, SIGABRT, SIGILL, SIGTRAP,   SIGSEGV, SIGBUS,  SIGFPE,
    };
    const std::string faults = "handle_segv=0:handle_sigbus=0:handle_sigfpe=0";
    const std::string command = "ASAN_OPTIONS=$ASAN_OPTIONS:" + faults + " TSAN_OPTIONS=$TSAN_OPTIONS:" + faults +
                                " QEL_TRACE=1 exec " + TIFFSHOW + " 2>&1";
    for (const char* display : {"QEL_DISPLAY=none", "QEL_DISPLAY=terminal"}) {
        for (int sig : cases) {
            temp_folder tmp;
            run_options o = at_terminal(tmp, {{.type = "101\n"}, {.wait_file = "shots/0001.png", .wait_raw = true, .signal = sig}},
                                        {display, "QEL_TERMINAL_GRAPHICS=symbols"});
            o.args = {"-c", command};
            run_result r = run_program("/bin/sh", o);
            std::string name = std::string(display) + ", " + strsignal(sig);
            EXPECT_EQ(r.signal, sig) << name << ": status " << r.status << "\n" << r.err;
            EXPECT_EQ(r.final_modes, LINE) << name;
            EXPECT_TRUE(normal_screen(r.out)) << name;
            size_t back = r.out.rfind("\x1b[?1049l");
            bool kept = back != std::string::npos && r.out.find("int10 4F02", back) != std::string::npos;
            EXPECT_EQ(kept, std::string(display) == "QEL_DISPLAY=terminal") << name << ": the trace after the normal screen";
        }
    }
}

// A fault in any thread of the program, a stack overflow too, gives the terminal back and
// ends the program as that fault.
TEST(Console, FaultInAnyThreadGivesTheTerminalBack)
{
    struct {
        const char* name;
        const char* shim;
    } cases[] = {
        {"a fault in the main thread", "fault-main"},
        {"a stack overflow in the main thread", "overflow-main"},
        {"a fault in the drawing thread", "fault-drawing"},
    };
    for (const auto& c : cases) {
        temp_folder tmp;
        run_options o = at_terminal(tmp, {{.type = "101\n"}},
                                    with_fault_shim(c.shim, {"QEL_DISPLAY=terminal", "QEL_TERMINAL_GRAPHICS=symbols"}));
        run_result r = run_program(TIFFSHOW, o);
        EXPECT_EQ(r.signal, SIGSEGV) << c.name << ": status " << r.status << "\n" << r.err;
        EXPECT_EQ(r.final_modes, LINE) << c.name;
        EXPECT_NE(r.out.find("\x1b[?1049h"), std::string::npos) << c.name << ": the screen was never up";
        EXPECT_TRUE(normal_screen(r.out)) << c.name;
    }
}

// A program of the library's users that forks with the screen in the terminal: its child's
// exit, or the child's end by a signal, leaves the parent's screen and modes as they are,
// and takes no snapshot of it.
TEST(Console, ForkedChildLeavesTheParentsTerminalAlone)
{
    struct {
        const char* how;
        const char* said;
    } cases[] = {{"exit", "child status 127, parent raw\n"}, {"signal", "child signal 15, parent raw\n"}};
    for (const auto& c : cases) {
#if defined(__SANITIZE_THREAD__)
        // ThreadSanitizer's child of a process with threads hangs in the signal it defers.
        if (std::string(c.how) == "signal") {
            std::printf("the child's signal not tried under ThreadSanitizer\n");
            continue;
        }
#endif
        temp_folder tmp;
        // LeakSanitizer's check at the child's exit would wait for the sanitizer allocator's
        // lock that a thread held at the fork.
        run_options o = at_terminal(tmp, {}, {"QEL_DISPLAY=terminal", "QEL_TERMINAL_GRAPHICS=symbols",
                                              "ASAN_OPTIONS+=detect_leaks=0"});
        o.args = {c.how};
        run_result r = run_program(QEL_BUSY_GUEST, o);
        EXPECT_EQ(r.status, 0) << c.how;
        EXPECT_EQ(r.err, c.said) << c.how;
        size_t leaves = 0;
        for (size_t at = 0; (at = r.out.find("\x1b[?1049l", at)) != std::string::npos; ++at)
            ++leaves;
        EXPECT_EQ(leaves, 1u) << c.how << ": the normal screen only at the parent's own end";
        EXPECT_EQ(shots(tmp), 1) << c.how << ": the snapshot at the parent's exit alone";
        EXPECT_EQ(r.final_modes, LINE) << c.how;
    }
}

// SIGTERM while the modes change (each change slowed by the shim) at the mode set back to
// text, taken by a thread of the program's own, which blocks nothing: the end puts back the
// modes that the change leaves, whatever thread the handler runs on.
TEST(Console, SignalOnAProgramsThreadWhileTheModesChange)
{
    temp_folder tmp;
    run_options o = at_terminal(tmp, {{.wait_error = "tcsetattr icanon", .signal = SIGTERM}},
                                with_fault_shim("slow-modes", {"QEL_DISPLAY=terminal", "QEL_TERMINAL_GRAPHICS=symbols"}));
    o.args = {"thread"};
    run_result r = run_program(QEL_BUSY_GUEST, o);
    EXPECT_EQ(r.signal, SIGTERM) << "status " << r.status << "\n" << r.err;
    EXPECT_EQ(r.final_modes, LINE);
}

// A reader of standard error that goes away (grep -m1 on the trace) ends the viewer with
// SIGPIPE's status at its next line there, the terminal given back.
TEST(Console, StandardErrorReaderThatGoesAway)
{
    temp_folder tmp;
    run_options o = at_terminal(tmp, {{.wait_file = "shots/0001.png", .wait_raw = true, .type = "x"}, {.wait_file = "shots/0002.png", .type = "\x04"}},
                                {"QEL_DISPLAY=terminal", "QEL_TERMINAL_GRAPHICS=symbols"});
    o.args = {"-c", "QEL_TRACE=1 exec " + TIFFSHOW + " --mode=101 2> >(grep -m1 -q 'set mode')"};
    run_result r = run_program("/bin/bash", o);
    EXPECT_EQ(r.signal, SIGPIPE) << "status " << r.status << ": " << r.err;
    EXPECT_EQ(r.final_modes, LINE);
    EXPECT_TRUE(normal_screen(r.out));
}

// With the terminal stalled (Ctrl-S) a signal still ends the viewer within its bound, the
// modes put back, and at the bound the picture still queued is dropped for the normal
// screen and the cursor. When the terminal goes on (Ctrl-Q) in time, what was kept while
// the picture was up is written once, after the normal screen, the signal having come
// while the viewer itself was writing it back.
TEST(Console, SignalWithTheTerminalStalled)
{
    struct {
        const char* name;
        std::vector<terminal_step> steps;
        bool kept;
    } cases[] = {
        {"at a line read, the terminal never going on",
         {{.type = "105\n"}, {.wait_file = "shots/0001.png", .wait_raw = true, .type = "\x13x"},
          {.wait_file = "shots/0002.png", .signal = SIGTERM}},
         false},
        {"while the viewer writes back what it kept",
         {{.type = "105\n"}, {.wait_file = "shots/0001.png", .wait_raw = true, .type = "\x13\033"},
          {.wait_line = true, .signal = SIGTERM}, {.type = "\x11"}},
         true},
    };
    for (const auto& c : cases) {
        temp_folder tmp;
        run_options o = at_terminal(tmp, c.steps, {"QEL_DISPLAY=terminal", "QEL_TERMINAL_GRAPHICS=symbols"});
        o.args = {"-c", "QEL_TRACE=1 exec " + TIFFSHOW + " 2>&1"};
        run_result r = run_program("/bin/sh", o);
        EXPECT_EQ(r.signal, SIGTERM) << c.name << ": status " << r.status << "\n" << r.err;
        EXPECT_EQ(r.final_modes, LINE) << c.name;
        EXPECT_TRUE(normal_screen(r.out)) << c.name;
        if (!c.kept)
            continue;
        size_t set_mode = r.out.find("int10 4F02");
        ASSERT_NE(set_mode, std::string::npos) << c.name << ": kept output lost";
        EXPECT_GT(set_mode, r.out.rfind("\x1b[?1049l")) << c.name << ": kept output before the normal screen";
        EXPECT_EQ(r.out.find("int10 4F02", set_mode + 1), std::string::npos) << c.name << ": kept output written twice";
    }
}

// A handler of the program's own, there before the view joined the signals, is called
// once the view has given the terminal back, and the view is taken again when it returns.
TEST(Console, AProgramsOwnHandlerRunsBetweenGivingBackAndTakingAgain)
{
    // Noted without allocating: these run inside the signal's handler.
    static char order[128];
    static size_t at = 0;
    static auto note = [](const char* s) {
        size_t n = std::strlen(s);
        if (at + n < sizeof order) {
            std::memcpy(order + at, s, n);
            at += n;
        }
    };
    static const display_signal_hooks hooks{
        [](bool ending, const timespec*) { note(ending ? "given back to end, " : "given back to stop, "); },
        [] {
            note("taken again");
            return true;
        }};
    terminal_take(true);
    struct sigaction own{}, before;
    own.sa_handler = [](int) { note("the program's handler, "); };
    sigaction(SIGUSR1, &own, &before);
    terminal_view_hooks(&hooks);
    raise(SIGUSR1);
    terminal_view_hooks(nullptr);
    sigaction(SIGUSR1, &before, nullptr);
    EXPECT_EQ(std::string(order, at), "given back to end, the program's handler, taken again");
}

// One the program was started with ignored stays ignored: the viewer goes on to Escape.
TEST(Console, SignalsIgnoredAtStartStayIgnored)
{
    for (int sig : {SIGHUP, SIGUSR1, SIGALRM, SIGTSTP}) {
        temp_folder tmp;
        run_options o = at_terminal(tmp, {{.type = "101\n"}, {.wait_file = "shots/0001.png", .wait_raw = true, .signal = sig},
                                          {.wait_raw = true, .type = "\033"}});
        o.args = {"-c", "trap '' " + std::to_string(sig) + "; exec " + TIFFSHOW};
        run_result r = run_program("/bin/sh", o);
        EXPECT_EQ(r.status, 0) << strsignal(sig) << "\n" << r.err;
        EXPECT_EQ(shots(tmp), 1) << strsignal(sig);
    }
}

TEST(Console, StoppedViewerGivesTheTerminalBackAndTakesItAgain)
{
    struct {
        const char* name;
        std::vector<terminal_step> steps;
        std::vector<std::string> modes;  // at each step
    } cases[] = {
        {"at the key read",
         {{.type = "101\n"}, {.wait_file = "shots/0001.png", .wait_raw = true, .signal = SIGTSTP},
          {.wait_stopped = true, .fg = true}, {.wait_raw = true, .type = "\033"}},
         {LINE, RAW, LINE, RAW}},
        {"at a line read",
         {{.type = "101\n"}, {.wait_file = "shots/0001.png", .wait_raw = true, .type = "x"},
          {.wait_file = "shots/0002.png", .signal = SIGTSTP}, {.wait_stopped = true, .fg = true},
          {.type = "\x04"}},
         {LINE, RAW, LINE, LINE, LINE}},
        {"continued in the background first: stopped again until fg",
         {{.type = "101\n"}, {.wait_file = "shots/0001.png", .wait_raw = true, .signal = SIGTSTP},
          {.wait_stopped = true, .signal = SIGCONT}, {.wait_stopped = true, .fg = true}, {.wait_raw = true, .type = "\033"}},
         {LINE, RAW, LINE, LINE, RAW}},
    };
    for (const auto& c : cases) {
        temp_folder tmp;
        run_result r = run_program(TIFFSHOW, at_terminal(tmp, c.steps));
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
        EXPECT_EQ(r.modes, c.modes) << c.name;
        EXPECT_EQ(r.final_modes, LINE) << c.name;
    }
}

// A stopped job ended from the shell (kill %1: SIGTERM, then SIGCONT, with the shell in the
// foreground) is gone at once, the terminal left as the shell has it; also after bg, which
// stops again a job that waits for the terminal.
TEST(Console, StoppedJobEndedFromTheShell)
{
    const std::vector<terminal_step> at_key_read{{.type = "101\n"}, {.wait_file = "shots/0001.png", .wait_raw = true, .type = "\x1a"}};
    const std::vector<std::string> in_the_terminal{"QEL_DISPLAY=terminal", "QEL_TERMINAL_GRAPHICS=symbols"};
    struct {
        const char* name;
        std::string program;
        std::vector<std::string> env;
        std::vector<terminal_step> steps;
        bool bg = false;
    } cases[] = {
        {"tiffshow headless at the key read", TIFFSHOW, {}, at_key_read},
        {"tiffshow in the terminal at the key read", TIFFSHOW, in_the_terminal, at_key_read},
        {"tagdump at its prompt", TAGDUMP, {}, {{.wait_output = "Filename", .wait_input = true, .type = "\x1a"}}},
        {"tiffshow in the terminal after bg", TIFFSHOW, in_the_terminal, at_key_read, true},
    };
    for (auto& c : cases) {
        temp_folder tmp;
        if (c.bg)
            c.steps.push_back({.wait_stopped = true, .signal = SIGCONT});
        c.steps.push_back({.wait_stopped = true, .signal = SIGTERM});
        c.steps.push_back({.signal = SIGCONT});
        run_result r = run_program(c.program, at_terminal(tmp, c.steps, c.env));
        EXPECT_EQ(r.signal, SIGTERM) << c.name << ": status " << r.status << "\n" << r.err;
        EXPECT_EQ(r.final_modes, LINE) << c.name;
        EXPECT_TRUE(normal_screen(r.out)) << c.name;
    }
}

// The rows of symbols sent, by their place: each starts at its first cell (ESC [ row ; col H),
// in the first pictures and in those after the last clear.
std::pair<std::set<int>, std::set<int>> rows_sent(const std::string& out)
{
    size_t clear = out.rfind("\x1b[2J");
    std::set<int> before, after;
    for (size_t at = 0; (at = out.find("\x1b[", at)) != std::string::npos; at += 2) {
        int row, col;
        char end;
        if (std::sscanf(out.c_str() + at + 2, "%d;%d%c", &row, &col, &end) == 3 && end == 'H')
            (at < clear ? before : after).insert(row);
    }
    return {before, after};
}

// A non-blocking terminal (the same open file as standard input) that takes nothing for a
// while, at the first picture and at the redraw after a resize, gets every row of both, as
// a blocking one does: none is left out as sent.
TEST(Console, NonBlockingTerminalGetsEveryRow)
{
    const std::string wrapper = "import os, sys; [os.set_blocking(fd, sys.argv[1] == 'blocking') for fd in (0, 1)]; "
                                "os.execv(sys.argv[2], sys.argv[2:])";
    std::pair<std::set<int>, std::set<int>> rows[2];
    for (int nonblocking = 0; nonblocking < 2; ++nonblocking) {
        temp_folder tmp;
        // Each step waits for the last row of the picture before (centred: 213 columns of
        // 250, then 160 of 200), so that no picture is cut short by the next.
        run_options o = at_terminal(tmp, {{.type = "101\n", .pause_ms = 1500},
                                          {.wait_output = "\x1b[80;19H", .wait_file = "shots/0001.png", .wait_raw = true,
                                           .cols = 200, .rows = 60, .pause_ms = 1500},
                                          {.wait_output = "\x1b[60;21H", .type = "\033"}},
                                    {"QEL_DISPLAY=terminal", "QEL_TERMINAL_GRAPHICS=symbols"});
        o.args = {"-c", wrapper, nonblocking ? "non-blocking" : "blocking", TIFFSHOW};
        o.cols = 250;
        o.rows = 80;
        run_result r = run_program("/usr/bin/python3", o);
        EXPECT_EQ(r.status, 0) << r.err;
        rows[nonblocking] = rows_sent(r.out);
    }
    EXPECT_EQ(rows[0].first.size(), 80u) << "the first picture, blocking";
    EXPECT_EQ(rows[0].second.size(), 60u) << "after the resize, blocking";
    EXPECT_EQ(rows[1].first, rows[0].first) << "the first picture";
    EXPECT_EQ(rows[1].second, rows[0].second) << "after the resize";
}

// A key with an escape sequence is one key other than Escape, nothing of it left for the
// origin line: the end of input there ends the viewer after two waits. A byte of the
// sequence left over would be a refused origin, asked again: a third. Escape with another
// key at once is Escape, the key left for whoever reads next. The same headless and with
// the screen in the terminal, whose key reads are its own.
TEST(Console, ExtendedKeysAreOneKeyOtherThanEscape)
{
    struct {
        const char* name;
        const char* bytes;
        int shots;
    } cases[] = {
        {"Up", "\033[A", 2},
        {"F1", "\033OP", 2},
        {"Home", "\033[1~", 2},
        {"Shift+F5", "\033[15;2~", 2},
        {"F1 on the Linux console", "\033[[A", 2},
        {"a plain key", "x", 2},
        {"Escape", "\033", 1},
        {"Escape and a key at once", "\033x", 1},
        {"Escape and a command at once", "\033echo hi\r", 1},
    };
    for (const char* display : {"QEL_DISPLAY=none", "QEL_DISPLAY=terminal"}) {
        for (const auto& c : cases) {
            temp_folder tmp;
            std::vector<terminal_step> steps{{.type = "101\n"}, {.wait_file = "shots/0001.png", .wait_raw = true, .type = c.bytes}};
            if (c.shots > 1)
                steps.push_back({.wait_file = "shots/0002.png", .type = "\x04"});
            run_result r = run_program(TIFFSHOW, at_terminal(tmp, steps, {display, "QEL_TERMINAL_GRAPHICS=symbols"}));
            EXPECT_EQ(r.status, 0) << display << ", " << c.name << "\n" << r.err;
            EXPECT_EQ(shots(tmp), c.shots) << display << ", " << c.name;
        }
    }
}

TEST(Console, NothingTypedAndUnreadReachesTheShell)
{
    temp_folder tmp;
    // The end of input at the origin prompt, with a command typed after it.
    run_result r = run_program(TIFFSHOW, at_terminal(tmp, {{.type = "101\n"}, {.wait_file = "shots/0001.png", .wait_raw = true, .type = "x"},
                                                          {.wait_file = "shots/0002.png", .type = "\x04" "echo leaked\n"}}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.unread, 0);
    EXPECT_EQ(r.final_modes, LINE);
}

TEST(Console, ColoursFollowTheConventions)
{
    struct {
        std::vector<std::string> env;
        bool colours;
    } cases[] = {
        {{}, true},
        {{"NO_COLOR=1"}, false},
        {{"NO_COLOR="}, false},
        {{"TERM=dumb"}, false},
    };
    for (const auto& c : cases) {
        temp_folder tmp;
        // The banner at the end is written in colour.
        run_result r = run_program(TIFFSHOW, at_terminal(tmp, {{.type = "101\n"}, {.wait_file = "shots/0001.png", .wait_raw = true, .type = "\033"}}, c.env));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.find("\x1b[") != std::string::npos, c.colours) << (c.env.empty() ? "" : c.env[0]);
        EXPECT_NE(r.out.find("Input VESA standard Video Mode"), std::string::npos);
    }
}

// A terminal that shows text only (TERM=dumb, or no TERM) draws no graphics screen: auto
// shows it nowhere and says why, QEL_DISPLAY=terminal is refused at start.
TEST(Console, TextOnlyTerminalGetsNoGraphicsScreen)
{
    struct {
        const char* name;
        std::vector<std::string> env;  // TERM as the row has it; none: unset
        const char* why;
    } cases[] = {
        {"TERM=dumb", {"TERM=dumb"}, "the terminal shows text only (TERM=dumb)"},
        {"TERM empty", {"TERM="}, "the terminal's type is unknown (TERM is unset)"},
        {"TERM unset", {}, "the terminal's type is unknown (TERM is unset)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> env = c.env;
        env.insert(env.end(), {"DISPLAY=", "WAYLAND_DISPLAY="});
        const std::vector<std::string> unset_term = c.env.empty() ? std::vector<std::string>{"-u", "TERM", TIFFSHOW}
                                                                 : std::vector<std::string>{TIFFSHOW};
        temp_folder tmp;
        env.push_back("QEL_DISPLAY=auto");
        run_options automatic = at_terminal(tmp, {{.type = "101\n"}, {.wait_file = "shots/0001.png", .wait_raw = true, .type = "\033"}}, env);
        automatic.args = unset_term;
        run_result a = run_program("/usr/bin/env", automatic);
        EXPECT_EQ(a.status, 0) << a.err;
        EXPECT_EQ(a.out.find("\x1b[?1049h"), std::string::npos) << "the terminal's alternate screen taken";
        EXPECT_NE(a.err.find(std::string(c.why) + ": the graphics screen is not shown"), std::string::npos) << a.err;

        env.back() = "QEL_DISPLAY=terminal";
        run_options asked = at_terminal(tmp, {}, env);
        asked.args = unset_term;
        run_result t = run_program("/usr/bin/env", asked);
        EXPECT_EQ(t.status, 2);
        EXPECT_EQ(t.err, "QEL_DISPLAY=terminal: " + std::string(c.why) + "\n");
        EXPECT_EQ(t.out.find("Input VESA"), std::string::npos) << "stopped before the dialogue";
    }
}

// The window's libraries come only with the window: not linked, not loaded headless.
TEST(Console, NoWindowLibrariesWithoutAWindow)
{
    const char* window_libraries[] = {"libSDL2", "libX11", "libwayland", "libpulse", "libasound"};
    run_result ldd = run_shell("ldd " + TAGDUMP + " " + TIFFSHOW);
    ASSERT_EQ(ldd.status, 0);
    temp_folder tmp;
    // The dynamic loader names every library it loads, the run through a graphics mode.
    run_result run = run_program(TIFFSHOW, {.dir = tmp.path, .input = "101\n\033",
                                            .env = {"QEL_DISPLAY=none", "LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + tmp / "loaded"}});
    EXPECT_EQ(run.status, 0);
    std::string loaded = run_shell("cat '" + tmp.path + "'/loaded.*").out;
    EXPECT_NE(loaded.find("libpng"), std::string::npos) << "the loader's log is read";
    for (const char* lib : window_libraries) {
        EXPECT_EQ(ldd.out.find(lib), std::string::npos) << lib << " linked:\n" << ldd.out;
        EXPECT_EQ(loaded.find(lib), std::string::npos) << lib << " loaded headless";
    }
}

TEST(Input, ReadErrorsEndWithAReasonNotAsTheEndOfInput)
{
    struct {
        const char* name;
        const char* command;  // runs tagdump as $P
    } cases[] = {
        {"closed", "exec $P <&-"},
        {"a folder", "exec $P < /"},
    };
    for (const auto& c : cases) {
        run_result r = run_shell(c.command, {.env = {"P=" + TAGDUMP}});
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_NE(r.err.find("tagdump: cannot read standard input: "), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.name << ": one line";
    }
}

TEST(Input, NonBlockingStandardInputIsWaitedOn)
{
    temp_folder tmp;
    // The reply comes after the program first reads; a non-blocking read then finds nothing.
    std::string cmd = "(sleep 0.3; echo none.tif) | python3 -c 'import os, sys; os.set_blocking(0, False); "
                      "os.execv(sys.argv[1], sys.argv[1:])' $P";
    run_result r = run_shell(cmd, {.env = {"P=" + TAGDUMP}});
    EXPECT_NE(r.out.find("Error opening file none.tif"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("standard input"), std::string::npos) << r.err;
}

TEST(Input, LongReplyIsOneLineAndOneSnapshot)
{
    temp_folder tmp;
    mkdir((tmp / "shots").c_str(), 0755);
    // Key, then a file name of 4096 bytes, the longest line, that arrives in two parts:
    // refused, and asked again; the end of input.
    const std::string half(2048, 'a');
    run_result r = run_shell("{ printf '101\\nx0,0\\n%s' $H; sleep 0.3; printf '%s\\n' $H; } | $P",
                             {.dir = tmp.path, .env = {"P=" + TIFFSHOW, "H=" + half, "QEL_DISPLAY=none", "QEL_SNAPSHOT_DIR=shots"}});
    EXPECT_EQ(r.status, 3) << r.err;  // no file shown
    EXPECT_EQ(shots(tmp), 4);  // the key read, the origin, the file prompt, the file prompt again
}

// Each reply is one wait and one snapshot however it arrives: the origin on the key's line
// of a script, on a line of its own, typed key by key at a terminal, or pasted there with
// the key. The snapshots are those of the same dialogue, file for file.
TEST(Input, EveryReplyIsAWaitHoweverItArrives)
{
    const std::string picture = QEL_SAMPLES_DIR "/testcard.tif";
    const std::vector<terminal_step> key_by_key{
        {.type = "105\n"},
        {.wait_file = "shots/0001.png", .wait_raw = true, .type = "x"},
        {.wait_file = "shots/0002.png", .type = "0,0\n"},
        {.wait_file = "shots/0003.png", .type = picture + "\n"},
        {.wait_file = "shots/0004.png", .wait_raw = true, .type = "\033"}};
    const std::vector<terminal_step> pasted{
        {.type = "105\n"},
        {.wait_file = "shots/0001.png", .wait_raw = true, .type = "x0,0\n"},
        {.wait_file = "shots/0003.png", .type = picture + "\n"},
        {.wait_file = "shots/0004.png", .wait_raw = true, .type = "\033"}};
    struct {
        const char* name;
        std::string piped;                 // or else typed
        std::vector<terminal_step> typed;
    } cases[] = {
        {"typed key by key", "", key_by_key},
        {"the origin on the key's line of a script", "105\nx0,0\n" + picture + "\n\033", {}},
        {"the key on a line of its own", "105\nx\n0,0\n" + picture + "\n\033", {}},
        {"the origin pasted with the key", "", pasted},
    };
    std::vector<std::string> expected;  // the snapshots of the first case
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_folder tmp;
        run_options run = at_terminal(tmp, c.typed);
        if (c.typed.empty()) {
            run.terminal = false;
            run.input = c.piped;
        }
        run_result r = run_program(TIFFSHOW, run);
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> snapshots;
        for (int i = 1; i <= shots(tmp); ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "shots/%04d.png", i);
            std::ifstream f(tmp / name, std::ios::binary);
            snapshots.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        }
        if (expected.empty()) {
            ASSERT_EQ(snapshots.size(), 4u) << "the key, the origin, the file name, the picture's key";
            expected = snapshots;
        }
        ASSERT_EQ(snapshots.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_TRUE(snapshots[i] == expected[i]) << "snapshot " << i + 1;
    }
}

TEST(Input, FifoWithoutAWriterIsAFileThatCannotBeRead)
{
    temp_folder tmp;
    ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0644), 0);
    run_result r = run_program(TAGDUMP, {.dir = tmp.path, .input = "fifo\n", .timeout_seconds = 20});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Error - File Shorter Than Expected"), std::string::npos) << r.out;
}

// Snapshots: the folder checked at start, numbering after what is there, files whole or
// absent and never through a link, a failed write reported with status 3.
struct Snapshots : ::testing::Test {
    temp_folder tmp;

    run_result show(const std::string& dir, const std::string& shell_prefix = "")
    {
        // The key read's snapshot, then Escape: one snapshot a run.
        return run_shell(shell_prefix + "exec $P", {.dir = tmp.path, .input = "101\n\033",
                                                    .env = {"P=" + TIFFSHOW, "QEL_DISPLAY=none", "QEL_SNAPSHOT_DIR=" + dir}});
    }
    std::vector<std::string> files(const std::string& dir)
    {
        run_result r = run_shell("ls -A '" + dir + "'");
        std::vector<std::string> names;
        for (size_t at = 0, nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1)
            names.push_back(r.out.substr(at, nl - at));
        return names;
    }
};

TEST_F(Snapshots, FolderThatCannotTakeThemStopsAtStart)
{
    write_file(tmp.path, "plain", {'x'});
    mkdir((tmp / "locked").c_str(), 0555);
    struct {
        const char* dir;
        const char* why;
    } cases[] = {
        {"missing", "No such file or directory"},
        {"plain", "not a folder"},
        {"locked", "cannot write there"},
    };
    for (const auto& c : cases) {
        if (std::string(c.dir) == "locked" && geteuid() == 0)
            continue;  // the superuser writes there all the same
        run_result r = show(c.dir);
        EXPECT_EQ(r.status, 2) << c.dir;
        EXPECT_EQ(r.err, "QEL_SNAPSHOT_DIR=" + std::string(c.dir) + ": " + c.why + "\n") << c.dir;
        EXPECT_EQ(r.out, "") << c.dir << ": stopped before the dialogue";
    }
}

TEST_F(Snapshots, RunsNumberOnAfterTheFilesThere)
{
    mkdir((tmp / "shots").c_str(), 0755);
    ASSERT_EQ(show("shots").status, 0);
    struct stat first;
    ASSERT_EQ(stat((tmp / "shots/0001.png").c_str(), &first), 0);
    write_file(tmp.path, "shots/0007.png", {'m', 'i', 'n', 'e'});
    ASSERT_EQ(show("shots").status, 0);
    EXPECT_EQ(files(tmp / "shots"), (std::vector<std::string>{"0001.png", "0007.png", "0008.png"}));
    struct stat again;
    ASSERT_EQ(stat((tmp / "shots/0001.png").c_str(), &again), 0);
    EXPECT_EQ(again.st_ino, first.st_ino) << "the first run's file is untouched";
    EXPECT_EQ(again.st_mtim.tv_nsec, first.st_mtim.tv_nsec);
    png_picture pic;
    EXPECT_TRUE(read_png(tmp / "shots/0008.png", pic));
}

TEST_F(Snapshots, LinksAndFifosAtTheNextNamesAreNeverWrittenThrough)
{
    mkdir((tmp / "shots").c_str(), 0755);
    write_file(tmp.path, "target", {'k', 'e', 'e', 'p'});
    ASSERT_EQ(symlink("../target", (tmp / "shots/0001.png").c_str()), 0);
    ASSERT_EQ(mkfifo((tmp / "shots/0002.png").c_str(), 0644), 0);
    run_result r = show("shots");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(files(tmp / "shots"), (std::vector<std::string>{"0001.png", "0002.png", "0003.png"}));
    EXPECT_EQ(run_shell("cat '" + tmp / "target" + "'").out, "keep");
    struct stat st;
    EXPECT_EQ(lstat((tmp / "shots/0001.png").c_str(), &st) == 0 && S_ISLNK(st.st_mode), true);
    EXPECT_EQ(lstat((tmp / "shots/0002.png").c_str(), &st) == 0 && S_ISFIFO(st.st_mode), true);
}

TEST_F(Snapshots, FolderRemovedDuringTheRun)
{
    mkdir((tmp / "shots").c_str(), 0755);
    run_result r = run_program(TIFFSHOW, {.dir = tmp.path, .env = {"QEL_DISPLAY=none", "QEL_SNAPSHOT_DIR=shots"},
                                          .timeout_seconds = 30, .terminal = true, .steps = {
        {.type = "101\n"},
        {.wait_file = "shots/0001.png", .wait_raw = true, .act = [&] { run_shell("rm -r '" + tmp / "shots" + "'"); }},
        {.type = "x"},
        {.wait_error = "cannot write", .type = "\x04"},
    }});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err.rfind("tiffshow: cannot write the snapshot shots/0002.png: No such file or directory\n", 0), 0u) << r.err;
}

// A file size limit stands in for a full disk: the write fails part-way.
TEST_F(Snapshots, OneThatCannotBeWrittenIsReportedLeavesNothingAndEndsWithStatus3)
{
    mkdir((tmp / "shots").c_str(), 0755);
    run_result r = show("shots", "ulimit -f 1; trap '' XFSZ; ");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err.rfind("tiffshow: cannot write the snapshot shots/0001.png: File too large\n", 0), 0u) << r.err;
    EXPECT_EQ(files(tmp / "shots"), std::vector<std::string>{}) << "no partial file, no temporary one";
    EXPECT_NE(r.out.find("Input VESA"), std::string::npos) << "the run went on";
}

// A small file system of the test's own (mounting needs the superuser, as in CI): a full
// disk and a read-only one, not stand-ins.
struct small_mount {
    std::string path;
    bool mounted = false;

    small_mount(const std::string& at, const std::string& options)
        : path(at)
    {
        mkdir(path.c_str(), 0755);
        mounted = geteuid() == 0 && run_shell("mount -t tmpfs -o " + options + " tmpfs '" + path + "'").status == 0;
    }
    ~small_mount()
    {
        if (mounted)
            run_shell("umount '" + path + "'");
    }
    small_mount(const small_mount&) = delete;
    small_mount& operator=(const small_mount&) = delete;
};

TEST_F(Snapshots, FullAndReadOnlyDisks)
{
    small_mount full(tmp / "full", "size=64k"), ro(tmp / "ro", "ro,size=64k");
    if (!full.mounted || !ro.mounted)
        GTEST_SKIP() << "mounting a file system needs the superuser";
    run_shell("cat /dev/zero > '" + full.path + "/filler'; dd if=/dev/zero of='" + full.path +
              "/filler' bs=1k count=60 2>/dev/null; true");
    run_result r = show("full");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err.rfind("tiffshow: cannot write the snapshot full/0001.png: No space left on device\n", 0), 0u) << r.err;
    EXPECT_EQ(files(full.path), std::vector<std::string>{"filler"}) << "no partial file, no temporary one";

    r = show("ro");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "QEL_SNAPSHOT_DIR=ro: cannot write there\n");
    EXPECT_EQ(r.out, "");
}

// SIGTERM at any moment of a run that writes snapshot after snapshot: what is in the folder
// then is whole snapshots, and nothing else; no temporary file, none cut short. Both ways
// of writing them: unnamed files linked into place, and, where /proc does not show them to
// link (hidden in a mount namespace of the test's own, for the superuser), temporary names.
TEST_F(Snapshots, SignalAtAnyMomentLeavesOnlyWholeOnes)
{
    tiff_builder b;
    const uint32_t at = b.blob(std::vector<uint8_t>(64 * 64, 9));
    b.dir().add(256, SHORT, {64}).add(257, SHORT, {64}).add(258, SHORT, {8}).add(262, SHORT, {1});
    b.add(273, LONG, {at}).add(279, LONG, {64 * 64});
    b.write(tmp.path, "a.tif");
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    const std::regex whole("[0-9]{4}\\.png");
    // The program's own /proc/PID/fd hidden: the shell's, as the program takes its place.
    const std::string fds_hidden = "unshare -m sh -c 'mount -t tmpfs tmpfs /proc/$$/fd && exec \"$@\"' sh ";
    const bool namespaces = geteuid() == 0 && run_shell(fds_hidden + "true").status == 0;
    struct way {
        const char* name;
        std::string prefix;
    } ways[] = {{"unnamed files", ""}, {"temporary names", fds_hidden}};
    for (const way& w : ways) {
        SCOPED_TRACE(w.name);
        if (!w.prefix.empty() && !namespaces) {
            std::printf("temporary names not tried: a mount namespace needs the superuser\n");
            continue;
        }
        for (int run = 0; run < 40; ++run) {
            const std::string dir = std::string(w.prefix.empty() ? "unnamed" : "named") + std::to_string(run);
            mkdir((tmp / dir).c_str(), 0755);
            const int delay_us = int(rng() % 150000);
            // Without LeakSanitizer's check at exit: it stops the world with the allocator
            // locked, where a signal's handler cannot end the program. A signal before the
            // program's start (the namespace's shell) ends it by the default action.
            run_result r = run_shell("ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0; export ASAN_OPTIONS; exec " + w.prefix +
                                         "$P --mode=100 a.tif a.tif a.tif a.tif a.tif a.tif </dev/null >/dev/null",
                                     {.dir = tmp.path,
                                      .env = {"P=" + TIFFSHOW, "QEL_DISPLAY=none", "QEL_SNAPSHOT_DIR=" + dir},
                                      .signal = SIGTERM,
                                      .signal_after_us = delay_us});
            ASSERT_TRUE(r.status == 143 || r.status == 0 || r.signal == SIGTERM)
                << "status " << r.status << " after " << delay_us << " us: " << r.err;
            for (const std::string& name : files(tmp / dir)) {
                ASSERT_TRUE(std::regex_match(name, whole)) << dir << "/" << name << " after " << delay_us << " us";
                png_picture pic;
                ASSERT_TRUE(read_png(tmp / dir + "/" + name, pic)) << dir << "/" << name;
            }
        }
    }
}

}  // namespace
