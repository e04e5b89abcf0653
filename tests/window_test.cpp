// The real window, under Xvfb, driven with xdotool: the published picture at its shape,
// fullscreen with and without a manager for it, closing it, presents only when something
// changed, the keys at the key read, lines typed at the terminal meanwhile, snapshots by F12,
// and the ways a window fails (no server, a dead one, one that goes away, signals from a pipe).
#include "tests/png_read.h"
#include "tests/support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string TIFFSHOW = QEL_BIN_DIR "/tiffshow";
const std::string TESTCARD = QEL_SAMPLES_DIR "/testcard.tif";

// A display server of the test's own, on a display number it picked itself.
struct xserver {
    pid_t pid = -1;
    std::string display;

    explicit xserver(const char* screen = "1600x1200x24")
    {
        int p[2];
        if (pipe(p) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
            dup2(p[1], 3);
            execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", nullptr);
            _exit(127);
        }
        close(p[1]);
        pollfd w{p[0], POLLIN, 0};
        char buf[16] = {};
        if (poll(&w, 1, 20000) == 1 && read(p[0], buf, sizeof buf - 1) > 0)
            display = ":" + std::string(buf, std::strcspn(buf, "\n"));
        close(p[0]);
        EXPECT_FALSE(display.empty()) << "Xvfb did not start";
        // Named is not yet taking connections everywhere: the clients here try once.
        if (!display.empty()) {
            run_result up = run_shell("for i in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && exit 0; "
                                      "sleep 0.1; done; exit 1",
                                      {.env = {"DISPLAY=" + display}, .timeout_seconds = 20});
            EXPECT_EQ(up.status, 0) << "Xvfb on " << display << " takes no connection";
        }
    }
    ~xserver() { stop(); }
    xserver(const xserver&) = delete;
    xserver& operator=(const xserver&) = delete;

    void stop()
    {
        if (pid <= 0)
            return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }

    // xdotool at this display, the program's window focused first.
    void keys(const std::string& args) const
    {
        run_result r = run_shell("xdotool search --sync --name '^tiffshow$' windowfocus --sync && xdotool " + args,
                                 {.env = {"DISPLAY=" + display}, .timeout_seconds = 20});
        EXPECT_EQ(r.status, 0) << "xdotool " << args << ": " << r.err;
    }
};

int shots(const temp_folder& tmp)
{
    int n = 0;
    for (char name[32]; std::snprintf(name, sizeof name, "shots/%04d.png", n + 1), access((tmp / name).c_str(), F_OK) == 0;)
        ++n;
    return n;
}

// tiffshow at a pseudo-terminal with its window on x.
run_options windowed(const temp_folder& tmp, const xserver& x, std::vector<terminal_step> steps,
                     std::vector<std::string> env = {})
{
    mkdir((tmp / "shots").c_str(), 0755);
    env.insert(env.begin(), {"DISPLAY=" + x.display, "QEL_DISPLAY=window", "QEL_SNAPSHOT_DIR=shots",
                             "ASAN_OPTIONS=detect_leaks=0"});
    return {.dir = tmp.path, .env = env, .timeout_seconds = 40, .terminal = true, .steps = steps};
}

// Where the screen of x (W x H) shows the snapshot at, scale times as large, the pixels
// that differ from it, or -1 without a screenshot. The window shows the frame of a wait
// soon after its snapshot, and a change of its size soon after the key: looked at until
// it does, a bounded number of times.
long differing(const xserver& x, const std::string& snapshot, unsigned W, unsigned H, unsigned left, unsigned top,
               unsigned scale)
{
    png_picture snap;
    if (!read_png(snapshot, snap))
        return -1;
    long wrong = -1;
    for (int attempt = 0; attempt < 50 && wrong != 0; ++attempt) {
        run_result shot = run_shell("import -window root -depth 8 rgb:-", {.env = {"DISPLAY=" + x.display}});
        if (shot.out.size() != size_t(W) * H * 3 || left + snap.width * scale > W || top + snap.height * scale > H)
            return -1;
        wrong = 0;
        for (unsigned y = 0; y < snap.height * scale; ++y) {
            for (unsigned x0 = 0; x0 < snap.width * scale; ++x0) {
                const png_color& c = snap.palette[snap.at(x0 / scale, y / scale)];
                const auto* p = reinterpret_cast<const uint8_t*>(&shot.out[(size_t(top + y) * W + left + x0) * 3]);
                wrong += p[0] != c.red || p[1] != c.green || p[2] != c.blue;
            }
        }
    }
    return wrong;
}

