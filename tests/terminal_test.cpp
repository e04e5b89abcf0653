// tiffshow showing its screen in a real terminal: tmux for block symbols (send-keys,
// capture-pane, the pane's modes read back), xterm as a VT340 under Xvfb for sixels, its
// screenshot compared coarsely with the headless snapshot. Every wait is bounded.
#include "kit/pictures.h"
#include "tests/png_read.h"
#include "tests/support.h"
#include "tests/support/golden.h"

#include <gtest/gtest.h>

#include <fstream>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <sstream>

namespace {

std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Block symbols (U+2580 to U+259F) in text: the picture. A cell of one colour is a space.
bool has_blocks(const std::string& s)
{
    for (size_t at = s.find("\xE2\x96"); at != std::string::npos && at + 2 < s.size(); at = s.find("\xE2\x96", at + 1))
        if (uint8_t(s[at + 2]) >= 0x80 && uint8_t(s[at + 2]) <= 0x9F)
            return true;
    return false;
}

// run.sh runs the program in a terminal as a job of its own, as an interactive shell does,
// then records its status and the terminal's modes. A stop (status 148) leaves the modes
// in the file stopped, and the job is brought back once the file cont appears. tmux starts
// its panes with SIGTSTP ignored; a shell with job control would not.
const std::string RUN_SH = R"sh(
wait_file() {
  for i in $(seq 400); do [ -e "$1" ] && return 0; sleep 0.1; done
  fail "no $1"
}
cat > run.sh << EOF
set -m
trap : INT TERM
set -- python3 -c 'import os, signal, sys; signal.signal(signal.SIGTSTP, signal.SIG_DFL); os.execv(sys.argv[1], sys.argv[1:])' "\$@"
if [ -n "\${INPUT:-}" ]; then "\$@" < "\$INPUT" 2> err; else "\$@" 2> err; fi
st=\$?
while [ \$st -eq 148 ]; do
  stty -a > stopped
  while [ ! -e cont ]; do sleep 0.1; done
  rm cont stopped
  fg > /dev/null
  st=\$?
done
echo \$st > status
stty -a > stty
touch finished
exec sleep 120
EOF
)sh";

// Shell functions for driving one tmux server in the test's folder, the program in its
// pane through run.sh.
const std::string TMUX_RIG = RUN_SH + R"sh(
set -eu
export LC_ALL=C.UTF-8
T="tmux -u -S $PWD/sock -f /dev/null"
trap '$T kill-server 2> /dev/null || true' EXIT
fail() { echo "$*" >&2; $T capture-pane -p -t t >&2 || true; exit 1; }
# wait_pane PATTERN: the pane shows it within 40 seconds
wait_pane() {
  for i in $(seq 400); do $T capture-pane -p -t t | grep -q -- "$1" && return 0; sleep 0.1; done
  fail "the pane never showed $1"
}
# wait_format FORMAT VALUE: a pane variable reaches the value within 40 seconds
wait_format() {
  for i in $(seq 400); do [ "$($T display -p -t t "$1")" = "$2" ] && return 0; sleep 0.1; done
  fail "$1 never became $2"
}
# The program's process in the pane (the child of run.sh).
program() { pgrep -P "$($T display -p -t t '#{pane_pid}')" -x tiffshow; }
# Snapshots go to shots: each is the sign that the program waits for that key or line.
launch() {
  mkdir -p shots
  $T new-session -d -s t -x 100 -y 30 "env $ENV QEL_SNAPSHOT_DIR=$PWD/shots bash run.sh $BIN/${PROGRAM:-tiffshow}"
}
start() { launch; wait_pane 'Video Mode'; }
# at_wait N: the program waits for its Nth key or line in a graphics mode.
at_wait() { wait_file "shots/$(printf %04d $1).png"; }
# The pane stays the same for a moment: the picture of the wait is drawn.
settled() {
  for i in $(seq 50); do
    $T capture-pane -p -t t > settled.1; sleep 0.2; $T capture-pane -p -t t > settled.2
    cmp -s settled.1 settled.2 && return 0
  done
  fail "the pane never settled"
}
# The screen is up on the alternate screen, the cursor hidden, block symbols in the pane.
shown() {
  wait_format '#{alternate_on}' 1
  wait_format '#{cursor_flag}' 0
  wait_pane '[▀▁▂▃▄▅▆▇█▉▊▋▌▍▎▏▐░▒▓▔▕▖▗▘▙▚▛▜▝▞▟]'
}
finish() {
  wait_file finished
  $T capture-pane -p -t t > pane
  $T display -p -t t '#{alternate_on} #{cursor_flag}' > modes
}
)sh";

