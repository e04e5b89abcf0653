// Damaged and hostile files through both programs as processes: each ends, with the
// library's message where one is due, no sanitizer report and no hang. A fuzz finding,
// once mended, becomes a row here.
#include "tests/support.h"
#include "kit/tiff_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace {

// Tagdump prints this before each name it reads, which lets the truncation test cut one long
// output into a piece per file.
const std::string PROMPT = "\nInput full Filename: ";
const std::string SHORT_FILE = "Error - File Shorter Than Expected\n";
const std::string NO_SEEK = "Error - Couldn't Seek in File\n";  // offsets of 2^31 and up
const std::string NO_STRIPS = "ERROR - Image Without StripOffsets Not Supported!";
const std::string MANY_STRIPS = "Currently Only Support up to 1024 Strips!";

// A 4 x 2 greyscale picture with its strip before the directory and a RATIONAL behind it.
tiff_builder picture(uint32_t strip_at = 0, uint32_t count = 8)
{
    tiff_builder b;
    uint32_t at = b.blob({1, 2, 3, 4, 5, 6, 7, 8});
    b.dir().add(256, SHORT, {4}).add(257, SHORT, {2}).add(258, SHORT, {8}).add(262, SHORT, {1});
    // A strip_at of 0 stands for the strip's real offset. The default count of 8 is the true size,
    // 4 x 2 pixels of one byte.
    b.add(273, LONG, {strip_at ? strip_at : at}).add(279, LONG, {count});
    b.add(282, RATIONAL, {72, 1});
    return b;
}

// The map entry is written raw, with no map data behind it, so its count and offset can claim
// anything. The 2 x 2 picture itself is sound, which leaves the map as the one thing that can go
// wrong.
tiff_builder palette(uint32_t map_at, uint32_t map_count)
{
    tiff_builder b;
    uint32_t at = b.blob({0, 1, 2, 3});
    b.dir().add(256, SHORT, {2}).add(257, SHORT, {2}).add(258, SHORT, {8}).add(262, SHORT, {3});
    b.add(273, LONG, {at}).add(279, LONG, {4}).raw(320, SHORT, map_count, map_at);
    return b;
}

std::vector<uint8_t> bytes(const tiff_builder& b)
{
    return b.build();
}

struct hostile {
    const char* name;
    std::vector<uint8_t> file;
    std::string tagdump_message;  // in tagdump's output; "" when none is due
    std::string screen_message;   // written on the viewer's screen; "" when none is due
    std::string refusal;          // the last message of the viewer's line; "" when shown whole
};