TEST(Window, ShowsThePublishedPictureScaled)
{
    xserver x;
    temp_folder tmp;
    long wrong = -1;
    // 640 x 480 fits the desktop twice over, centred.
    auto compare = [&] { wrong = differing(x, tmp / "shots/0004.png", 1600, 1200, 160, 120, 2); };
    run_result r = run_program(TIFFSHOW, windowed(tmp, x, {
        {.type = "101\n"},
        {.wait_file = "shots/0001.png", .wait_raw = true, .type = "x"},
        {.wait_file = "shots/0002.png", .type = "0,0\n"},
        {.wait_file = "shots/0003.png", .type = TESTCARD + "\n"},
        {.wait_file = "shots/0004.png", .wait_raw = true, .act = compare},
        {.type = "\033"},
    }));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(wrong, 0);
}

// Mode 100h as a 4:3 monitor showed it, other modes with square pixels, at a whole scale.
TEST(Window, ShapeOfEachMode)
{
    struct {
        const char* mode;
        std::vector<std::string> env;
        const char* geometry;
    } cases[] = {
        {"100", {}, "1280x960"},
        {"100", {"QEL_ASPECT=square"}, "1280x800"},
        {"101", {}, "1280x960"},
        {"105", {}, "1024x768"},
    };
    for (const auto& c : cases) {
        xserver x;
        temp_folder tmp;
        std::string geometry;
        run_result r = run_program(TIFFSHOW, windowed(tmp, x, {
            {.type = std::string(c.mode) + "\n"},
            {.wait_file = "shots/0001.png", .wait_raw = true, .act = [&] {
                 geometry = run_shell("xdotool search --name '^tiffshow$' getwindowgeometry --shell",
                                      {.env = {"DISPLAY=" + x.display}}).out;
             }},
            {.type = "\033"},
        }, c.env));
        EXPECT_EQ(r.status, 0) << r.err;
        std::string want = "WIDTH=" + std::string(c.geometry, std::strchr(c.geometry, 'x')) + "\nHEIGHT=" +
                           (std::strchr(c.geometry, 'x') + 1) + "\n";
        EXPECT_NE(geometry.find(want), std::string::npos) << c.mode << ": " << geometry;
    }
}

// A window manager on x, for what only a managed window does (fullscreen, closing): openbox,
// or twm, which knows nothing of fullscreen (here placing each window where it asks).
struct window_manager {
    pid_t pid = -1;
    temp_folder config;

