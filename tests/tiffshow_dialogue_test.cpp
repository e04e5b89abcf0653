// tiffshow as a headless process: odd replies at every prompt, the command line's answers,
// the ends of the dialogue with their exit status and standard-error lines, and a full disk
// under it and under tagdump.
#include "tests/support.h"
#include "kit/tiff_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <sys/stat.h>

namespace {

// Standard output starts with this prompt in each dialogue run, even when --mode supplies the
// answer, so the tables below list only what follows it. It appears a second time after a reply
// that is refused.
const std::string MODE = "\nInput VESA standard Video Mode (hex)\n(100, 101, 103, or 105): ";
const std::string NOT_MODE = "Not a video mode: give a hexadecimal number such as 101\n";
const std::string PATCH = "Welcome to the Trident Bug Patch for Video Mode 103\n";
// Asked after the reply 666, behind the PATCH line. A reply that is not a number brings one line
// of complaint and this prompt again.
const std::string HEIGHT = "Please enter Character Height in pixels (Try 16): ";

// Runs the real tiffshow program in a temporary folder and compares its output, error lines and
// exit status. GoogleTest builds a new fixture for each test, so files that one test writes are
// not seen by the next. tmp must stay declared above dir, because members are initialised in
// declaration order and dir copies tmp.path.
struct Tiffshow : ::testing::Test {
    temp_folder tmp;
    const std::string dir = tmp.path;

    // env is one extra NAME=value setting, and an empty string means none, which lets a table row
    // or a loop pass "" for the plain case. QEL_DISPLAY=none is set on each run.
    run_result run(const std::string& input, const std::string& env = "",
                   const std::vector<std::string>& args = {})
    {
        std::vector<std::string> vars{"QEL_DISPLAY=none"};
        if (!env.empty())
            vars.push_back(env);
        return run_program(QEL_BIN_DIR "/tiffshow", {.dir = dir, .input = input, .args = args, .env = vars});
    }

    // The banner as written on the text screen after Escape at the first prompt.
    std::string banner()
    {
        // Mode 101 is accepted and Escape ends the dialogue at once, so what follows the mode
        // prompt is the text of an ordinary end. Tests take it from a live run and compare other
        // runs with it, rather than keeping a copy of the whole text here.
        run_result r = run("101\n\x1b");
        EXPECT_EQ(r.out.substr(0, MODE.size()), MODE);
        EXPECT_NE(r.out.find("PERIDOT Graphics Library Extensions, Version 1.0"), std::string::npos);
        return r.out.substr(MODE.size());
    }

