// tagdump as a process: piped names in, the exact dialogue out, and its exit status.
#include "tests/support.h"
#include "kit/tiff_builder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Each test writes small TIFF files into a folder of its own, starts tagdump there and compares
// everything it printed, prompts included. A dialogue that runs to the end of input prints one
// prompt for each answer, then a last prompt and a line end; one that ends on an error has no
// further prompt. The helper that starts the program also compares standard error, expected to be
// empty unless the test says otherwise, so a stray message fails the test. The expected dump is
// built in one function, which is the place to change when the layout changes.
struct Tagdump : ::testing::Test {
    temp_folder tmp;
    // Declared after tmp because members are initialised in order and this one copies its path.
    const std::string dir = tmp.path;

    run_result run(const std::string& input, const std::vector<std::string>& args = {},
                   const std::string& err = "")
    {
        run_result r = run_program(QEL_BIN_DIR "/tagdump", {.dir = dir, .input = input, .args = args});
        EXPECT_EQ(r.err, err);
        return r;
    }
};

// The prompt opens with its own line end and leaves the line open; piped input is not echoed, so
// the program's next output follows the space directly.
const char* const PROMPT = "\nInput full Filename: ";

// The expected dump, with the fields no test varies written out as constants. The three bits
// values show what the file gave over the defaults: one BitsPerSample value of 8 prints as 8, 0,
// 1, and a file without the tag prints 1, 1, 1. A rows value of -1 stands for a strip height that
// was neither read nor worked out.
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

// A directory for 8-bit grey without Compression (259) or RowsPerStrip (278), so the dump has to
// supply both: compression 1, and one strip as high as the image, 32 rows for grey(64, 32).
tiff_builder grey(uint32_t width, uint32_t length)
{
    tiff_builder b;
    // Tags go in ascending order, as TIFF requires. The text of tag 305 is 5 bytes with its zero,
    // one more than fits in a directory entry, so its value lies elsewhere in the file.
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
    EXPECT_EQ(r.out, std::string(PROMPT) + "No more IFDs to read!\n" +
                         record(1, 64, 32, 8, 0, 1, 1, 1, 32) + PROMPT + "\n");
    EXPECT_EQ(r.status, 0);
}

TEST_F(Tagdump, TwoFilesInAPipeWithoutAFinalNewline)
{
    grey(64, 32).write(dir, "a.tif");
    grey(7, 5).write(dir, "b.tif");
    // Names are split at spaces and tabs as well as line ends, leading blanks are skipped, and the
    // last name counts although the input ends right after it.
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
    // The width 99 would show in the output if the second directory were printed. The chain is
    // still counted to its end, hence 2 in the record, and the message about no more IFDs is
    // absent because another one follows.
    b.dir().add(256, SHORT, {99});
    b.write(dir, "two.tif");
    auto r = run("two.tif\n");
    EXPECT_EQ(r.out, std::string(PROMPT) + record(2, 10, 20, 8, 0, 1, 1, 1, 20) + PROMPT + "\n");
}