// xterm as a VT340 under Xvfb, the program in it through run.sh with its snapshots in shots,
// its window given the keyboard; shoot waits for the window to stay the same and keeps it
// as shot.png and shot.rgb.
const std::string XTERM_RIG = RUN_SH + R"sh(
set -eu
fail() { echo "$*" >&2; exit 1; }
# A free display number, as the server itself picks it.
Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp 9> display > xvfb.log 2>&1 &
xvfb=$!
xterm=
trap 'kill $xterm $xvfb 2> /dev/null || true' EXIT
for i in $(seq 100); do [ -s display ] && break; sleep 0.1; done
[ -s display ] || fail "no Xvfb"
export DISPLAY=:$(cat display)
# Taking connections, before xterm tries once and gives up.
for i in $(seq 100); do xdotool getdisplaygeometry > /dev/null 2>&1 && break; sleep 0.1; done
xdotool getdisplaygeometry > /dev/null || fail "Xvfb takes no connection on $DISPLAY: $(cat xvfb.log)"
mkdir -p shots
xterm -ti vt340 -xrm 'XTerm*numColorRegisters: 256' -xrm 'XTerm*maxGraphicSize: 2000x2000' \
  -bg '#102030' -fg '#c0c0c0' -fa 'DejaVu Sans Mono' -fs 10 -geometry 100x36+0+0 \
  -e env QEL_DISPLAY=terminal QEL_SNAPSHOT_DIR=shots bash run.sh "$BIN/tiffshow" &
xterm=$!
win=
# Its window once mapped, then given the keyboard.
for i in $(seq 100); do win=$(xdotool search --onlyvisible --pid $xterm 2> /dev/null | head -1) && [ -n "$win" ] && break; sleep 0.1; done
[ -n "$win" ] || fail "no xterm window"
for i in $(seq 100); do
  xdotool windowfocus $win 2> /dev/null || true
  [ "$(xdotool getwindowfocus 2> /dev/null)" = "$win" ] && break
  sleep 0.1
done
[ "$(xdotool getwindowfocus)" = "$win" ] || fail "the xterm never had the keyboard"
shoot() {
  rm -f last.rgb
  for i in $(seq 100); do
    sleep 0.2
    import -window $win shot.png
    convert shot.png -depth 8 rgb:shot.rgb
    if [ -e last.rgb ] && cmp -s shot.rgb last.rgb && [ "$(convert shot.png -format '%k' info:)" -gt 2 ]; then return 0; fi
    mv shot.rgb last.rgb
  done
  fail "the window never settled"
}
# The program's process: the child of run.sh, the shell xterm runs.
program() { pgrep -P "$(pgrep -P $xterm)" -x tiffshow; }
)sh";

struct tmux_run {
    std::unique_ptr<temp_folder> tmp = std::make_unique<temp_folder>();
    std::string dir = tmp->path, pane, modes, stty, err;
    int status = -1;
};

