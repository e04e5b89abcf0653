// tagdump as a process: piped names in, the exact dialogue out, and its exit status.
#include "tests/support.h"
#include "kit/tiff_builder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Each test gets a new folder. tmp must stay above dir, which is initialised from it, as members
// are set up in the order they are declared.
struct Tagdump : ::testing::Test {
    temp_folder tmp;
    const std::string dir = tmp.path;

    // Runs the program inside dir, so the tests can name files without a path. Standard error is
    // compared on each run and has to be empty unless the caller says otherwise.
    run_result run(const std::string& input, const std::vector<std::string>& args = {},
                   const std::string& err = "")
    {
        run_result r = run_program(QEL_BIN_DIR "/tagdump", {.dir = dir, .input = input, .args = args});
        EXPECT_EQ(r.err, err);
        return r;
    }
};

// The line end comes first, so the expected output of a dialogue starts with an empty line.
const char* const PROMPT = "\nInput full Filename: ";

// Takes the values that vary between the tests and fixes the rest. The spaces before the line ends
// belong to the format, since the output is compared byte for byte.
std::string record(int ifds, long width, long length, int bits0, int bits1, int bits2,
                   int compression, int photometric, long rows)
{
    char buf[2048];
    std::snprintf(buf, sizeof buf,
                  "Number of IFDs = %d\n"
                  "TF_NewSubfileType            = 0 \n"
                  "TF_ImageWidth                = %ld \n"
                  "TF_ImageLength               = %ld \n"
                  "TF_BitsPerSample[0]          = %d  \n"
                  "TF_BitsPerSample[1]          = %d  \n"
                  "TF_BitsPerSample[2]          = %d  \n"
                  "TF_Compression               = %d  \n"
                  "TF_PhotometricInterpretation = %d  \n"
                  "TF_SamplesPerPixel           = 1  \n"
                  "TF_RowsPerStrip              = %ld \n"
                  "TF_XResolution_int           = 300 \n"
                  "TF_XResolution_frac          = 1 \n"
                  "TF_YResolution_int           = 300 \n"
                  "TF_YResolution_frac          = 1 \n"
                  "TF_PlanarConfiguration       = 1  \n"
                  "TF_ResolutionUnit            = 2  \n"
                  "TF_Predictor                 = 1  \n"
                  "\n",
                  ifds, width, length, bits0, bits1, bits2, compression, photometric, rows);
    return buf;
}

// A small directory without compression (259) or rows per strip (278). The records expected for it
// show compression 1, the image's length as rows per strip, and 8, 0, 1 for the single
// BitsPerSample value.
tiff_builder grey(uint32_t width, uint32_t length)
{
    tiff_builder b;
    b.dir()
        .add(256, SHORT, {width})
        .add(257, SHORT, {length})
        .add(258, SHORT, {8})
        .add(262, SHORT, {1})
        .add(273, LONG, {8})
        .add(305, ASCII, {'t', 'e', 's', 't', 0});
    return b;
}

TEST_F(Tagdump, GoodFileThenEndOfInput)
{
    grey(64, 32).write(dir, "a.tif");
    auto r = run("a.tif\n");
    // After the file the prompt comes once more, meets the end of input and is closed by a line
    // end.
    EXPECT_EQ(r.out, std::string(PROMPT) + "No more IFDs to read!\n" +
                         record(1, 64, 32, 8, 0, 1, 1, 1, 32) + PROMPT + "\n");
    EXPECT_EQ(r.status, 0);
}

TEST_F(Tagdump, TwoFilesInAPipeWithoutAFinalNewline)
{
    grey(64, 32).write(dir, "a.tif");
    grey(7, 5).write(dir, "b.tif");
    // Spaces and tabs part names as line ends do, and the last name counts though the input stops
    // right after it.
    auto r = run("  a.tif\tb.tif");
    EXPECT_EQ(r.out, std::string(PROMPT) + "No more IFDs to read!\n" +
                         record(1, 64, 32, 8, 0, 1, 1, 1, 32) + PROMPT +
                         "No more IFDs to read!\n" + record(1, 7, 5, 8, 0, 1, 1, 1, 5) + PROMPT +
                         "\n");
    EXPECT_EQ(r.status, 0);
}

TEST_F(Tagdump, TwoDirectoriesPrintTheFirstOnly)
{
    tiff_builder b = grey(10, 20);
    // The width of 99 must not show up in the record. Its count of 2 is the one sign of this
    // directory, and the message about no more IFDs is absent.
    b.dir().add(256, SHORT, {99});
    b.write(dir, "two.tif");
    auto r = run("two.tif\n");
    EXPECT_EQ(r.out, std::string(PROMPT) + record(2, 10, 20, 8, 0, 1, 1, 1, 20) + PROMPT + "\n");
}