// --page=N dumps the N-th directory of the chain, in either mode; a chain of fewer distinct
// directories (one that loops back has no more than it holds) gets a message for that file,
// the dialogue goes on, and the end says so with status 3.
TEST_F(Tagdump, PageIsTheNthDirectoryOfTheChain)
{
    // Each directory has a size of its own, 10 x 20, 7 x 5 and 3 x 4, so the record tells which
    // page was dumped.
    tiff_builder three = grey(10, 20);
    three.dir().add(256, SHORT, {7}).add(257, SHORT, {5}).add(258, SHORT, {8}).add(262, SHORT, {1}).add(273, LONG, {8});
    three.dir().add(256, SHORT, {3}).add(257, SHORT, {4}).add(258, SHORT, {8}).add(262, SHORT, {1}).add(273, LONG, {8});
    three.write(dir, "three.tif");
    tiff_builder loop = grey(10, 20);
    loop.dir().add(256, SHORT, {7}).add(257, SHORT, {5}).add(258, SHORT, {8}).add(262, SHORT, {1}).add(273, LONG, {8});
    // The second directory's link leads back to the first, so a walk that did not remember where
    // it had been would not end; the count expected is 2.
    loop.link_to_dir(0);
    loop.write(dir, "loop.tif");
    grey(64, 32).write(dir, "a.tif");
    // Expected just where the dumped directory has no link onward: page 3 of three.tif has it,
    // page 2 of loop.tif does not, since that one links back.
    const std::string last = "No more IFDs to read!\n";
    // out is what comes between the first prompt and the last, so a row with two files carries the
    // prompt between them itself. A missing page is reported twice: plainly in the dialogue, and
    // on standard error with the program and file name in front.
    struct row {
        const char* name;
        std::vector<std::string> args;
        std::string out, err;
        int status;
    } rows[] = {
        {"the first, as without the option", {"--page=1", "three.tif"}, record(3, 10, 20, 8, 0, 1, 1, 1, 20), "", 0},
        {"the second", {"--page=2", "three.tif"}, record(3, 7, 5, 8, 0, 1, 1, 1, 5), "", 0},
        {"the last", {"--page", "3", "three.tif"}, last + record(3, 3, 4, 8, 0, 1, 1, 1, 4), "", 0},
        {"the second, extended", {"--extended", "--page=2", "three.tif"}, record(3, 7, 5, 8, 0, 1, 1, 1, 5), "", 0},
        {"past the end of the chain, then the next file", {"--page=4", "three.tif", "loop.tif"},
         "No page 4: the file has 3 image file directories\n" + std::string(PROMPT) + "No page 4: the file has 2 image file directories\n",
         "tagdump: three.tif: No page 4: the file has 3 image file directories\n"
         "tagdump: loop.tif: No page 4: the file has 2 image file directories\n",
         3},
        {"the second of a chain that loops back", {"--page=2", "loop.tif"}, record(2, 7, 5, 8, 0, 1, 1, 1, 5), "", 0},
        {"past a chain that loops back", {"--page=3", "loop.tif"},
         "No page 3: the file has 2 image file directories\n",
         "tagdump: loop.tif: No page 3: the file has 2 image file directories\n", 3},
        {"a file of one directory, then one that has the page", {"--page=2", "a.tif", "three.tif"},
         "No page 2: the file has 1 image file directory\n" + std::string(PROMPT) + record(3, 7, 5, 8, 0, 1, 1, 1, 5),
         "tagdump: a.tif: No page 2: the file has 1 image file directory\n", 3},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        auto r = run("", c.args, c.err);
        EXPECT_EQ(r.out, PROMPT + c.out + PROMPT + "\n");
        EXPECT_EQ(r.status, c.status);
    }
}

TEST_F(Tagdump, RefusedDirectoryPrintsWhatWasDecoded)
{
    tiff_builder b;
    // Decoding stops at tag 259, whose value 5 is LZW. The width 10 before it is kept, while
    // photometric 2 after it is not reached and prints as the default 1; the length stays 0 and
    // the rows -1.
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
    // A complete big-endian header whose offset to the first directory is 0, so the file is valid
    // TIFF with an empty chain.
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
    // Checked because without the FIFO this name would merely repeat the missing file. Opening a
    // FIFO to read normally waits for a writer, so a plain open would hang here.
    ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0644), 0);
    for (const std::string name : {"missing.tif", "sub", "fifo", "/dev/null"}) {
        SCOPED_TRACE(name);
        auto r = run(name + "\na.tif\n");
        // No second prompt is expected: the program ends at the first failure and a.tif, though
        // present, is not asked for.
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
    // Eight bytes are as many as a TIFF header has, so the refusal comes from what they say and
    // not from a short file.
    write_file(dir, "x.tif", {'G', 'I', 'F', '8', '9', 'a', 0, 0});
    auto r = run("x.tif\n");
    EXPECT_EQ(r.out, std::string(PROMPT) + "ERROR - Bad TIFF FILE!\nError\n");
    EXPECT_EQ(r.status, 1);
}

TEST_F(Tagdump, OverlongNameIsRefusedWhole)
{
    grey(3, 4).write(dir, "a.tif");
    // 150 characters are 51 over the limit. Were the name cut at 99, the rest would be taken for a
    // second name and bring another message before a.tif.
    std::string name(150, 'n');
    auto r = run(name + "\na.tif\n");
    EXPECT_EQ(r.out, std::string(PROMPT) + "File name too long: at most 99 characters\n" + PROMPT +
                         "No more IFDs to read!\n" + record(1, 3, 4, 8, 0, 1, 1, 1, 4) + PROMPT +
                         "\n");
    EXPECT_EQ(r.status, 0);
}