// The steps, in a folder of their own; env is the program's environment in the pane, bin
// the folder of the programs.
tmux_run run_in_tmux(const std::string& steps, const std::string& env = "QEL_DISPLAY=terminal",
                     const std::string& bin = QEL_BIN_DIR)
{
    tmux_run t;
    std::string script = "BIN='" + bin + "'\nENV='" + env + "'\n" + TMUX_RIG + steps;
    std::ofstream(t.dir + "/steps.sh") << script;  // to run again by hand
    run_result r = run_program("/bin/bash", {.dir = t.dir, .args = {"steps.sh"}, .timeout_seconds = 120});
    EXPECT_EQ(r.status, 0) << r.err;
    t.pane = slurp(t.dir + "/pane");
    t.modes = slurp(t.dir + "/modes");
    t.stty = slurp(t.dir + "/stty");
    t.err = slurp(t.dir + "/err");
    std::string status = slurp(t.dir + "/status");
    t.status = status.empty() ? -1 : std::stoi(status);
    return t;
}

bool cooked(const std::string& stty)
{
    std::istringstream words(stty);
    int found = 0;
    for (std::string w; words >> w;)
        found += w == "icanon" || w == "echo" || w == "isig";
    return found == 3;
}

// Every way out gives the normal screen back: cursor shown, cooked input, no picture left.
TEST(Terminal, EveryEndGivesTheNormalScreenBack)
{
    struct end_case {
        const char* name;
        std::string steps;
        int status;
        const char* text;  // on the normal screen afterwards
        std::string err = "";
    };
    const end_case cases[] = {
        {"Escape at the key read", "$T send-keys -t t Escape\n", 0, "PERIDOT Graphics Library Extensions"},
        {"the end of input at the key read", "$T send-keys -t t C-d\n", 0, "PERIDOT Graphics Library Extensions"},
        {"Ctrl-C at the key read", "$T send-keys -t t C-c\n", 130, "(100, 101, 103, or 105): 101"},
        {"Ctrl-C at a line read", "$T send-keys -t t x\nat_wait 2\n$T send-keys -t t 12 C-c\n", 130,
         "(100, 101, 103, or 105): 101"},
        {"SIGTERM", "kill -TERM $(program)\n", 143, "(100, 101, 103, or 105): 101"},
        {"SIGHUP", "kill -HUP $(program)\n", 129, "(100, 101, 103, or 105): 101"},
        {"SIGTERM with the terminal stalled (Ctrl-S) while a picture goes out, Ctrl-Q after the end",
         "$T send-keys -t t C-s x\nat_wait 2\nkill -TERM $(program)\nwait_file status\n$T send-keys -t t C-q\n", 143,
         "(100, 101, 103, or 105): 101"},
        {"a stop and a continue",
         "$T send-keys -t t C-z\nwait_file stopped\nwait_format '#{alternate_on}' 0\n"
         "wait_format '#{cursor_flag}' 1\nfor f in icanon echo isig; do tr ' ' '\\n' < stopped | grep -qx $f || fail \"-$f while stopped\"; done\n"
         "touch cont\nshown\n$T send-keys -t t Escape\n",
         0, "PERIDOT Graphics Library Extensions"},
        {"a file that is not TIFF, written once the screen is back",
         "$T send-keys -t t x\nat_wait 2\n$T send-keys -t t 0,0 Enter\n"
         "at_wait 3\n$T send-keys -t t \"$PWD/bad.tif\" Enter\n",
         1, "Error", "tiffshow: $DIR/bad.tif: Error - File Shorter Than Expected\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string steps =
            "printf 'GIF89a' > bad.tif\nstart\n$T send-keys -t t 101 Enter\nshown\nat_wait 1\n" + c.steps + "finish\n";
        tmux_run t = run_in_tmux(steps);
        EXPECT_EQ(t.status, c.status);
        EXPECT_EQ(t.modes, "0 1\n") << "alternate screen, cursor flag";
        EXPECT_TRUE(cooked(t.stty)) << t.stty;
        EXPECT_NE(t.pane.find(c.text), std::string::npos) << t.pane;
        EXPECT_FALSE(has_blocks(t.pane)) << t.pane;
        std::string err = c.err;
        if (size_t at = err.find("$DIR"); at != std::string::npos)
            err.replace(at, 4, t.dir);
        EXPECT_EQ(t.err, err);
    }
}

// The picture follows the terminal's size: redrawn after a resize, inside the new size.
TEST(Terminal, RedrawnToFitAfterAResize)
{
    std::string steps = R"sh(
box() {  # the first and last columns and rows (from 1) that hold anything
  $T capture-pane -p -t t | python3 -c '
import sys
cells = [(x, y) for y, line in enumerate(sys.stdin, 1) for x, c in enumerate(line.rstrip("\n"), 1) if c != " "]
print(min(x for x, y in cells), max(x for x, y in cells), min(y for x, y in cells), max(y for x, y in cells))'
}
start
$T send-keys -t t 101 Enter
shown
at_wait 1
settled
box > before
$T resize-window -t t -x 60 -y 20
for i in $(seq 400); do [ "$(box)" != "$(cat before)" ] && break; sleep 0.1; done
box > after
for i in $(seq 50); do sleep 0.2; box > again; cmp -s after again && break; mv again after; done
$T send-keys -t t Escape
finish
)sh";
    tmux_run t = run_in_tmux(steps);
    unsigned l0, r0, t0, b0, l1, r1, t1, b1;
    std::istringstream before(slurp(t.dir + "/before")), after(slurp(t.dir + "/after"));
    ASSERT_TRUE(before >> l0 >> r0 >> t0 >> b0) << "see " << t.dir;
    ASSERT_TRUE(after >> l1 >> r1 >> t1 >> b1) << "see " << t.dir;
    // 640 x 480 in cells twice as tall as wide: the full height, 8/3 as many columns.
    EXPECT_EQ(b0 - t0 + 1, 30u);
    EXPECT_NEAR(double(r0 - l0 + 1), 80.0, 1.0);
    EXPECT_EQ(b1 - t1 + 1, 20u);
    EXPECT_NEAR(double(r1 - l1 + 1), 53.0, 1.0);
    EXPECT_NEAR(double(l1 - 1), double(60 - r1), 1.0) << "centred";
    EXPECT_EQ(t.status, 0);
}

