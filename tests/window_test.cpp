// The real window, under Xvfb: tiffshow shows in it the same picture as its headless
// snapshot, scaled by a whole factor.
#include "tests/png_read.h"
#include "tests/support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

TEST(Window, ShowsTheSnapshotScaled)
{
    temp_folder tmp;
    const std::string dir = tmp.path;
    int display = 90 + getpid() % 100;
    std::string script = R"(
set -e
cd ')" + dir + R"('
d=:)" + std::to_string(display) + R"(
Xvfb $d -screen 0 1600x1200x24 -nolisten tcp > xvfb.log 2>&1 &
xvfb=$!
trap 'kill $xvfb 2> /dev/null || true' EXIT
for i in $(seq 100); do [ -e /tmp/.X11-unix/X${d#:} ] && break; sleep 0.1; done
mkfifo in
mkdir shots
DISPLAY=$d QEL_DISPLAY=window QEL_SNAPSHOT_DIR=shots timeout 60 )" QEL_BIN_DIR R"(/tiffshow < in > out 2> err &
show=$!
exec 7> in
printf '101\nx0,0\n)" QEL_SAMPLES_DIR R"(/testcard.tif\n' >&7
for i in $(seq 100); do [ -e shots/0003.png ] && break; sleep 0.1; done
sleep 1
DISPLAY=$d import -window root root.png
convert root.png -depth 8 rgb:root.rgb
printf '\033' >&7
exec 7>&-
wait $show
)";
    run_result r = run_program("/bin/bash", {.args = {"-c", script}, .timeout_seconds = 120});
    ASSERT_EQ(r.status, 0) << r.err << "see " << dir;

    png_picture snap;
    ASSERT_TRUE(read_png(dir + "/shots/0003.png", snap));
    std::ifstream f(dir + "/root.rgb", std::ios::binary);
    std::vector<uint8_t> root((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const unsigned W = 1600, H = 1200;
    ASSERT_EQ(root.size(), size_t(W) * H * 3);
    // 640 x 480 fits the desktop twice over, centred.
    const unsigned scale = 2, left = (W - 640 * scale) / 2, top = (H - 480 * scale) / 2;
    int wrong = 0;
    for (unsigned y = 0; y < snap.height * scale; ++y) {
        for (unsigned x = 0; x < snap.width * scale; ++x) {
            const png_color& c = snap.palette[snap.at(x / scale, y / scale)];
            const uint8_t* p = &root[(size_t(top + y) * W + left + x) * 3];
            wrong += p[0] != c.red || p[1] != c.green || p[2] != c.blue;
        }
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