    void SetUp() override
    {
        // A picture the viewer accepts: 4 by 2 pixels of 8 bits, so the single strip needs 4 * 2 =
        // 8 bytes. Its offset of 8 is the first byte behind the TIFF header.
        tiff_builder b;
        b.dir().add(256, SHORT, {4}).add(257, SHORT, {2}).add(258, SHORT, {8});
        b.add(262, SHORT, {1}).add(273, LONG, {8}).add(279, LONG, {8});
        b.write(dir, "a.tif");
        // Eight bytes, the full size of a TIFF header, so the file is refused for its contents and
        // not for being too short.
        write_file(dir, "bad.tif", {'G', 'I', 'F', '8', '9', 'a', 0, 0});
        // Tag 259 with the value 5 means LZW compression. The header is good, so the refusal comes
        // from reading the directory, and the dialogue goes on instead of ending as it does for
        // bad.tif.
        tiff_builder lzw;
        lzw.dir().add(256, SHORT, {4}).add(259, SHORT, {5});
        lzw.write(dir, "lzw.tif");
    }
};

TEST_F(Tiffshow, OddRepliesEndWithTheirStatus)
{
    const std::string end = banner();
    const std::string not_tiff = "tiffshow: bad.tif: ERROR - Bad TIFF FILE!\n";
    const std::string missing = "tiffshow: missing.tif: No such file or directory\n";
    // out is what follows the first mode prompt. Status 0 is an ordinary end, 1 a file that failed
    // the header check, 2 a mode that could not be set, and 3 an ordinary end after some file was
    // not shown, which a later good picture does not undo. In the input, the line after the mode
    // is a key, then come the origin and the file name. 100000000101 is there because its low 32
    // bits are 0x101, so a parser that dropped the high digits would take it for a good mode.
    struct row {
        const char* name;
        std::string input, out, err;
        int status;
    } rows[] = {
        {"empty input", "", "\n", "", 0},
        {"only spaces and blank lines", "   \n \n  ", "\n", "", 0},
        {"a mode that is not hexadecimal", "zz\n101\n", NOT_MODE + MODE + end, "", 0},
        {"binary bytes", "\x01\xfe\xff\x1b\n101\n", NOT_MODE + MODE + end, "", 0},
        {"a line of 4096 digits, the longest line", std::string(4096, '7') + "\n101\n", NOT_MODE + MODE + end, "", 0},
        {"hexadecimal beyond 32 bits", "100000000101\n101\n", NOT_MODE + MODE + end, "", 0},
        {"a mode followed by junk", "101 x\n101\n", NOT_MODE + MODE + end, "", 0},
        {"a mode without a line end", "101", end, "", 0},
        {"end of input at the origin", "101\nk\n", end, "", 0},
        {"end of input at the file name", "101\nk\n0,0\n", end, "", 0},
        {"end of input after a picture", "101\nk\n0,0\na.tif\n", end, "", 0},
        {"Escape after a picture", "101\nk\n3,4\na.tif\n\x1b", end, "", 0},
        {"origins that are not two integers, asked again",
         "101\nk\nx\nabc\n5\n1,2,3\n,\n0,0\nbad.tif\n", "Error\n", not_tiff, 1},
        {"a missing file, asked again", "101\nk\n0,0\nmissing.tif\nbad.tif\n", "Error\n",
         missing + not_tiff, 1},
        {"a file that fails the header check", "101\nk\n0,0\nbad.tif\na.tif\n", "Error\n", not_tiff, 1},
        {"a missing file, then a picture", "101\nk\n0,0\nmissing.tif\na.tif\n\x1b", end, missing, 3},
        {"end of input at the file prompt after a missing file", "101\nk\n0,0\nmissing.tif\n", end,
         missing, 3},
        {"a refused file, then a picture", "101\nk\n0,0\nlzw.tif\nk\n0,0\na.tif\n", end,
         "tiffshow: lzw.tif: ERROR - Compressed TIFF data Not Supported ... Yet!\n", 3},
        {"a mode the card lacks",
         "999\n",
         "\nSpecified Video Mode Not Supported by this Graphics Card\n\n"
         "VIDEO MODE NOT SET!   ...  TRY ANOTHER MODE\n"
         "Error Initializing Requested Video Mode!\n"
         "  - Requested Video Mode Not Supported by this Card!\n",
         "tiffshow: mode 999: Requested Video Mode Not Supported by this Card!\n", 2},
        {"end of input at the character height", "666\n", PATCH + HEIGHT + "\n", "", 0},
        {"a character height that is not a number", "666\nabc\n16\n",
         PATCH + HEIGHT + "Not a number of pixels\n" + HEIGHT + end, "", 0},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        auto r = run(c.input);
        // End of input and Escape give the same text, so many rows share end. A header failure
        // prints "Error" in its place.
        EXPECT_EQ(r.out, MODE + c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    }
}

// The lengths of the strings the BIOS wrote, in order, from the trace.
std::vector<int> string_lengths(const std::string& trace)
{
    // A trace line counts only if it has both the words and a cx= field. CX holds the string
    // length as four hexadecimal digits, so cx=0015 gives 21.
    std::vector<int> n;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) {
        auto at = line.find(" write string ");
        auto cx = line.find("cx=");
        if (at != std::string::npos && cx != std::string::npos)
            n.push_back(std::stoi(line.substr(cx + 3, 4), nullptr, 16));
    }
    return n;
}

// Refused whole, not cut: a cut name would open the 99-character file and end the viewer.
TEST_F(Tiffshow, OverlongNameIsRefusedOnTheScreenAndAskedAgain)
{
    // The decoy bears the name that a cut to 99 characters would produce. Opening it would fail
    // the header check and give status 1, so the status 3 expected below tells the two behaviours
    // apart.
    write_file(dir, std::string(99, 'n'), {'G', 'I', 'F', '8', '9', 'a', 0, 0});
    auto r = run("101\nk\n0,0\n" + std::string(150, 'n') + "\n", "QEL_TRACE=1");
    EXPECT_EQ(r.out, MODE + banner());
    EXPECT_EQ(r.status, 3);
    // The trace shares standard error with the message, so the line is searched for instead of
    // compared with the whole. The leading line feed makes it start a line of its own, and the
    // message quotes just the first 99 characters of the name.
    EXPECT_NE(r.err.find("\ntiffshow: " + std::string(99, 'n') +
                         ": File name too long: at most 99 characters\n"),
              std::string::npos);
    // The name prompt (21 characters), the refusal behind it (43), the prompt line blanked
    // (51) and the prompt again.
    auto n = string_lengths(r.err);
    const std::vector<int> asked_again = {21, 43, 51, 21};
    // std::search wants the four lengths next to each other and in this order, so an extra string
    // written between the refusal and the new prompt would fail the test.
    EXPECT_NE(std::search(n.begin(), n.end(), asked_again.begin(), asked_again.end()), n.end());
}

}  // namespace