// A line typed at the terminal is echoed on the graphics screen: the pane changes as it is
// typed, and the terminal itself echoes nothing.
TEST(Terminal, TypedLineEchoedOnTheScreen)
{
    std::string steps = R"sh(
start
$T send-keys -t t 101 Enter
shown
$T send-keys -t t x
at_wait 2
settled
$T capture-pane -p -t t > before
$T send-keys -t t 123,456
for i in $(seq 400); do $T capture-pane -p -t t | cmp -s - before || break; sleep 0.1; done
settled
$T capture-pane -p -t t > after
$T send-keys -t t Escape
finish
)sh";
    tmux_run t = run_in_tmux(steps);
    std::string before = slurp(t.dir + "/before"), after = slurp(t.dir + "/after");
    EXPECT_NE(before, after) << "see " << t.dir;
    EXPECT_EQ(after.find("123,456"), std::string::npos) << "echoed by the terminal";
    EXPECT_EQ(t.status, 0);
}

// A refused file's screen as typed: the echoed name's line end leaves the cursor on the row
// below the prompt, where the message is then written (a scripted dialogue, not echoed, has
// it after the prompt: refused_compressed). The page's screen is compared with this golden.
TEST(Terminal, TypedRefusedFileScreen)
{
    temp_folder pictures;
    write_test_pictures(pictures.path);
    std::string steps = "cp '" + pictures.path + "/lzw.tif' .\n" + R"sh(
start
$T send-keys -t t 101 Enter
at_wait 1
$T send-keys -t t x
at_wait 2
$T send-keys -t t 0,0 Enter
at_wait 3
$T send-keys -t t lzw.tif Enter
at_wait 4
$T send-keys -t t Escape
finish
)sh";
    tmux_run t = run_in_tmux(steps);
    EXPECT_EQ(t.status, 3);
    EXPECT_EQ(t.err, "tiffshow: lzw.tif: ERROR - Compressed TIFF data Not Supported ... Yet! (--extended shows it)\n");
    std::vector<png_picture> shots = read_snapshots(t.dir + "/shots");
    ASSERT_GE(shots.size(), 4u);
    expect_golden("refused_compressed_typed", shots[3]);
}