    explicit window_manager(const xserver& x, const std::string& which = "openbox")
    {
        const bool twm = which == "twm";
        const std::string rc = config / "twmrc";
        if (twm)
            std::ofstream(rc) << "RandomPlacement\nUsePPosition \"on\"\n";
        // On a loaded machine a manager may find the new server not yet taking it: it ends
        // at once, and is started again, a few times.
        run_result up;
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (start(x, rc, twm) && (up = wait_up(x, twm)).status == 0)
                break;
        }
        EXPECT_EQ(up.status, 0) << which << " did not start: " << run_shell("cat " + config / "log").out;
    }

    // The manager started on x; false where it could not be.
    bool start(const xserver& x, const std::string& rc, bool twm)
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        pid = fork();
        if (pid == 0) {
            int log = open((config / "log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(log, 1);
            dup2(log, 2);
            setenv("DISPLAY", x.display.c_str(), 1);
            setenv("LC_ALL", "C", 1);  // twm's fonts, in the one font set xfonts-base has
            // Each manager its own session and cache: managers started side by side by
            // tests running at once share nothing.
            setenv("HOME", config.path.c_str(), 1);
            setenv("XDG_CONFIG_HOME", (config / "config").c_str(), 1);
            setenv("XDG_CACHE_HOME", (config / "cache").c_str(), 1);
            if (twm)
                execlp("twm", "twm", "-f", rc.c_str(), nullptr);
            else
                execlp("openbox", "openbox", "--sm-disable", nullptr);
            _exit(127);
        }
        return pid > 0;
    }

    // Up once it has put its desktops on the root window (openbox) or its own windows under
    // it (twm), waited for a bounded time; not while it has ended.
    run_result wait_up(const xserver& x, bool twm) const
    {
        const std::string up_yet = twm ? "xwininfo -root -children | grep -q '^ *[1-9][0-9]* child'"
                                       : "xdotool get_num_desktops >/dev/null 2>&1";
        // Ended, it is a zombie of this process until reaped: its state in /proc says so.
        const std::string alive = "s=$(cut -d' ' -f3 /proc/" + std::to_string(pid) + "/stat 2>/dev/null); "
                                  "[ -n \"$s\" ] && [ \"$s\" != Z ] || exit 1; ";
        return run_shell("for i in $(seq 200); do " + up_yet + " && exit 0; " + alive + "sleep 0.1; done; exit 1",
                         {.env = {"DISPLAY=" + x.display}, .timeout_seconds = 30});
    }

    ~window_manager()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    window_manager(const window_manager&) = delete;
    window_manager& operator=(const window_manager&) = delete;
};

// F11 fills the screen with the mode's shape, and gives the window its size back.
TEST(Window, FullscreenFillsTheScreenAndComesBack)
{
    xserver x;
    window_manager wm(x);
    temp_folder tmp;
    // The key sent to the window, then its size looked at until it is the one wanted, a
    // bounded number of times: the last size seen. Under a manager the window is activated
    // (focusing it directly races the reparenting).
    const std::string WINDOWED = "WIDTH=1280 HEIGHT=960 \n", FULL = "WIDTH=1600 HEIGHT=1200 \n";
    auto size_after = [&](const std::string& key, const std::string& wanted) {
        run_result k = run_shell("xdotool search --sync --name '^tiffshow$' windowactivate --sync key " + key,
                                 {.env = {"DISPLAY=" + x.display}, .timeout_seconds = 20});
        EXPECT_EQ(k.status, 0) << key << ": " << k.err;
        return run_shell("for i in $(seq 100); do g=$(xdotool search --name '^tiffshow$' getwindowgeometry --shell "
                         "| grep -E 'WIDTH|HEIGHT' | tr '\\n' ' '); [ \"$g\" = \"$WANTED\" ] && break; sleep 0.1; done; "
                         "echo \"$g\"",
                         {.env = {"DISPLAY=" + x.display, "WANTED=" + wanted.substr(0, wanted.size() - 1)},
                          .timeout_seconds = 30}).out;
    };
    std::string windowed_size, full, back;
    run_result r = run_program(TIFFSHOW, windowed(tmp, x, {
        {.type = "101\n"},
        {.wait_file = "shots/0001.png", .wait_raw = true, .act = [&] {
             windowed_size = size_after("shift", WINDOWED);
             full = size_after("F11", FULL);
             back = size_after("F11", WINDOWED);
         }},
        {.type = "\033"},
    }));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(windowed_size, WINDOWED);
    EXPECT_EQ(full, FULL) << "the whole screen";
    EXPECT_EQ(back, WINDOWED) << "the window's size again";
}