TEST_F(Tagdump, RefusedDirectoryPrintsWhatWasDecoded)
{
    tiff_builder b;
    // Compression 5 is LZW, which is refused. The width before it is printed, while the
    // photometric value 2 after it is not: the record keeps 1 there, as it keeps length 0 and rows
    // -1.
    b.dir().add(256, SHORT, {10}).add(259, SHORT, {5}).add(262, SHORT, {2});
    b.write(dir, "lzw.tif");
    auto r = run("lzw.tif\n");
    EXPECT_EQ(r.out, std::string(PROMPT) +
                         "ERROR - Compressed TIFF data Not Supported ... Yet!\n" +
                         record(1, 10, 0, 1, 1, 1, 5, 1, -1) + PROMPT + "\n");
    EXPECT_EQ(r.status, 0);
}

TEST_F(Tagdump, NoDirectoryPrintsTheDefaults)
{
    // A big-endian header of 8 bytes: the byte order, the number 42 and an offset of 0 for the
    // first directory, which means there is none.
    write_file(dir, "none.tif", {'M', 'M', 0, 42, 0, 0, 0, 0});
    auto r = run("none.tif\n");
    EXPECT_EQ(r.out, std::string(PROMPT) + "No more IFDs to read!\n" +
                         record(0, 0, 0, 1, 1, 1, 1, 1, -1) + PROMPT + "\n");
}

// A folder, a FIFO and a device are no files: each fails at the open, as a missing file does.
TEST_F(Tagdump, FileThatCannotBeOpenedEndsTheProgram)
{
    grey(64, 32).write(dir, "a.tif");
    mkdir((tmp / "sub").c_str(), 0755);
    // Opening a FIFO for reading normally waits for a writer, so a program that did so would show
    // up here as a timeout.
    ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0644), 0);
    for (const std::string name : {"missing.tif", "sub", "fifo", "/dev/null"}) {
        SCOPED_TRACE(name);
        // The good name after the bad one must leave no trace in the output, which shows that the
        // program ended at the first.
        auto r = run(name + "\na.tif\n");
        EXPECT_EQ(r.out, std::string(PROMPT) +
                             "Error opening file " + name + "\n"
                             "Error - Couldn't Read File\n"
                             "Error - File Shorter Than Expected\n"
                             "Error - Couldn't Read File\n"
                             "Error\n");
        EXPECT_EQ(r.status, 1);
    }
}

TEST_F(Tagdump, NotATiffFileEndsTheProgram)
{
    // Padded to the 8 bytes of a TIFF header, so the file is refused for what it holds and not for
    // being short.
    write_file(dir, "x.tif", {'G', 'I', 'F', '8', '9', 'a', 0, 0});
    auto r = run("x.tif\n");
    EXPECT_EQ(r.out, std::string(PROMPT) + "ERROR - Bad TIFF FILE!\nError\n");
    EXPECT_EQ(r.status, 1);
}

TEST_F(Tagdump, OverlongNameIsRefusedWhole)
{
    grey(3, 4).write(dir, "a.tif");
    // Longer than the 99 characters allowed. There is one refusal and then the next name is read,
    // so the tail of the long name is not taken for a name of its own.
    std::string name(150, 'n');
    auto r = run(name + "\na.tif\n");
    EXPECT_EQ(r.out, std::string(PROMPT) + "File name too long: at most 99 characters\n" + PROMPT +
                         "No more IFDs to read!\n" + record(1, 3, 4, 8, 0, 1, 1, 1, 4) + PROMPT +
                         "\n");
    EXPECT_EQ(r.status, 0);
}

TEST_F(Tagdump, EmptyInputEndsAtOnce)
{
    // No input at all and input of nothing but blanks must look the same: one prompt, which the
    // blank lines do not repeat.
    for (const char* input : {"", "   \n\n  "}) {
        auto r = run(input);
        EXPECT_EQ(r.out, std::string(PROMPT) + "\n");
        EXPECT_EQ(r.status, 0);
    }
}

}  // namespace