// auto at a terminal without a display server that answers is the terminal.
TEST(Terminal, AutoAtATerminalWithoutADisplay)
{
    // SDL and D-Bus keep what they allocated for a display that did not answer, so under
    // the sanitizers that row checks memory errors but not leaks.
    for (const char* env : {"-u DISPLAY -u WAYLAND_DISPLAY QEL_DISPLAY=auto",
                            "-u WAYLAND_DISPLAY DISPLAY=:9876 QEL_DISPLAY=auto "
                            "ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0"}) {
        tmux_run t = run_in_tmux("start\n$T send-keys -t t 101 Enter\nshown\n$T send-keys -t t Escape\nfinish\n", env);
        EXPECT_EQ(t.status, 0) << env;
        EXPECT_NE(t.pane.find("PERIDOT Graphics Library Extensions"), std::string::npos) << env << t.pane;
        EXPECT_EQ(t.err, "") << env;
    }
}

// libchafa and GLib come with the terminal module, which only a program that draws its
// screen in the terminal loads.
TEST(Terminal, LibchafaLoadedOnlyToDrawInTheTerminal)
{
    const struct {
        const char* name;
        std::string env, steps;
        bool loaded;
    } cases[] = {
        {"tagdump at a terminal", "-u DISPLAY -u WAYLAND_DISPLAY",
         "PROGRAM=tagdump\nlaunch\nwait_pane 'Input full Filename'\n$T send-keys -t t C-d\n", false},
        {"tiffshow headless at a terminal", "QEL_DISPLAY=none",
         "start\n$T send-keys -t t 101 Enter\nat_wait 1\n$T send-keys -t t Escape\n", false},
        {"tiffshow in the terminal", "QEL_DISPLAY=terminal",
         "start\n$T send-keys -t t 101 Enter\nshown\n$T send-keys -t t Escape\n", true},
    };
    for (const auto& c : cases) {
        tmux_run t = run_in_tmux(c.steps + "finish\n", c.env + " LD_DEBUG=libs");
        EXPECT_EQ(t.status, 0) << c.name;
        EXPECT_EQ(t.err.find("libchafa") != std::string::npos, c.loaded) << c.name;
    }
}

// The installed copy finds its terminal module beside its own libraries.
TEST(Terminal, InstalledCopyDrawsInTheTerminal)
{
    temp_folder prefix;
    run_result r = run_program(QEL_CMAKE, {.args = {"--install", QEL_BUILD_DIR, "--prefix", prefix.path},
                                           .timeout_seconds = 300});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    tmux_run t = run_in_tmux("start\n$T send-keys -t t 101 Enter\nshown\n$T send-keys -t t Escape\nfinish\n",
                             "QEL_DISPLAY=terminal", prefix.path + "/bin");
    EXPECT_EQ(t.status, 0);
    EXPECT_NE(t.pane.find("PERIDOT Graphics Library Extensions"), std::string::npos) << t.pane;
    EXPECT_EQ(t.err, "");
}

TEST(Terminal, RefusedWhereStandardOutputIsNoTerminal)
{
    run_result r = run_program(QEL_BIN_DIR "/tiffshow", {.input = "101\n\x1b", .env = {"QEL_DISPLAY=terminal"}});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "QEL_DISPLAY=terminal: standard output is not a terminal\n");
    EXPECT_EQ(r.out, "");
}

TEST(Terminal, UnknownGraphicsStopsAtStart)
{
    tmux_run t = run_in_tmux("launch\nfinish\n", "QEL_DISPLAY=terminal QEL_TERMINAL_GRAPHICS=regis");
    EXPECT_EQ(t.status, 2);
    EXPECT_EQ(t.err, "QEL_TERMINAL_GRAPHICS=regis: unknown graphics; use auto, kitty, iterm, sixel or symbols\n");
    EXPECT_EQ(t.pane.find("Video Mode"), std::string::npos) << t.pane;
}