namespace {

// The command line answers the mode prompt and, for each file, the key, the origin and the
// name; its ends have the statuses of the typed dialogue.
TEST_F(Tiffshow, ArgumentsEndWithTheStatusOfTheirAnswers)
{
    const std::string end = banner();
    mkdir((tmp / "sub").c_str(), 0755);
    // The FIFO has no writer, and a plain blocking open for reading would wait for one without
    // end. The row that names it therefore also shows that the viewer turns it down without
    // waiting.
    ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0644), 0);
    // The byte order and the 42 are right, but four bytes are only half a header. The complaint is
    // about the length, where bad.tif gets "Bad TIFF FILE!".
    write_file(dir, "short.tif", {'I', 'I', 42, 0});
    // input is what the console still has to answer once the arguments run out. With only a mode,
    // Escape must come from there; with the last file missing, the console is asked for another
    // name. Without --mode the empty input ends the dialogue at the mode prompt, and each file
    // left over gets its own line and status 3. The same end without files has status 0. Files
    // left over do not change a status of 1 or 2.
    struct row {
        const char* name;
        std::vector<std::string> args;
        std::string input, out, err;
        int status;
    } rows[] = {
        {"every file shown", {"--mode=101", "a.tif", "a.tif"}, "", end, "", 0},
        {"a mode only", {"--mode=101"}, "\x1b", end, "", 0},
        {"a refused file among them", {"--mode=101", "a.tif", "lzw.tif", "a.tif"}, "", end,
         "tiffshow: lzw.tif: ERROR - Compressed TIFF data Not Supported ... Yet!\n", 3},
        {"a missing file, then the next at the same prompt", {"--mode=101", "missing.tif", "a.tif"}, "",
         end, "tiffshow: missing.tif: No such file or directory\n", 3},
        {"the last file missing, the console asked", {"--mode=101", "missing.tif"}, "a.tif\n\x1b", end,
         "tiffshow: missing.tif: No such file or directory\n", 3},
        {"a folder, a FIFO and a device, each followed by the next at the same prompt",
         {"--mode=101", "sub", "fifo", "/dev/null", "a.tif"}, "", end,
         "tiffshow: sub: Is a directory\ntiffshow: fifo: Is a FIFO\n"
         "tiffshow: /dev/null: Is a character device\n",
         3},
        {"a file that is not TIFF", {"--mode=101", "a.tif", "bad.tif", "a.tif"}, "", "Error\n",
         "tiffshow: bad.tif: ERROR - Bad TIFF FILE!\n"
         "tiffshow: a.tif: not shown: the dialogue ended before it\n", 1},
        {"files never reached", {"a.tif", "lzw.tif"}, "", "\n",
         "tiffshow: a.tif: not shown: the dialogue ended before it\n"
         "tiffshow: lzw.tif: not shown: the dialogue ended before it\n",
         3},
        {"a mode the card lacks, the files never reached", {"--mode=55", "a.tif", "lzw.tif"}, "",
         "\nSpecified Video Mode Not Supported by this Graphics Card\n\n"
         "VIDEO MODE NOT SET!   ...  TRY ANOTHER MODE\n"
         "Error Initializing Requested Video Mode!\n"
         "  - Requested Video Mode Not Supported by this Card!\n",
         "tiffshow: mode 55: Requested Video Mode Not Supported by this Card!\n"
         "tiffshow: a.tif: not shown: the dialogue ended before it\n"
         "tiffshow: lzw.tif: not shown: the dialogue ended before it\n",
         2},
        {"a file shorter than a header, the files after it never reached",
         {"--mode=101", "a.tif", "short.tif", "a.tif", "lzw.tif"}, "", "Error\n",
         "tiffshow: short.tif: Error - File Shorter Than Expected\n"
         "tiffshow: a.tif: not shown: the dialogue ended before it\n"
         "tiffshow: lzw.tif: not shown: the dialogue ended before it\n",
         1},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        auto r = run(c.input, "", c.args);
        EXPECT_EQ(r.out, MODE + c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    }
}