std::vector<hostile> hostile_files()
{
    std::vector<hostile> out;
    {
        tiff_builder b;
        b.dir().add(256, SHORT, {4}).add(257, SHORT, {2}).entry_count(65535);
        out.push_back({"a count of 65535, the file ending after two entries", bytes(b), SHORT_FILE,
                       SHORT_FILE, "Error - File Shorter Than Expected"});
    }
    {
        tiff_builder b;
        b.dir();
        for (int i = 0; i < 65535; ++i)
            b.add(305, ASCII, {0});
        out.push_back({"65535 entries, every one there", bytes(b), "", "", NO_STRIPS});
    }
    {
        tiff_builder b;
        b.dir().add(256, SHORT, {4}).raw(273, LONG, 0xFFFFFFFF, 8);
        out.push_back({"strip offsets counted near 2^32", bytes(b),
                       "Problem in TF_STRIPOFFSETS()\nCurrently Only Support up to 1024 Strips!\n",
                       "Currently Only Support up to 1024 Strips!\n", MANY_STRIPS});
    }
    {
        tiff_builder b;
        b.dir().add(256, SHORT, {4}).raw(279, LONG, 0x40000001, 8);  // 4 bytes, wrapped
        out.push_back({"strip byte counts whose size wraps to 4", bytes(b), "", "", NO_STRIPS});
    }
    {
        tiff_builder b;
        b.dir().add(256, SHORT, {4}).raw(279, SHORT, 0xFFFFFFFE, 8);
        out.push_back({"strip byte counts counted near 2^32", bytes(b),
                       "Problem in TF_STRIPBYTECOUNTS()\nCurrently Only Support up to 1024 Strips!\n",
                       "Currently Only Support up to 1024 Strips!\n", MANY_STRIPS});
    }
    {
        tiff_builder b;
        b.dir().raw(258, SHORT, 0x80000002, 0xFFFFFFF0);
        out.push_back({"bits per sample whose size wraps to 4", bytes(b), "", "",
                       "ERROR - Greater Than 8 Bit Palette Pixels Not Supported ... For Now!"});
    }
    {
        tiff_builder b;
        b.dir().raw(258, SHORT, 3, 0xFFFFFFF0).raw(282, RATIONAL, 1, 0xFFFFFFF8);
        out.push_back({"bits per sample and a resolution at offsets near 2^32", bytes(b),
                       NO_SEEK, NO_SEEK, "ERROR - Only 8x8x8 Bit True Color Pixels Supported!"});
    }
    out.push_back({"a colour map counted near 2^32", bytes(palette(8, 0xFFFFFFFF)),
                   "ERROR - Max Color Map Size = 256!\n", "ERROR - Max Color Map Size = 256!\n",
                   "ERROR - Max Color Map Size = 256!"});
    out.push_back({"a colour map past the end of the file", bytes(palette(5000, 768)), "",
                   SHORT_FILE, ""});
    out.push_back({"a colour map at an offset near 2^32", bytes(palette(0xFFFFFF00, 768)), "",
                   NO_SEEK, ""});
    // Drawn as far as the strip can be read: not shown whole.
    out.push_back({"a strip past the end of the file", bytes(picture(5000)), "", SHORT_FILE,
                   "Error - File Shorter Than Expected"});
    out.push_back({"a strip at an offset near 2^32", bytes(picture(0xFFFFFFF8)), "", NO_SEEK,
                   "Error - Couldn't Seek in File"});
    out.push_back({"a strip counted near 2^32 bytes", bytes(picture(0, 0xFFFFFFFF)), "", SHORT_FILE,
                   "Error - File Shorter Than Expected"});
    {
        tiff_builder b;
        b.first_offset(0xFFFFFFF0);
        out.push_back({"a first directory near 2^32", bytes(b), NO_SEEK, NO_SEEK,
                       "Error - Couldn't Seek in File"});
    }
    {
        tiff_builder b = picture();
        b.link_to_dir(0);
        out.push_back({"a directory that links to itself", bytes(b), "", "", ""});
    }
    {
        tiff_builder b = picture();
        b.dir().add(256, SHORT, {9}).link_to_dir(0);
        out.push_back({"two directories that link to each other", bytes(b), "", "", ""});
    }
    {
        tiff_builder b = picture();
        b.link(b.dir_offset(0) + 2);  // its own first entry, read as a directory
        out.push_back({"a link into the directory's own entries", bytes(b), "", "", ""});
    }
    for (uint32_t at : {1u, 2u, 4u}) {
        tiff_builder b = picture();
        b.link(at);
        out.push_back({"a link into the header", bytes(b), "", "", ""});
        tiff_builder h;
        h.first_offset(at);
        out.push_back({"a first directory inside the header", bytes(h), "", "",
                       "Error - File Shorter Than Expected"});
    }
    {
        tiff_builder b;
        uint32_t at = b.blob(std::vector<uint8_t>(20000, 7));
        b.dir().add(256, LONG, {65535}).add(257, SHORT, {3}).add(258, SHORT, {8});
        b.add(273, LONG, {at}).add(278, SHORT, {0}).add(279, LONG, {20000});
        out.push_back({"rows wider than the row buffer, no rows per strip", bytes(b), "", "", ""});
    }
    {
        tiff_builder b;
        b.dir();
        for (int i = 0; i < 40; ++i)
            b.add(uint16_t(400 + i), SHORT, {1});
        out.push_back({"undefined tags down the screen", bytes(b), "Will Try To Proceed.\n",
                       "Will Try To Proceed.\n", NO_STRIPS});
    }
    return out;
}

struct Hostile : ::testing::Test {
    // Must stay ahead of dir, which is initialised from it; members are built in the order of
    // declaration.
    temp_folder tmp;
    const std::string dir = tmp.path;

    run_result tagdump(const std::string& input)
    {
        return run_program(QEL_BIN_DIR "/tagdump", {.dir = dir, .input = input});
    }
    // In mode 101h, one pass of the loop for each name; the end of input then ends it.
    run_result tiffshow(const std::vector<std::string>& names, const std::vector<std::string>& options = {})
    {
        std::string input = "101\n";
        for (const auto& n : names)
            input += "k\n0,0\n" + n + "\n";
        return run_program(QEL_BIN_DIR "/tiffshow", {.dir = dir, .input = input, .args = options,
                                                     .env = {"QEL_DISPLAY=none", "QEL_TRACE=1"}});
    }
};

// Standard error without the trace: what a sanitizer or a stray message wrote.
std::string untraced(const std::string& err)
{
    std::istringstream in(err);
    std::string rest;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("int10 ", 0) != 0)
            rest += line + "\n";
    return rest;
}

// Whether the viewer's screen got text of that length (the line end there is "\n\r").
bool on_screen(const std::string& trace, const std::string& message)
{
    char cx[16];
    // The trace gives the length of a string in CX, not its text. The extra 1 is the "\r" of the
    // single line end: SHORT_FILE has 35 characters, so the screen gets 36 and the search is for
    // "cx=0024".
    std::snprintf(cx, sizeof cx, "cx=%04zX", message.size() + 1);
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);)
        if (line.find(" write string ") != std::string::npos && line.find(cx) != std::string::npos)
            return true;
    return false;
}

