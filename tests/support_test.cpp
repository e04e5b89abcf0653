// The test harness itself: the process runner reports what a program did, and a hang or a
// sanitizer report fails the test that ran it.
#include "kit/pictures.h"
#include "tests/support.h"
#include "tests/support/golden.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

// Runs short shell commands through the runner and checks the results, then checks the test
// folder, the packing of samples and the comparison with goldens on small known cases. Where a
// failure is the expected outcome, EXPECT_NONFATAL_FAILURE catches it, and the outer test passes
// when exactly one failure with the given text was reported. Two tests are steered by environment
// variables: QEL_RECORD turns comparing into recording, and QEL_FAIL_ON_PURPOSE makes a second
// copy of this test program fail for real.
TEST(Runner, PipesInputAndKeepsBothOutputsAndTheStatus)
{
    temp_folder tmp;
    // The length 4 is given because the input holds a zero byte, at which a plain literal would
    // end.
    run_result r = run_shell("cat; echo \"$QEL_X\" >&2; pwd >&2; exit 3",
                             {.dir = tmp.path, .input = std::string("a\0b\n", 4), .env = {"QEL_X=set"}});
    EXPECT_EQ(r.out, std::string("a\0b\n", 4));
    EXPECT_EQ(r.err, "set\n" + std::filesystem::canonical(tmp.path).string() + "\n");
    EXPECT_EQ(r.status, 3);
}

TEST(Runner, InputLargerThanAPipeDoesNotBlock)
{
    // 1 << 20 is 1048576 bytes, against the 65536 a Linux pipe holds by default, so the input has
    // to go in while the program reads.
    std::string big(1 << 20, 'x');
    run_result r = run_shell("wc -c", {.input = big});
    EXPECT_EQ(std::stoul(r.out), big.size());
}

TEST(Runner, ADeathBySignalIsNoExitStatus)
{
    // $$ is the shell itself; a child killed this way would come back as an ordinary exit status,
    // 128 + 11 = 139.
    run_result r = run_shell("kill -SEGV $$");
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.signal, SIGSEGV);
}

TEST(Runner, AHangFailsTheTestAndIsStopped)
{
    run_result r;
    // The shell's child holds the outputs open too: the whole group is stopped.
    EXPECT_NONFATAL_FAILURE(r = run_shell("sleep 30 & sleep 30", {.timeout_seconds = 1}), "still ran after 1 s");
    EXPECT_EQ(r.status, 124);
}

TEST(Runner, ASanitizerReportFailsTheTestWhateverTheStatus)
{
    EXPECT_NONFATAL_FAILURE(run_shell("exit 86"), "a sanitizer report");
    EXPECT_NONFATAL_FAILURE(run_shell("echo 'x.cpp:1:2: runtime error: overflow' >&2; exit 1"),
                            "a sanitizer report");
    EXPECT_NONFATAL_FAILURE(run_shell("echo '==1==ERROR: AddressSanitizer: heap' >&2"), "a sanitizer report");
}

TEST(Runner, SanitizersReportWithTheirOwnStatusAndKeepTheirOptions)
{
    run_result r = run_shell("echo \"$ASAN_OPTIONS|$UBSAN_OPTIONS\"", {.env = {}});
    // Comes first because the next check compares two positions, which would also be equal if
    // neither text were found.
    EXPECT_NE(r.out.find("exitcode=86"), std::string::npos) << r.out;
    // The first exitcode=86 stands right before the bar, at the end of ASAN_OPTIONS, where it
    // overrides an earlier exitcode.
    EXPECT_EQ(r.out.find("exitcode=86|"), r.out.find("exitcode=86")) << r.out;
}

// A test's options go on after the runner's, or replace them.
TEST(Runner, SanitizerOptionsAddedToOrReplaced)
{
    // += joins with a colon to a value already there; QEL_X has none, so it becomes new without a
    // leading colon.
    run_result added = run_shell("echo \"$ASAN_OPTIONS|$QEL_X\"", {.env = {"ASAN_OPTIONS+=handle_segv=0", "QEL_X+=new"}});
    EXPECT_NE(added.out.find("exitcode=86:handle_segv=0|new\n"), std::string::npos) << added.out;
    run_result replaced = run_shell("echo \"$ASAN_OPTIONS\"", {.env = {"ASAN_OPTIONS=handle_segv=0"}});
    EXPECT_EQ(replaced.out, "handle_segv=0\n");
}