// Replies from a script, the screen in the terminal: the same screens as headless.
TEST(Terminal, ScriptedRepliesShowTheHeadlessScreens)
{
    std::string input = "101\nx0,0\n" QEL_SAMPLES_DIR "/testcard.tif\n\x1b";
    tmux_run t = run_in_tmux("printf '" + std::string("101\\nx0,0\\n") + QEL_SAMPLES_DIR +
                                 "/testcard.tif\\n\\033' > replies\nmkdir shots\nlaunch\nfinish\n",
                             "INPUT=replies QEL_DISPLAY=terminal QEL_SNAPSHOT_DIR=shots");
    EXPECT_EQ(t.status, 0);
    EXPECT_NE(t.pane.find("PERIDOT Graphics Library Extensions"), std::string::npos) << t.pane;
    temp_folder headless_tmp;
    const std::string headless = headless_tmp.path;
    run_result h = run_program(QEL_BIN_DIR "/tiffshow", {.dir = headless, .input = input,
                                                         .env = {"QEL_DISPLAY=none", "QEL_SNAPSHOT_DIR=."}});
    ASSERT_EQ(h.status, 0);
    for (const char* shot : {"0001.png", "0002.png", "0003.png", "0004.png"}) {
        ASSERT_NE(slurp(headless + "/" + shot), "") << shot;
        EXPECT_EQ(slurp(t.dir + "/shots/" + shot), slurp(headless + "/" + shot)) << shot;
    }
}

// The steps in xterm, in dir, after the dialogue up to the test card drawn in mode 101h.
run_result run_in_xterm(const std::string& dir, const std::string& steps)
{
    std::string script = "BIN='" QEL_BIN_DIR "'\nSAMPLE='" QEL_SAMPLES_DIR "/testcard.tif'\n" + XTERM_RIG + R"sh(
xdotool type --delay 20 '101'
xdotool key Return
wait_file shots/0001.png
xdotool type --delay 20 'x0,0'
xdotool key Return
xdotool type --delay 20 "$SAMPLE"
xdotool key Return
wait_file shots/0004.png
)sh" + steps;
    std::ofstream(dir + "/steps.sh") << script;
    return run_program("/bin/bash", {.dir = dir, .args = {"steps.sh"}, .timeout_seconds = 120});
}