TEST_F(Hostile, EveryFileEndsWithItsMessage)
{
    for (const hostile& h : hostile_files()) {
        SCOPED_TRACE(h.name);
        write_file(dir, "h.tif", h.file);
        auto t = tagdump("h.tif\n");
        EXPECT_EQ(t.err, "");
        EXPECT_EQ(t.status, 0);
        EXPECT_NE(t.out.find("TF_Predictor                 = "), std::string::npos);
        if (!h.tagdump_message.empty()) {
            EXPECT_NE(t.out.find(h.tagdump_message), std::string::npos) << t.out.substr(0, 2000);
        }
        auto v = tiffshow({"h.tif"});
        if (h.refusal.empty()) {
            EXPECT_EQ(untraced(v.err), "");
            EXPECT_EQ(v.status, 0);
        } else {
            // One line: the name, then what the screen was told, joined.
            std::string line = untraced(v.err);
            EXPECT_EQ(line.rfind("tiffshow: h.tif: ", 0), 0u) << line;
            EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
            // A refusal may end with a word of the extended mode: true where it is said.
            static const std::string shows = " (--extended shows it)\n";
            const bool said = line.size() >= shows.size() && line.ends_with(shows);
            if (said) {
                line.replace(line.size() - shows.size(), shows.size(), "\n");
                EXPECT_EQ(tiffshow({"h.tif"}, {"--extended"}).status, 0);
            }
            EXPECT_GE(line.size(), h.refusal.size() + 1);
            EXPECT_EQ(line.substr(line.size() - h.refusal.size() - 1), h.refusal + "\n");
            EXPECT_EQ(v.status, 3);
        }
        EXPECT_NE(v.out.find("PERIDOT Graphics Library Extensions, Version 1.0"), std::string::npos);
        if (!h.screen_message.empty()) {
            EXPECT_TRUE(on_screen(v.err, h.screen_message)) << h.screen_message;
        }
    }
}

TEST_F(Hostile, TruncatedAtEveryByteOfHeaderAndDirectory)
{
    // The RATIONAL behind the directory makes even the last cuts matter: losing one byte of it is
    // a failed read too.
    const std::vector<uint8_t> whole = picture().build();
    std::vector<std::string> names;
    std::string input;
    for (size_t n = 0; n < whole.size(); ++n) {
        std::string name = "cut" + std::to_string(n) + ".tif";
        write_file(dir, name, std::vector<uint8_t>(whole.begin(), whole.begin() + long(n)));
        // Up to 7 bytes the header itself is incomplete. That ends either program with status 1,
        // so these files need a run each and cannot join the shared dialogue below.
        if (n < 8) {
            SCOPED_TRACE(name);
            auto t = tagdump(name + "\n");
            EXPECT_EQ(t.out, PROMPT + SHORT_FILE + SHORT_FILE + "Error\n");
            EXPECT_EQ(t.status, 1);
            auto v = tiffshow({name});
            EXPECT_EQ(v.status, 1);
            // The screen has the message twice, from the read and from the header check; the
            // line once.
            EXPECT_EQ(untraced(v.err), "tiffshow: " + name + ": Error - File Shorter Than Expected\n");
            EXPECT_TRUE(on_screen(v.err, SHORT_FILE));
            continue;
        }
        names.push_back(name);
        input += name + "\n";
    }
    // Past the header every cut file is a record and a message, and the dialogue goes on.
    auto t = tagdump(input);
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(t.err, "");
    std::vector<std::string> cycles;
    for (size_t at = t.out.find(PROMPT); at != std::string::npos;) {
        size_t next = t.out.find(PROMPT, at + 1);
        // At the last prompt next is npos, which is passed on as the length so that substr takes
        // the rest.
        cycles.push_back(t.out.substr(at, next == std::string::npos ? next : next - at));
        at = next;
    }
    // One piece more than names: after the last file the program prompts again and then meets the
    // end of the input.
    ASSERT_EQ(cycles.size(), names.size() + 1);
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_NE(cycles[i].find(SHORT_FILE), std::string::npos);
        EXPECT_NE(cycles[i].find("TF_Predictor"), std::string::npos);
    }
    // A directory cut short is refused, each with its line; nothing else on standard error.
    auto v = tiffshow(names);
    EXPECT_EQ(v.status, 3);
    std::istringstream lines(untraced(v.err));
    int refused = 0;
    for (std::string line; std::getline(lines, line); ++refused)
        EXPECT_EQ(line.rfind("tiffshow: cut", 0), 0u) << line;
    // With no lines at all the loop above would pass without checking anything.
    EXPECT_GT(refused, 0);
}

}  // namespace