TEST_F(Tagdump, EmptyInputEndsAtOnce)
{
    // Blank lines are skipped without a new prompt, so both inputs give the same single one.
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
    // Starts right after the file name, so that each row can put its own name in front.
    const std::string missing =
        "\nError - Couldn't Read File\nError - File Shorter Than Expected\n"
        "Error - Couldn't Read File\nError\n";
    // out leaves off the first prompt, which the loop adds. The rows sit on the limits: 4091
    // spaces and the 5 characters of a.tif make a line of 4096, and a name of 99 characters is
    // tried and not found while one of 100 is refused. In the row of control bytes, 01, 1B and FF
    // come out as U+263A, U+2190 and U+00A0 in UTF-8, so the escape sequence is shown as text and
    // not obeyed.
    struct row {
        const char* name;
        std::string input, out;
        int status;
    } rows[] = {
        {"only spaces, no line end", "     ", "\n", 0},
        {"blank lines, tabs and carriage returns", "\t\r\n \r\n\n", "\n", 0},
        {"a name after a long run of spaces, no line end", std::string(4091, ' ') + "a.tif",
         good + PROMPT + "\n", 0},
        {"a line of 4096 characters, the longest line", std::string(4096, 'n') + "\n",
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
    // typed holds the arguments and the input as one run of lines, the same answers in the same
    // order.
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
        auto typed = run(c.typed);
        EXPECT_EQ(given.out, typed.out);
        // Equal outputs could both be wrong, so this also asks for a dump where the run succeeds
        // and the error where it fails.
        EXPECT_NE(given.out.find(c.status == 0 ? "TF_Predictor" : "Error\n"), std::string::npos);
        EXPECT_EQ(given.status, c.status);
        EXPECT_EQ(typed.status, c.status);
    }
}

// getopt's own words for what it refuses, ours for a page it cannot take; then the usage.
TEST_F(Tagdump, UnknownOptionsGiveTheUsageAndStatus2)
{
    // A page is a plain decimal number from 1: 0, a sign and a value too large for 64 bits are all
    // refused. In the row with --page and a.tif apart, the file name is taken as the option's
    // value, and the message shows it joined with an equals sign.
    struct row {
        std::vector<std::string> args;
        std::string first_line;
    } rows[] = {
        {{"--bogus"}, "unrecognized option '--bogus'"},
        {{"-x"}, "invalid option -- 'x'"},
        {{"--help=1"}, "option '--help' doesn't allow an argument"},
        {{"--version2"}, "unrecognized option '--version2'"},
        {{"a.tif", "--page"}, "option '--page' requires an argument"},
        {{"--page=0"}, "malformed option --page=0"},
        {{"--page", "a.tif"}, "malformed option --page=a.tif"},
        {{"--page=+2"}, "malformed option --page=+2"},
        {{"--page=99999999999999999999"}, "malformed option --page=99999999999999999999"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.first_line);
        // Started directly because run compares standard error whole, and here just its beginning
        // is fixed.
        auto r = run_program(QEL_BIN_DIR "/tagdump", {.dir = dir, .args = c.args});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // rfind from position 0 can match at the start alone, so this asks whether the text begins
        // with these two lines.
        EXPECT_EQ(r.err.rfind("tagdump: " + c.first_line + "\nUsage: tagdump [--extended] [--page=N] [FILE...]\n", 0), 0u)
            << r.err;
    }
}

TEST_F(Tagdump, HelpListsTheArguments)
{
    for (const char* help : {"--help", "-h"}) {
        SCOPED_TRACE(help);
        // No a.tif exists in this folder: the help is printed and the program ends with 0 before
        // any name is opened, even one given ahead of the option.
        auto r = run("", {"a.tif", help});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind("Usage: tagdump [--extended] [--page=N] [FILE...]\n", 0), 0u);
        for (const char* option : {"--extended", "--page=N", "-h, --help", "--version"})
            EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
}

}  // namespace