// xterm as a VT340 under Xvfb: sixels, found by its device attributes. The picture in its
// window has the screen's shape, and its large areas the colours of the snapshot.
TEST(Terminal, SixelsInXtermShowTheSnapshotColours)
{
    temp_folder tmp;
    const std::string dir = tmp.path;
    run_result r = run_in_xterm(dir, R"sh(
shoot
identify -format '%w %h\n' shot.png > size
xdotool key Escape
wait_file finished
)sh");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(dir + "/status"), "0\n");
    EXPECT_EQ(slurp(dir + "/err"), "");

    png_picture snap;
    ASSERT_TRUE(read_png(dir + "/shots/0004.png", snap));
    unsigned w = 0, h = 0;
    std::istringstream(slurp(dir + "/size")) >> w >> h;
    std::string shot = slurp(dir + "/shot.rgb");
    ASSERT_EQ(shot.size(), size_t(w) * h * 3);
    auto at = [&](unsigned x, unsigned y) { return reinterpret_cast<const uint8_t*>(&shot[(size_t(y) * w + x) * 3]); };

    // The picture: everything not the background colour.
    unsigned left = w, right = 0, top = h, bottom = 0;
    for (unsigned y = 0; y < h; ++y) {
        for (unsigned x = 0; x < w; ++x) {
            const uint8_t* p = at(x, y);
            if (p[0] == 0x10 && p[1] == 0x20 && p[2] == 0x30)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    ASSERT_LT(left, right);
    ASSERT_LT(top, bottom);
    const double pw = right - left + 1, ph = bottom - top + 1;
    EXPECT_GT(pw, w * 0.6) << "as large as fits";
    EXPECT_NEAR(pw / ph, double(snap.width) / snap.height, 0.05 * snap.width / snap.height);

    // Points in the middle of areas of one colour (11 x 11 snapshot pixels) show it.
    int areas = 0, right_colour = 0;
    for (unsigned sy = 8; sy + 8 < snap.height; sy += 8) {
        for (unsigned sx = 8; sx + 8 < snap.width; sx += 8) {
            uint8_t index = snap.at(sx, sy);
            bool plain = true;
            for (unsigned y = sy - 5; y <= sy + 5 && plain; ++y)
                for (unsigned x = sx - 5; x <= sx + 5 && plain; ++x)
                    plain = snap.at(x, y) == index;
            if (!plain)
                continue;
            ++areas;
            const png_color& c = snap.palette[index];
            const uint8_t* p = at(left + unsigned((sx + 0.5) * pw / snap.width), top + unsigned((sy + 0.5) * ph / snap.height));
            right_colour += std::abs(p[0] - c.red) <= 16 && std::abs(p[1] - c.green) <= 16 && std::abs(p[2] - c.blue) <= 16;
        }
    }
    EXPECT_GT(areas, 500);
    EXPECT_GE(right_colour, areas * 95 / 100) << right_colour << " of " << areas << "; see " << dir;

    // The README's picture of the viewer in a terminal.
    const char* record = std::getenv("QEL_RECORD");
    if (record && std::strcmp(record, "1") == 0 && !::testing::Test::HasFailure())
        std::ofstream(QEL_SOURCE_DIR "/doc/tiffshow-xterm.png", std::ios::binary) << slurp(dir + "/shot.png");
}

// After a picture, the keys of a line typed at the next prompt, each sent as the band of
// cells it changed: xterm then shows what a whole new picture of the same screen shows.
TEST(Terminal, SixelBandsInXtermShowTheWholePicture)
{
    temp_folder tmp;
    const std::string dir = tmp.path;
    run_result r = run_in_xterm(dir, R"sh(
xdotool type x
wait_file shots/0005.png
xdotool type --delay 80 '1234567890,1234567890123'
shoot
mv shot.png bands.png
mv shot.rgb bands.rgb
# The same screen, all of it again as after a resize.
kill -WINCH $(program)
sleep 1
shoot
xdotool key Escape
wait_file finished
)sh");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(dir + "/status"), "0\n");
    std::string bands = slurp(dir + "/bands.rgb"), whole = slurp(dir + "/shot.rgb");
    ASSERT_EQ(bands.size(), whole.size());
    ASSERT_FALSE(bands.empty());
    size_t differ = 0;
    for (size_t i = 0; i < bands.size(); i += 3)
        differ += bands.compare(i, 3, whole, i, 3) != 0;
    EXPECT_EQ(differ, 0u) << "pixels; see bands.png and shot.png in " << dir;
}

// The same in tmux with block symbols: the cells a typed line changed, then all of them again.
TEST(Terminal, SymbolCellsInTmuxShowTheWholePicture)
{
    std::string steps = R"sh(
start
$T send-keys -t t 101 Enter
shown
at_wait 1
$T send-keys -t t x
at_wait 2
for k in 1 2 3 , 4 5; do $T send-keys -t t $k; sleep 0.08; done
settled
$T capture-pane -e -p -t t > bands
kill -WINCH $(program)
sleep 1
settled
$T capture-pane -e -p -t t > whole
$T send-keys -t t Escape
finish
)sh";
    tmux_run t = run_in_tmux(steps);
    std::string bands = slurp(t.dir + "/bands"), whole = slurp(t.dir + "/whole");
    ASSERT_TRUE(has_blocks(bands)) << "see " << t.dir;
    std::istringstream a(bands), b(whole);
    int line = 1;
    for (std::string x, y; std::getline(a, x) && std::getline(b, y); ++line)
        if (x != y)
            break;
    EXPECT_TRUE(bands == whole) << "line " << line << " differs first; see bands and whole in " << t.dir;
    EXPECT_EQ(t.status, 0);
}

}  // namespace