namespace {

// Replies no one should type: each ends the dialogue with its status and prints only the
// prompts, the refusals and the library's messages. Names reach the screen as glyphs, so
// no control byte of a reply reaches the terminal.
TEST_F(Tagdump, OddRepliesEndWithTheirStatus)
{
    grey(3, 4).write(dir, "a.tif");
    const std::string good = "No more IFDs to read!\n" + record(1, 3, 4, 8, 0, 1, 1, 1, 4);
    const std::string refused = "File name too long: at most 99 characters\n";
    // Starts with the line end that closes the line naming the file, so it is appended straight
    // after the name.
    const std::string missing =
        "\nError - Couldn't Read File\nError - File Shorter Than Expected\n"
        "Error - Couldn't Read File\nError\n";
    // out leaves off the first prompt, which the loop adds. In the row of control bytes 0x01
    // becomes a smiling face, 0x1B an arrow to the left and 0xFF a no-break space, each written in
    // UTF-8, while the printable [2J stays as it is. The rows of 99 and 100 characters stand on
    // the two sides of the limit.
    struct row {
        const char* name;
        std::string input, out;
        int status;
    } rows[] = {
        {"only spaces, no line end", "     ", "\n", 0},
        {"blank lines, tabs and carriage returns", "\t\r\n \r\n\n", "\n", 0},
        {"a name after a long run of spaces, no line end", std::string(100000, ' ') + "a.tif",
         good + PROMPT + "\n", 0},
        {"a line of 100000 characters", std::string(100000, 'n') + "\n",
         refused + PROMPT + "\n", 0},
        {"100 characters, then end of input without a line end", std::string(100, 'n'),
         refused + PROMPT + "\n", 0},
        {"99 characters are a name", std::string(99, 'n') + "\n",
         "Error opening file " + std::string(99, 'n') + missing, 1},
        {"control and high bytes", "\x01\x1b[2J\xff\n",
         "Error opening file \xE2\x98\xBA\xE2\x86\x90[2J\xC2\xA0" + missing, 1},
        {"a refused name, then a good one on the same line", std::string(300, 'x') + " a.tif\n",
         refused + PROMPT + good + PROMPT + "\n", 0},
    };
    for (const row& c : rows) {
        // Names the row in a failure message, since the rows share the same checks.
        SCOPED_TRACE(c.name);
        auto r = run(c.input);
        EXPECT_EQ(r.out, PROMPT + c.out);
        EXPECT_EQ(r.status, c.status);
    }
}

}  // namespace

namespace {

// Names given as arguments answer the prompt in turn, then standard input does: the output
// is byte for byte that of the same names typed.
TEST_F(Tagdump, ArgumentsAreTypedAnswers)
{
    grey(64, 32).write(dir, "a.tif");
    grey(7, 5).write(dir, "b.tif");
    grey(3, 4).write(dir, "-x.tif");
    const std::string long_name(150, 'n');
    // typed is the whole dialogue as it would be entered by hand: the arguments one to a line,
    // without the --, followed by input.
    struct row {
        const char* name;
        std::vector<std::string> args;
        std::string input, typed;
        int status;
    } rows[] = {
        {"two files", {"a.tif", "b.tif"}, "", "a.tif\nb.tif\n", 0},
        {"a file, then standard input", {"a.tif"}, "b.tif\n", "a.tif\nb.tif\n", 0},
        {"an overlong name, refused", {long_name, "a.tif"}, "", long_name + "\na.tif\n", 0},
        {"a missing file ends it", {"missing.tif", "a.tif"}, "b.tif\n", "missing.tif\na.tif\nb.tif\n", 1},
        {"a name after --", {"--", "-x.tif"}, "", "-x.tif\n", 0},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        auto given = run(c.input, c.args);
        // The same names through standard input alone give the output to compare with, so no
        // expected text has to be written out.
        auto typed = run(c.typed);
        EXPECT_EQ(given.out, typed.out);
        // Two outputs could also be equal by both being empty or both being wrong, so each must
        // hold a record, or the final error where status 1 is expected.
        EXPECT_NE(given.out.find(c.status == 0 ? "TF_Predictor" : "Error\n"), std::string::npos);
        EXPECT_EQ(given.status, c.status);
        EXPECT_EQ(typed.status, c.status);
    }
}

TEST_F(Tagdump, UnknownOptionsGiveTheUsageAndStatus2)
{
    // The last two begin like known options, so a comparison of the first characters alone would
    // let them through.
    for (const char* option : {"--bogus", "-x", "--help=1", "--version2"}) {
        SCOPED_TRACE(option);
        // Calls run_program directly because run would insist on an empty standard error.
        auto r = run_program(QEL_BIN_DIR "/tagdump", {.dir = dir, .args = {option}});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // A search backwards from position 0 can match at the start alone, so this asks how the
        // text begins and leaves the rest of the usage open.
        EXPECT_EQ(r.err.rfind(std::string("tagdump: unknown option ") + option + "\nUsage: tagdump [FILE...]\n", 0), 0u)
            << r.err;
    }
}

TEST_F(Tagdump, HelpListsTheArguments)
{
    // run also checks that nothing went to standard error: help that was asked for is ordinary
    // output, unlike the usage after an unknown option.
    auto r = run("", {"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Usage: tagdump [FILE...]\n", 0), 0u);
    EXPECT_NE(r.out.find("--version"), std::string::npos);
}

}  // namespace