// At a pseudo-terminal the runner is a shell with job control: a stopped job leaves it the
// terminal, so that a read from the background stops the job again, and fg hands the
// terminal back; the size set and changed is what the job sees.
TEST(Runner, AtATerminalAStoppedJobLeavesTheTerminalToTheShell)
{
    run_result r = run_shell("stty size; kill -TSTP $$; read x; echo \"got $x\"; stty size",
                             {.terminal = true, .cols = 90, .rows = 30,
                              .steps = {{.wait_stopped = true, .signal = SIGCONT},
                                        {.wait_stopped = true, .fg = true, .cols = 70, .rows = 20},
                                        {.wait_input = true, .type = "hi\n"}}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.modes, (std::vector<std::string>{"icanon echo", "icanon echo", "icanon echo"}));
    // stty prints rows before columns, so 90 columns by 30 rows read 30 90.
    EXPECT_NE(r.out.find("30 90"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("got hi\r\n20 70"), std::string::npos) << r.out;
}

TEST(TempFolder, RemovedWhenTheTestPasses)
{
    std::string path;
    {
        temp_folder tmp;
        path = tmp.path;
        std::filesystem::create_directories(tmp / "a/b");
        ASSERT_TRUE(std::filesystem::is_directory(path));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Run again as a process of its own, where the test fails for real.
TEST(TempFolder, KeptAndNamedWhenTheTestFailed)
{
    if (std::getenv("QEL_FAIL_ON_PURPOSE")) {
        // Destroyed at the return, after the failure is recorded, so the folder is kept; the
        // return also stops this copy from starting another.
        temp_folder tmp;
        ADD_FAILURE() << "failing on purpose";
        return;
    }
    temp_folder tmp;
    // TMPDIR points into the outer folder, so what the copy keeps is removed with it when this
    // test passes.
    run_result r = run_program("/proc/self/exe", {.args = {"--gtest_filter=TempFolder.KeptAndNamedWhenTheTestFailed"},
                                                  .env = {"QEL_FAIL_ON_PURPOSE=1", "TMPDIR=" + tmp.path}});
    EXPECT_EQ(r.status, 1);
    const std::string said = "test files kept in ";
    auto at = r.err.find(said + tmp.path + "/qeltest.");
    ASSERT_NE(at, std::string::npos) << r.err;
    // 15 is the 9 characters of /qeltest. and the 6 of the suffix that makes the name unique.
    std::string kept = r.err.substr(at + said.size(), tmp.path.size() + 15);
    EXPECT_TRUE(std::filesystem::is_directory(kept)) << kept;
}

TEST(Pictures, SamplesPackMostSignificantFirstAcrossBytes)
{
    const struct {
        uint16_t bits, samples;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {3, 1, {0x29, 0xCA}},              // 001 010 011 100 101, then padding
        {4, 1, {0x12, 0x34, 0x50}},        // the last byte half filled
        {8, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    };
    for (const auto& c : cases) {
        // The values count up from 1: with 3 samples the last is 4 * 3 + 2 + 1 = 15.
        picture p = make_picture(5, 1, c.bits, c.samples, 1,
                                 [&](uint32_t x, uint32_t, uint32_t s) { return x * c.samples + s + 1; });
        EXPECT_EQ(p.data, c.bytes) << c.bits << " bits";
    }
}

// A small indexed picture with a grey palette.
png_picture scene()
{
    png_picture p;
    p.width = 8;
    p.height = 4;
    p.colour_type = PNG_COLOR_TYPE_PALETTE;
    p.depth = 8;
    p.palette_size = 256;
    for (int i = 0; i < 256; ++i)
        p.palette[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
    for (unsigned i = 0; i < 32; ++i)
        p.pixels.push_back(uint8_t(i * 8));
    return p;
}

struct recording {
    recording() { setenv("QEL_RECORD", "1", 1); }
    ~recording() { unsetenv("QEL_RECORD"); }
};

TEST(Golden, RecordedOnceThenEveryPixelAndEntryCompared)
{
    temp_folder tmp;
    const std::string goldens = tmp / "golden", out = tmp / "out";
    // A QEL_RECORD inherited from the caller would record here, and the missing golden would go
    // unreported.
    unsetenv("QEL_RECORD");
    EXPECT_NONFATAL_FAILURE(expect_golden_in(goldens, out, "scene", scene()), "no golden");
    {
        recording on;
        expect_golden_in(goldens, out, "scene", scene());
    }
    png_picture kept;
    ASSERT_TRUE(read_png(goldens + "/scene.png", kept));
    EXPECT_EQ(kept.colour_type, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(kept.pixels, scene().pixels);
    expect_golden_in(goldens, out, "scene", scene());

    png_picture pixel = scene();
    // Index 21 is row 2, column 5; its value goes from 168 to 169, the smallest change a pixel can
    // have.
    pixel.pixels[8 * 2 + 5] ^= 1;
    EXPECT_NONFATAL_FAILURE(expect_golden_in(goldens, out, "scene", pixel), "1 pixels differ, the first at (5, 2)");
    png_picture actual;
    ASSERT_TRUE(read_png(out + "/scene.actual.png", actual));
    EXPECT_EQ(actual.pixels, pixel.pixels);
    EXPECT_TRUE(std::filesystem::is_regular_file(out + "/scene.diff.png"));

    png_picture entry = scene();
    // The pixels stay equal, so the palettes have to be compared too; pixel 25 (25 * 8 = 200) uses
    // this entry.
    entry.palette[200].green = 7;
    EXPECT_NONFATAL_FAILURE(expect_golden_in(goldens, out, "scene", entry), "palette entry 200");
    png_picture size = scene();
    size.height = 3;
    size.pixels.resize(24);
    EXPECT_NONFATAL_FAILURE(expect_golden_in(goldens, out, "scene", size), "size 8 x 3, expected 8 x 4");
}

}  // namespace