// Where no manager makes a window fullscreen, F11 never draws the frame shifted: on a bare
// X server the window is placed over the whole screen, the frame scaled to fill it, and F11
// again puts it back where it was, as large as it was; under a manager without fullscreen
// the title says so and the window stays as it was.
TEST(Window, FullscreenWhereNoManagerOffersIt)
{
    struct {
        const char* name;
        const char* manager;
        bool fills;
    } cases[] = {{"no window manager", nullptr, true}, {"twm", "twm", false}};
    for (const auto& c : cases) {
        xserver x("1280x960x24");
        std::optional<window_manager> wm;
        if (c.manager)
            wm.emplace(x, c.manager);
        temp_folder tmp;
        auto geometry = [&] {  // the title may hold the note
            return run_shell("xdotool search --name '^(tiffshow$|no fullscreen)' getwindowgeometry --shell | grep -v WINDOW",
                             {.env = {"DISPLAY=" + x.display}}).out;
        };
        const std::string shot = tmp / "shots/0001.png";
        std::string before, after, title;
        long full = -1, back = -1;
        run_result r = run_program(TIFFSHOW, windowed(tmp, x, {
            {.type = "101\n"},
            {.wait_file = "shots/0001.png", .wait_raw = true, .act = [&] {
                 before = geometry();
                 unsigned left = 0, top = 0;
                 std::sscanf(before.c_str(), "X=%u Y=%u", &left, &top);
                 x.keys("key F11");
                 if (c.fills) {
                     full = differing(x, shot, 1280, 960, 0, 0, 2);  // 640 x 480 twice over is the screen
                     x.keys("key F11");
                 } else {
                     title = run_shell("xdotool search --sync --name '^no fullscreen' getwindowname",
                                       {.env = {"DISPLAY=" + x.display}, .timeout_seconds = 20}).out;
                 }
                 back = differing(x, shot, 1280, 960, left, top, 1);
                 after = geometry();
             }},
            {.type = "\033"},
        }));
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_NE(before.find("WIDTH=640\nHEIGHT=480\n"), std::string::npos) << c.name << ": " << before;
        if (c.fills)
            EXPECT_EQ(full, 0) << c.name << ": the frame over the whole screen";
        else
            EXPECT_EQ(title, "no fullscreen: the window manager does not offer it\n") << c.name;
        EXPECT_EQ(back, 0) << c.name << ": the frame where the window is";
        EXPECT_EQ(after, before) << c.name;
    }
}

// Closing the window through its manager ends the program as Escape and the end of the
// input do, wherever it waits and wherever its replies come from: at once, not when the
// terminal or the pipe next has something. The files of the command line not yet shown
// are named and make the status 3.
TEST(Window, ClosingTheWindowEndsTheProgram)
{
    xserver x;
    window_manager wm(x);
    // The keys go to whatever has the focus (the manager's binding), not into the window.
    // A manager still starting may not have its key bindings yet: the keys go again while
    // the window is shown (the window hides at the close it takes), a few times at most.
    const std::string CLOSE =
        "(xdotool search --sync --onlyvisible --name '^tiffshow$' >/dev/null || exit 1; "
        "for try in 1 2 3 4 5; do "
        "xdotool search --onlyvisible --name '^tiffshow$' windowactivate --sync >/dev/null 2>&1 || exit 0; "
        "xdotool key alt+F4; "
        "for i in $(seq 20); do xdotool search --onlyvisible --name '^tiffshow$' >/dev/null 2>&1 || exit 0; sleep 0.1; done; "
        "done; exit 1)";
    auto close = [&] {
        run_result k = run_shell(CLOSE, {.env = {"DISPLAY=" + x.display}, .timeout_seconds = 20});
        EXPECT_EQ(k.status, 0) << k.err;
    };
    // Enough files that the close comes while they are drawn.
    std::vector<std::string> files(1000, TESTCARD);
    files.insert(files.begin(), "--mode=101");
    struct {
        const char* name;
        std::vector<std::string> args;
        std::vector<terminal_step> steps;
        int status;
    } at_terminal[] = {
        {"at the key read", {}, {{.type = "101\n"}, {.wait_file = "shots/0001.png", .wait_raw = true, .act = close}}, 0},
        {"at a line read", {}, {{.type = "101\n"}, {.wait_file = "shots/0001.png", .wait_raw = true, .type = "x"},
                                {.wait_file = "shots/0002.png", .act = close}}, 0},
        {"while the files of the command line are drawn", files, {{.wait_file = "shots/0004.png", .act = close}}, 3},
    };
    for (const auto& c : at_terminal) {
        temp_folder tmp;
        run_options o = windowed(tmp, x, c.steps);
        o.args = c.args;
        o.timeout_seconds = 30;
        run_result r = run_program(TIFFSHOW, o);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        EXPECT_EQ(r.final_modes, "icanon echo") << c.name;
        EXPECT_EQ(r.err.find("not shown: the dialogue ended before it") != std::string::npos, c.status == 3)
            << c.name << ": " << r.err.substr(0, 500);
    }
    // From a pipe that stays open: the status once the program has ended, waited for a
    // bounded time after the close.
    struct {
        const char* name;
        const char* replies;
        const char* shot;
    } from_pipe[] = {{"at the key read", "101\\n", "0001.png"}, {"at a line read", "101\\nx\\n", "0002.png"}};
    for (const auto& c : from_pipe) {
        temp_folder tmp;
        run_result r = run_shell(
            "mkdir shots; mkfifo in; (\"$P\" < in > /dev/null 2> err; echo $? > s; mv s status) & exec 3> in; "
            "printf '" + std::string(c.replies) + "' >&3; "
            "for i in $(seq 300); do [ -e shots/" + c.shot + " ] && break; sleep 0.1; done; " + CLOSE + "; "
            "for i in $(seq 100); do [ -e status ] && break; sleep 0.1; done; "
            "cat status 2>/dev/null || echo still running; exec 3>&-; wait",
            {.dir = tmp.path, .env = {"P=" + TIFFSHOW, "DISPLAY=" + x.display, "QEL_DISPLAY=window",
                                      "QEL_SNAPSHOT_DIR=shots", "ASAN_OPTIONS=detect_leaks=0"}});
        EXPECT_EQ(r.out, "0\n") << c.name << ": " << r.err;
    }
}