// Each refusal of the reader, and a file without a directory: the viewer's line says why
// (the screen's words, joined), even on a card whose modes write no text; tagdump prints
// the record and writes nothing on standard error.
TEST_F(Tiffshow, EachRefusalHasItsLine)
{
    // entries adds the tags that cause the refusal to a directory that already has a width and a
    // length. The counts lie one past a limit: 1025 strips against 1024, and 769 colour map values
    // against 3 * 256 = 768. The row that adds nothing is refused for its missing strip offsets.
    // In the last row the remark about the undefined tag and the refusal that follows it are
    // joined in one line.
    struct row {
        const char* name;
        std::function<void(tiff_builder&)> entries;  // behind width and length
        std::string reason;
        bool extended_shows = false;
    } rows[] = {
        {"compressed", [](tiff_builder& b) { b.add(259, SHORT, {5}); },
         "ERROR - Compressed TIFF data Not Supported ... Yet!"},
        {"16 bits", [](tiff_builder& b) { b.add(258, SHORT, {16}); },
         "ERROR - Greater Than 8 Bit Palette Pixels Not Supported ... For Now!"},
        {"8, 8, 16 bits", [](tiff_builder& b) { b.add(258, SHORT, {8, 8, 16}); },
         "ERROR - Only 8x8x8 Bit True Color Pixels Supported!"},
        {"four samples", [](tiff_builder& b) { b.add(277, SHORT, {4}); },
         "ERROR - Samples Per Pixel > 3 Not Supported ... Yet!"},
        {"photometric 5", [](tiff_builder& b) { b.add(262, SHORT, {5}); },
         "ERROR - This Photometric Interp. Not Supported ... Yet!"},
        {"planar", [](tiff_builder& b) { b.add(284, SHORT, {2}); },
         "ERROR - This Planar Configuration Not Supported ... Yet!"},
        {"predictor", [](tiff_builder& b) { b.add(317, SHORT, {2}); },
         "ERROR - This Predictor Not Supported ... Yet!"},
        {"colour map of 769", [](tiff_builder& b) { b.add(320, SHORT, std::vector<uint32_t>(769, 0)); },
         "ERROR - Max Color Map Size = 256!"},
        {"1025 strips", [](tiff_builder& b) { b.add(273, LONG, std::vector<uint32_t>(1025, 8)); },
         "Problem in TF_STRIPOFFSETS() Currently Only Support up to 1024 Strips!", true},
        {"1025 strip byte counts", [](tiff_builder& b) { b.add(279, LONG, std::vector<uint32_t>(1025, 1)); },
         "Problem in TF_STRIPBYTECOUNTS() Currently Only Support up to 1024 Strips!"},
        {"no strip offsets", [](tiff_builder&) {}, "ERROR - Image Without StripOffsets Not Supported!"},
        {"an undefined tag, then compressed",
         [](tiff_builder& b) { b.add(400, SHORT, {1}).add(259, SHORT, {5}); },
         "Undefined Field TAG! Will Try To Proceed. ERROR - Compressed TIFF data Not Supported ... Yet!"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        tiff_builder b;
        b.dir().add(256, SHORT, {4}).add(257, SHORT, {2});
        c.entries(b);
        b.write(dir, "r.tif");
        // The line says so where the extended mode shows the file whole.
        const bool shown = run("", "", {"--extended", "--mode=101", "r.tif"}).status == 0;
        // The suffix follows what the extended run just did, and the check of shown against the
        // row below keeps that honest: if the extended mode began or ceased to show a file, the
        // row would fail instead of the expected text quietly changing with it.
        const std::string line =
            "tiffshow: r.tif: " + c.reason + (shown ? " (--extended shows it)" : "") + "\n";
        EXPECT_EQ(shown, c.extended_shows);
        // The second pass uses the adapter without text, together with its own mode 2101. The line
        // on standard error must be the same on both cards.
        for (std::string env : {"", "QEL_ADAPTER=notext"}) {
            SCOPED_TRACE(env);
            auto v = run("", env, {env.empty() ? "--mode=101" : "--mode=2101", "r.tif"});
            EXPECT_EQ(v.err, line);
            EXPECT_EQ(v.status, 3);
        }
        auto t = run_program(QEL_BIN_DIR "/tagdump", {.dir = dir, .args = {"r.tif"}});
        EXPECT_EQ(t.err, "");
        EXPECT_EQ(t.status, 0);
        // The predictor field is looked for in each record, also where another tag is the one
        // refused, so tagdump must go on printing after the refusal.
        EXPECT_NE(t.out.find("TF_Predictor"), std::string::npos);
    }
    // A correct header whose directory offset is 0. It passes the header check, so the status is 3
    // and not the 1 of a bad header.
    write_file(dir, "none.tif", {'I', 'I', 42, 0, 0, 0, 0, 0});
    auto v = run("", "", {"--mode=101", "none.tif"});
    EXPECT_EQ(v.err, "tiffshow: none.tif: No image file directory\n");
    EXPECT_EQ(v.status, 3);
}

// A BigTIFF header fails the faithful check, and the line says the extended mode reads it.
TEST_F(Tiffshow, BigTiffHeaderRefusedWithTheWordOfTheExtendedMode)
{
    tiff_builder b;
    // Width, length and one strip of 4 * 2 = 8 bytes are enough for the extended mode to show the
    // file.
    b.bigtiff().dir().add(256, SHORT, {4}).add(257, SHORT, {2}).add(273, LONG, {0}).add(279, LONG, {8});
    b.write(dir, "big.tif");
    auto faithful = run("", "", {"--mode=101", "big.tif"});
    EXPECT_EQ(faithful.err, "tiffshow: big.tif: ERROR - Bad TIFF FILE! (--extended shows it)\n");
    EXPECT_EQ(faithful.status, 1);
    auto extended = run("", "", {"--extended", "--mode=101", "big.tif"});
    EXPECT_EQ(extended.err, "");
    EXPECT_EQ(extended.status, 0);
}

// Both streams into one: the header failure's line, and those of the files it left, come
// before the "Error" of the console.
TEST_F(Tiffshow, HeaderFailureLineComesBeforeError)
{
    // The shell merges the two streams, because run() returns them apart and their relative order
    // would be lost. The order holds only if the lines on standard error are written before
    // "Error" leaves the program.
    auto r = run_shell("QEL_DISPLAY=none " QEL_BIN_DIR "/tiffshow --mode=101 a.tif bad.tif a.tif 2>&1",
                       {.dir = dir});
    EXPECT_EQ(r.status, 1);
    const std::string tail = "tiffshow: bad.tif: ERROR - Bad TIFF FILE!\n"
                             "tiffshow: a.tif: not shown: the dialogue ended before it\nError\n";
    // Without this stop, a shorter output would make the unsigned subtraction below wrap round and
    // substr throw.
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

// getopt's own words for what it refuses, ours for a value it cannot judge; then the usage.
TEST_F(Tiffshow, WrongOptionsGiveTheUsageAndStatus2)
{
    // first_line leaves out the program's name. A value may stand behind '=' or in the next
    // argument, and the message shows both as --name=value. For {"--mode", "a.tif"} the file name
    // is taken as the value and refused as a mode. The numeric rows try both sides of a range,
    // such as pages 0 and 65537, and junk behind a good start, as in 2x.
    struct row {
        std::vector<std::string> args;
        std::string first_line;
    } rows[] = {
        {{"--bogus"}, "unrecognized option '--bogus'"},
        {{"-m"}, "invalid option -- 'm'"},
        {{"a.tif", "--mode"}, "option '--mode' requires an argument"},
        {{"--help=1"}, "option '--help' doesn't allow an argument"},
        {{"--extended=yes"}, "option '--extended' doesn't allow an argument"},
        {{"--mode", "a.tif"}, "malformed option --mode=a.tif"},
        {{"--mode="}, "malformed option --mode="},
        {{"--mode=zz"}, "malformed option --mode=zz"},
        {{"--mode", "10000"}, "malformed option --mode=10000"},
        {{"--mode= 101"}, "malformed option --mode= 101"},
        {{"--origin=1"}, "malformed option --origin=1"},
        {{"--origin", "1,2,3"}, "malformed option --origin=1,2,3"},
        {{"--origin=a,b"}, "malformed option --origin=a,b"},
        {{"--origin=1,"}, "malformed option --origin=1,"},
        {{"--origin=99999999999,0"}, "malformed option --origin=99999999999,0"},
        {{"--page=0"}, "malformed option --page=0"},
        {{"--page", "-1"}, "malformed option --page=-1"},
        {{"--page=65537"}, "malformed option --page=65537"},
        {{"--page=2x"}, "malformed option --page=2x"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.first_line);
        std::vector<std::string> args = c.args;
        args.push_back("a.tif");
        // With a.tif behind it, a closing --mode would take the file name as its value and give
        // the malformed message instead of the missing argument.
        if (c.args.back() == "--mode")
            args.pop_back();  // the option last, its value missing
        // The input would carry a normal dialogue to its end, so the empty output shows that the
        // options are judged before the first prompt.
        auto r = run("101\n\x1b", "", args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // rfind with position 0 can match only at the start, so this is a test for a prefix; the
        // usage may go on with more lines.
        EXPECT_EQ(r.err.rfind("tiffshow: " + c.first_line +
                                  "\nUsage: tiffshow [--mode=HEX] [--origin=X,Y] [--extended] [--page=N] [FILE...]\n",
                              0),
                  0u)
            << r.err;
    }
}

TEST_F(Tiffshow, HelpListsTheOptions)
{
    // getopt_long accepts an abbreviation that fits a single option, so --he stands for --help.
    // Help wins over the mode and the file given beside it: the output starts with the usage and
    // not with the mode prompt.
    for (const char* help : {"--help", "-h", "--he"}) {
        SCOPED_TRACE(help);
        auto r = run("", "", {"--mode=101", help, "a.tif"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind("Usage: tiffshow [--mode=HEX] [--origin=X,Y] [--extended] [--page=N] [FILE...]\n", 0), 0u);
        for (const char* option : {"--mode=HEX", "--origin=X,Y", "--extended", "--page=N", "FILE...", "-h, --help", "--version"})
            EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
}

// A line of standard input holds at most 4096 bytes: a longer one, however it goes on, ends
// either program with one line and status 2, never a read without end.
TEST_F(Tiffshow, LineLongerThan4096BytesEndsTheProgram)
{
    // One byte past the limit. The table of odd replies holds the other side, where a line of
    // exactly 4096 digits is read and merely refused as a mode.
    const std::string over(4097, 'n');
    // program is the name that starts the error line, while command is a shell line that may be a
    // pipeline, whose status is that of its last command. The rows with 5000 spaces, or spaces
    // without end, show that blanks skipped before a name count towards the limit too.
    struct row {
        const char* name;
        std::string program, command, input;
    } rows[] = {
        {"zeros at the mode prompt", "tiffshow", "tiffshow </dev/zero", ""},
        {"zeros at the origin prompt", "tiffshow", "tiffshow --mode=101 </dev/zero", ""},
        {"zeros at the file prompt", "tiffshow", "{ printf '101\\nk\\n0,0\\n'; cat /dev/zero; } | tiffshow", ""},
        {"digits without end at the mode prompt", "tiffshow", "yes 7 | tr -d '\\n' | tiffshow", ""},
        {"a long mode", "tiffshow", "tiffshow", over + "\n101\n"},
        {"a long origin", "tiffshow", "tiffshow", "101\nk\n" + over + "\n0,0\na.tif\n"},
        {"a long name, no line end", "tiffshow", "tiffshow --mode=101", "k\n0,0\n" + over},
        {"zeros at the name prompt", "tagdump", "tagdump </dev/zero", ""},
        {"a long name after a good one", "tagdump", "tagdump", "a.tif\n" + over + "\na.tif\n"},
        {"spaces before a name", "tagdump", "tagdump", std::string(5000, ' ') + "a.tif\n"},
        {"spaces without end", "tagdump", "yes ' ' | tr -d '\\n' | tagdump", ""},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        // Several inputs never end, so the time limit turns a program that keeps reading into a
        // failed row instead of a test that hangs.
        auto r = run_shell("PATH=" QEL_BIN_DIR ":$PATH; " + c.command,
                           {.dir = dir, .input = c.input, .env = {"QEL_DISPLAY=none"}, .timeout_seconds = 20});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.program + ": standard input: a line longer than 4096 bytes\n");
    }
}

// A full disk under standard output, for both programs: reported, never status 0, and no
// endless input read on.
TEST_F(Tiffshow, FullDiskIsNeverReportedAsSuccess)
{
    std::string many;
    for (int i = 0; i < 300; ++i)
        many += "a.tif\n";  // far more output than one buffer holds
    // Rows with little output may meet the error only when the buffer is flushed at the end, while
    // the 300 names meet it during the run. Both must be noticed.
    struct row {
        const char* name;
        std::string program, command, input;
    } rows[] = {
        {"a picture shown", "tiffshow", "tiffshow --mode=101 a.tif", ""},
        {"typed answers", "tiffshow", "tiffshow", "101\nk\n0,0\na.tif\n\x1b"},
        {"the end at the mode prompt", "tiffshow", "tiffshow", ""},
        {"a refused file", "tiffshow", "tiffshow --mode=101 lzw.tif", ""},
        {"a file that is not TIFF", "tiffshow", "tiffshow --mode=101 bad.tif", ""},
        {"help", "tiffshow", "tiffshow --help", ""},
        {"one name", "tagdump", "tagdump", "a.tif\n"},
        {"many names", "tagdump", "tagdump", many},
        {"a name as an argument", "tagdump", "tagdump a.tif", ""},
        {"names without end", "tagdump", "yes a.tif | tagdump", ""},
        {"a header failure", "tagdump", "tagdump", "missing.tif\n"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        // /dev/full opens normally and fails each write with "No space left on device". The
        // redirection is appended to the command, so in a pipeline it applies to the last program.
        auto r = run_shell("PATH=" QEL_BIN_DIR ":$PATH; QEL_DISPLAY=none " + c.command + " > /dev/full",
                           {.dir = dir, .input = c.input});
        // The failed output decides the status even where the dialogue alone would give another:
        // lzw.tif would end with 3 and bad.tif with 1.
        EXPECT_EQ(r.status, 2);
        std::string last = c.program + ": standard output: No space left on device\n";
        ASSERT_GE(r.err.size(), last.size()) << r.err;
        // Only the end is compared, because a refused file may put its own line on standard error
        // first.
        EXPECT_EQ(r.err.substr(r.err.size() - last.size()), last);
    }
}

}  // namespace