// An idle window presents nothing: at the key read, with nothing drawn, at most a present
// or two over a second (an expose), where each present is a line of the trace.
TEST(Window, IdleWindowPresentsNothing)
{
    xserver x;
    temp_folder tmp;
    auto presents = [&] {
        std::ifstream f(tmp / "err");
        int n = 0;
        for (std::string line; std::getline(f, line);)
            n += line.rfind("window present ", 0) == 0;
        return n;
    };
    int drawn = -1, idle = -1;
    run_options o = windowed(tmp, x, {
        {.type = "101\n"},
        {.wait_file = "shots/0001.png", .wait_raw = true, .act = [&] {
             usleep(300000);  // the first frame shown
             drawn = presents();
             sleep(1);
             idle = presents() - drawn;
         }},
        {.type = "\033"},
    }, {"QEL_TRACE=1", "P=" + TIFFSHOW});
    o.args = {"-c", "exec \"$P\" 2> err"};
    run_result r = run_program("/bin/sh", o);
    EXPECT_EQ(r.status, 0);
    EXPECT_GE(drawn, 1) << "the screen was presented";
    EXPECT_LE(idle, 3) << "presents over an idle second";
}

// At the key read every key but the host keys is a key; Escape ends the viewer, any other
// key leads to the origin prompt, where the end of input typed at the terminal ends it;
// Ctrl-C ends it by SIGINT, as at the terminal.
TEST(Window, KeysAtTheKeyRead)
{
    struct {
        const char* key;
        int shots, signal;
    } cases[] = {{"Up", 2, 0}, {"F1", 2, 0}, {"Home", 2, 0}, {"Delete", 2, 0}, {"a", 2, 0}, {"Escape", 1, 0},
                 {"ctrl+c", 1, SIGINT}};
    xserver x;
    for (const auto& c : cases) {
        temp_folder tmp;
        std::vector<terminal_step> steps{
            {.type = "101\n"},
            {.wait_file = "shots/0001.png", .wait_raw = true, .act = [&] { x.keys(std::string("key ") + c.key); }},
        };
        if (c.shots > 1)
            steps.push_back({.wait_file = "shots/0002.png", .type = "\x04"});
        run_result r = run_program(TIFFSHOW, windowed(tmp, x, steps));
        EXPECT_EQ(r.status, c.signal ? -1 : 0) << c.key << ": " << r.err;
        EXPECT_EQ(r.signal, c.signal) << c.key;
        EXPECT_EQ(shots(tmp), c.shots) << c.key;
        EXPECT_EQ(r.final_modes, "icanon echo") << c.key;
    }
}

// With the window up, the terminal still takes the replies, each line echoed on the
// graphics screen (a string output of its length at the cursor, in the BIOS trace), and at
// the end nothing typed there is left for the shell.
TEST(Window, LinesTypedAtTheTerminalMeanwhile)
{
    // "12,34" at the cursor behind the origin prompt (row 25, column 23 + 30).
    const std::string echo = "cx=0005 dx=1935 -> ax=1301";
    xserver x;
    temp_folder tmp;
    run_result r = run_program(TIFFSHOW, windowed(tmp, x, {
        {.type = "101\n"},
        {.wait_file = "shots/0001.png", .wait_raw = true, .type = "x"},
        {.wait_file = "shots/0002.png", .type = "12,34\n"},
        {.wait_file = "shots/0003.png", .type = "\x04" "echo leaked\n"},
    }, {"QEL_TRACE=1"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(shots(tmp), 3);
    EXPECT_NE(r.err.find(echo), std::string::npos);
    EXPECT_EQ(r.unread, 0);
    EXPECT_EQ(r.final_modes, "icanon echo");
    // From a pipe the same replies are not echoed.
    run_result piped = run_program(TIFFSHOW, {.input = "101\nx12,34\n", .env = {"QEL_DISPLAY=none", "QEL_TRACE=1"}});
    EXPECT_EQ(piped.err.find(echo), std::string::npos);
}

// The title names the file for a moment, then the program again.
TEST(Window, SnapshotKeyWritesAndSaysSo)
{
    struct {
        const char* name;
        bool dir;
        const char* file;
    } cases[] = {{"into QEL_SNAPSHOT_DIR", true, "shots/0002.png"}, {"into the current folder", false, "0001.png"}};
    xserver x;
    for (const auto& c : cases) {
        temp_folder tmp;
        std::string title, back;
        std::vector<std::string> env;
        if (!c.dir)
            env.push_back("QEL_SNAPSHOT_DIR=");
        run_result r = run_program(TIFFSHOW, windowed(tmp, x, {
            {.type = "101\n"},
            {.wait_raw = true, .act = [&] {
                 x.keys("key F12");
                 title = run_shell("xdotool search --sync --name '^snapshot ' getwindowname",
                                   {.env = {"DISPLAY=" + x.display}, .timeout_seconds = 20}).out;
                 back = run_shell("xdotool search --sync --name '^tiffshow$' getwindowname",
                                  {.env = {"DISPLAY=" + x.display}, .timeout_seconds = 20}).out;
             }},
            {.wait_file = c.file, .type = "\033"},
        }, env));
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_NE(title.find(c.file), std::string::npos) << c.name << ": " << title;
        EXPECT_EQ(back, "tiffshow\n") << c.name;
        png_picture pic;
        EXPECT_TRUE(read_png(tmp / c.file, pic)) << c.name;
        EXPECT_EQ(pic.width, 640u) << c.name;
    }
}

// Each failure is one line on standard error and status 2, never a silent headless run.
TEST(Window, DisplayThatCannotBeUsed)
{
    temp_folder tmp;
    struct {
        const char* name;
        std::vector<std::string> env;
        const char* err;
        bool prompted;  // the mode prompt came before the end
    } cases[] = {
        {"no display server", {"DISPLAY=", "WAYLAND_DISPLAY="}, "QEL_DISPLAY=window: no display server", false},
        {"a dead one", {"DISPLAY=:1999", "WAYLAND_DISPLAY="}, "QEL_DISPLAY=window: cannot reach the display server (DISPLAY=:1999)", true},
        {"no window module", {"DISPLAY=:1999", "WAYLAND_DISPLAY="}, "QEL_DISPLAY=window: no qel_window.so module", true},
    };
    for (const auto& c : cases) {
        std::string program = TIFFSHOW;
        if (std::string(c.name) == "no window module") {
            // An installed copy without its module: the program alone in a folder.
            mkdir((tmp / "bin").c_str(), 0755);
            program = tmp / "bin/tiffshow";
            ASSERT_EQ(run_shell("cp '" + TIFFSHOW + "' '" + program + "'").status, 0);
        }
        std::vector<std::string> env = c.env;
        env.push_back("QEL_DISPLAY=window");
        run_result r = run_program(program, {.dir = tmp.path, .input = "101\n", .env = env});
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << c.name << ": " << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.name << ": one line: " << r.err;
        EXPECT_EQ(r.out.find("Input VESA") != std::string::npos, c.prompted) << c.name;
    }
}

// auto that comes to headless while a person types at a terminal (the screen cannot be
// drawn there, its output going elsewhere) says once what is not shown.
TEST(Window, AutoWithoutAWindowAtATerminalSaysSo)
{
    temp_folder tmp;
    mkdir((tmp / "shots").c_str(), 0755);
    run_result r = run_program("/bin/sh", {.dir = tmp.path, .args = {"-c", "exec \"$P\" > out"},
                                           .env = {"P=" + TIFFSHOW, "DISPLAY=", "WAYLAND_DISPLAY=", "QEL_DISPLAY=auto",
                                                   "QEL_SNAPSHOT_DIR=shots"},
                                           .timeout_seconds = 30, .terminal = true,
                                           .steps = {{.type = "101\n"}, {.wait_file = "shots/0001.png", .wait_raw = true, .type = "\033"}}});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("the graphics screen is not shown"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
}

TEST(Window, DisplayServerGoneEndsTheViewer)
{
    xserver x;
    temp_folder tmp;
    run_result r = run_program(TIFFSHOW, windowed(tmp, x, {
        {.type = "101\n"},
        {.wait_file = "shots/0001.png", .wait_raw = true, .act = [&] { x.stop(); }},
    }));
    EXPECT_EQ(r.status, 2) << r.err << " (signal " << r.signal << ")";
    EXPECT_NE(r.err.find("display server went away"), std::string::npos) << r.err;
    EXPECT_EQ(r.final_modes, "icanon echo");
}

// Every signal that ends the viewer by default ends it, the terminal's modes back, with the
// window up too.
TEST(Window, EndingSignalsGiveTheTerminalBack)
{
    xserver x;
    for (int sig : {SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU}) {
        temp_folder tmp;
        run_result r = run_program(TIFFSHOW, windowed(tmp, x, {{.type = "101\n"}, {.wait_file = "shots/0001.png", .wait_raw = true, .signal = sig}}));
        EXPECT_EQ(r.signal, sig) << strsignal(sig) << ": status " << r.status << "\n" << r.err;
        EXPECT_EQ(r.final_modes, "icanon echo") << strsignal(sig);
    }
}

// A fault in the window's thread, at a present while the terminal is out of line mode (the
// key read), gives the terminal back and ends the viewer as that fault.
TEST(Window, FaultInTheWindowThreadGivesTheTerminalBack)
{
    xserver x;
    temp_folder tmp;
    auto present = [&] {  // F11 presents again; the window may be gone before xdotool is done
        run_shell("xdotool search --sync --name '^tiffshow$' windowfocus --sync key F11",
                  {.env = {"DISPLAY=" + x.display}, .timeout_seconds = 20});
    };
    run_result r = run_program(TIFFSHOW, windowed(tmp, x, {{.type = "101\n"}, {.wait_file = "shots/0001.png", .wait_raw = true, .act = present}},
                                                  with_fault_shim("fault-window")));
    EXPECT_EQ(r.signal, SIGSEGV) << "status " << r.status << "\n" << r.err;
    EXPECT_EQ(r.final_modes, "icanon echo");
}

// SIGTERM while the terminal's modes change (each change slowed by the shim), the window's
// threads about: the end puts back the modes that the change leaves.
TEST(Window, SignalWhileTheModesChange)
{
    xserver x;
    temp_folder tmp;
    run_result r = run_program(TIFFSHOW, windowed(tmp, x, {
        {.type = "101\n"},
        {.wait_file = "shots/0001.png", .wait_raw = true, .type = "x"},  // to the line read: line mode again
        {.wait_error = "tcsetattr icanon", .signal = SIGTERM},
    }, with_fault_shim("slow-modes")));
    EXPECT_EQ(r.signal, SIGTERM) << "status " << r.status << "\n" << r.err;
    EXPECT_EQ(r.final_modes, "icanon echo");
}

// A window that another client destroys (not a close through the manager) is closed: the
// viewer ends as at Escape, at once, whether or not Escape is typed at the terminal too.
TEST(Window, DestroyedByAnotherClientIsAClose)
{
    xserver x;
    auto destroy = [&] {
        run_result d = run_shell("xdotool search --sync --name '^tiffshow$' windowclose",
                                 {.env = {"DISPLAY=" + x.display}, .timeout_seconds = 20});
        EXPECT_EQ(d.status, 0) << d.err;
    };
    struct {
        const char* name;
        std::vector<terminal_step> steps;
    } cases[] = {
        {"at the key read", {{.type = "101\n"}, {.wait_file = "shots/0001.png", .wait_raw = true, .act = destroy}}},
        {"and Escape typed at the terminal",
         {{.type = "101\n"}, {.wait_file = "shots/0001.png", .wait_raw = true, .act = destroy}, {.type = "\033"}}},
    };
    for (const auto& c : cases) {
        temp_folder tmp;
        run_options o = windowed(tmp, x, c.steps);
        o.timeout_seconds = 20;
        run_result r = run_program(TIFFSHOW, o);
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_EQ(r.final_modes, "icanon echo") << c.name;
    }
}

// The window's thread stuck in SDL (its wait for events never returns): Escape at the
// terminal still ends the viewer, the wait for the thread at the exit being bounded.
TEST(Window, StuckWindowThreadHoldsNoExit)
{
    xserver x;
    temp_folder tmp;
    auto stick = [&] { x.keys("key shift"); };  // an event: the thread waits for the next one
    run_options o = windowed(tmp, x, {{.type = "101\n"}, {.wait_file = "shots/0001.png", .wait_raw = true, .act = stick, .pause_ms = 500},
                                      {.type = "\033"}},
                             with_fault_shim("hang-window"));
    o.timeout_seconds = 30;
    run_result r = run_program(TIFFSHOW, o);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.final_modes, "icanon echo");
}

// SDL takes no signals: SIGTERM ends the viewer at once, with its window up and its
// replies from a pipe that stays open.
TEST(Window, SignalWithTheWindowUpAndRepliesFromAPipe)
{
    xserver x;
    temp_folder tmp;
    run_result r = run_shell(
        "mkdir shots; mkfifo in; $P < in > /dev/null & p=$!; exec 3> in; printf '101\\n' >&3; "
        "for i in $(seq 200); do [ -e shots/0001.png ] && break; sleep 0.1; done; "
        "kill -TERM $p; wait $p; echo $?",
        {.dir = tmp.path, .env = {"P=" + TIFFSHOW, "DISPLAY=" + x.display, "QEL_DISPLAY=window",
                                  "QEL_SNAPSHOT_DIR=shots", "ASAN_OPTIONS=detect_leaks=0"}});
    EXPECT_EQ(r.out, "143\n") << r.err;
    EXPECT_EQ(shots(tmp), 1);
}



// An end in a graphics mode (a file that is not TIFF) closes the window before the exit
// handlers of its GL driver run: status 1 each time, never a crash or a hang.
TEST(Window, EndInAGraphicsModeClosesTheWindowFirst)
{
    xserver x;
    temp_folder tmp;
    for (int i = 0; i < 5; ++i) {
        run_result r = run_program(TIFFSHOW, {.dir = tmp.path, .input = "101\nx0,0\n" + TIFFSHOW + "\n",
                                              .env = {"DISPLAY=" + x.display, "QEL_DISPLAY=window",
                                                      "ASAN_OPTIONS=detect_leaks=0"},
                                              .timeout_seconds = 30});
        EXPECT_EQ(r.status, 1) << "run " << i << ": " << r.err;
        EXPECT_EQ(r.out.substr(r.out.size() - 6), "Error\n") << "run " << i;
    }
}

}  // namespace
