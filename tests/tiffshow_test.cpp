// tiffshow as a process, headless: scripted replies in, the console and the snapshots of
// the graphics screen out.
#include "qel_all/qel_all.h"
#include "kit/layouts.h"
#include "kit/pictures.h"
#include "tests/png_read.h"
#include "tests/support.h"
#include "tests/support/golden.h"
#include "kit/tiff_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

struct show_result {
    std::string out;
    int status;
    std::vector<png_picture> shots;
};

bool same_screen(const png_picture& a, const png_picture& b)
{
    return a.width == b.width && a.height == b.height && a.pixels == b.pixels &&
           std::memcmp(a.palette, b.palette, sizeof a.palette) == 0;
}

struct TiffshowScreen : ::testing::Test {
    temp_folder tmp;
    const std::string dir = tmp.path;

    // Standard error must hold exactly the lines for the files not shown.
    show_result run(const std::string& input, const std::string& env = "", const std::string& err = "",
                    const std::vector<std::string>& args = {})
    {
        const std::string shots = dir + "/shots";
        std::filesystem::remove_all(shots);
        std::filesystem::create_directory(shots);
        std::vector<std::string> vars{"QEL_DISPLAY=none", "QEL_SNAPSHOT_DIR=shots"};
        if (!env.empty())
            vars.push_back(env);
        run_result p = run_program(QEL_BIN_DIR "/tiffshow", {.dir = dir, .input = input, .args = args, .env = vars});
        EXPECT_EQ(p.err, err);
        return {p.out, p.status, read_snapshots(shots)};
    }
};

struct rgb {
    int r, g, b;
};

rgb colour(const png_picture& p, unsigned x, unsigned y)
{
    const png_color& c = p.palette[p.at(x, y)];
    return {c.red, c.green, c.blue};
}

bool red(rgb c)
{
    return c.r > 200 && c.g < 60 && c.b < 60;
}

// The pixels a text would cover when drawn by the BIOS at a cell of this mode: 1 where a
// glyph's ink lies, 0 on its background; nothing is on the screen but the text.
std::vector<uint8_t> text_ink(uint16_t mode, uint16_t row, uint16_t col, const char* text,
                              unsigned& x0, unsigned& y0, unsigned& w, unsigned& h)
{
    reset_machine();
    screen_capture quiet;
    qel_init(mode);
    qel_write_string(row, col, 1, text);
    x0 = col * XCharSize;
    y0 = row * 16;  // the default card draws 8 x 16 cells in these modes
    w = unsigned(std::strlen(text)) * XCharSize;
    h = 16;
    std::vector<uint8_t> ink;
    for (unsigned y = y0; y < y0 + h; ++y)
        for (unsigned x = x0; x < x0 + w; ++x)
            ink.push_back(bios_vram()[y * BytesPerScanLine + x]);
    return ink;
}

// The text stands at the cell in one colour on colour 0.
void expect_text(const png_picture& shot, uint16_t mode, uint16_t row, uint16_t col, const char* text)
{
    unsigned x0, y0, w, h;
    std::vector<uint8_t> ink = text_ink(mode, row, col, text, x0, y0, w, h);
    int fg = -1, wrong = 0;
    for (unsigned y = 0; y < h; ++y) {
        for (unsigned x = 0; x < w; ++x) {
            uint8_t got = shot.at(x0 + x, y0 + y);
            if (ink[y * w + x]) {
                if (fg < 0)
                    fg = got;
                wrong += got != fg;
            } else {
                wrong += got != 0;
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "text \"" << text << "\" at " << row << "," << col;
}

const char* const BANNER_TOP = "|--------------------------------------------------------------------------|\n";

TEST_F(TiffshowScreen, FixedScreenIn640x480And1024x768)
{
    struct {
        const char* mode;
        unsigned w, h, rows;
        unsigned prompt_row, prompt_col, legend_col;
        unsigned bar_x, bar_y, bar_w, bar_h;
    } cases[] = {
        {"101", 640, 480, 30, 25, 23, 69, 80, 436, 480, 31},
        {"105", 1024, 768, 48, 40, 47, 117, 128, 698, 768, 49},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        auto r = run(std::string(c.mode) + "\n\033");
        ASSERT_EQ(r.status, 0);
        ASSERT_EQ(r.shots.size(), 1u);
        const png_picture& s = r.shots[0];
        ASSERT_EQ(s.width, c.w);
        ASSERT_EQ(s.height, c.h);
        // Two red outlines along the edges, the title box and its separator at 38 columns.
        for (unsigned y : {c.h / 2, c.h - 3}) {
            EXPECT_TRUE(red(colour(s, 0, y)) && red(colour(s, 1, y)) && !red(colour(s, 2, y)));
            EXPECT_TRUE(red(colour(s, c.w - 1, y)) && red(colour(s, c.w - 2, y)));
        }
        EXPECT_TRUE(red(colour(s, c.w / 2, 64)) && !red(colour(s, c.w / 2, 65)));
        EXPECT_TRUE(red(colour(s, 304, 30)) && red(colour(s, 305, 30)) && !red(colour(s, 306, 30)));
        // The colour bar: palette entry 15 around it, every entry in turn inside.
        EXPECT_EQ(s.at(c.bar_x - 1, c.bar_y - 1), 15);
        EXPECT_EQ(s.at(c.bar_x + c.bar_w + 1, c.bar_y + c.bar_h + 1), 15);
        EXPECT_EQ(s.at(c.bar_x, c.bar_y), 0);
        EXPECT_EQ(s.at(c.bar_x + c.bar_w, c.bar_y + c.bar_h), 255);
        EXPECT_EQ(s.at(c.bar_x + c.bar_w / 2, c.bar_y + 5), 128);
        // Legend labels in their own colours, a swatch behind each.
        const char* labels[] = {"Black =  ", "Red =    ", "Orange = ", "Yellow = ", "Green =  ",
                                "Aqua =   ", "Blue =   ", "Violet = ", "White =  "};
        // (The title box, drawn after the legend, runs through the top line of the first.)
        for (unsigned i = 1; i < 9; ++i) {
            expect_text(s, uint16_t(c.w == 640 ? 0x101 : 0x105), uint16_t(4 + i), uint16_t(c.legend_col), labels[i]);
            unsigned sx = c.legend_col * 8 + 9 * 8, sy = 64 + 16 * i;
            EXPECT_EQ(s.at(sx, sy), s.at(sx + 8, sy + 12)) << labels[i];
            EXPECT_NE(s.at(sx, sy), 0) << labels[i];
        }
        EXPECT_TRUE(red(colour(s, c.legend_col * 8 + 72 + 4, 64 + 16 + 6)));
        expect_text(s, uint16_t(c.w == 640 ? 0x101 : 0x105), uint16_t(c.prompt_row), uint16_t(c.prompt_col),
                    "Press ESC to exit, Any other key to continue ...   ");
        expect_text(s, 0x101, 1, 2, "PERIDOT GRAPHICS LIBRARY EXTENSIONS");
        // Escape: the text screen again, and the banner.
        EXPECT_NE(r.out.find(BANNER_TOP), std::string::npos);
    }
}

TEST_F(TiffshowScreen, SpectrumPaletteEntries)
{
    auto r = run("101\n\033");
    ASSERT_EQ(r.shots.size(), 1u);
    const struct {
        int entry, r, g, b;
    } entries[] = {
        {32, 0, 0, 0},   {40, 27, 0, 12},  {48, 49, 0, 24},  {60, 62, 0, 40},  {72, 49, 0, 52},
        {87, 3, 0, 61},  {88, 0, 0, 62},   {95, 0, 0, 62},   {112, 0, 0, 57},  {127, 0, 0, 44},
        {128, 0, 9, 42}, {142, 0, 30, 24}, {157, 0, 48, 1},  {158, 0, 49, 0},  {172, 0, 59, 0},
        {185, 18, 62, 0}, {202, 39, 57, 0}, {222, 56, 38, 0}, {242, 62, 0, 0},  {255, 60, 0, 0},
    };
    auto widen = [](int v) { return v << 2 | v >> 4; };
    for (const auto& e : entries) {
        const png_color& c = r.shots[0].palette[e.entry];
        EXPECT_EQ((std::vector<int>{c.red, c.green, c.blue}),
                  (std::vector<int>{widen(e.r), widen(e.g), widen(e.b)}))
            << "entry " << e.entry;
    }
}

TEST_F(TiffshowScreen, PictureAtItsOriginFramedAndDescribed)
{
    tiff_builder b;
    std::vector<uint8_t> data(100 * 50);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i % 100 + i / 100);
    uint32_t at = b.blob(data);
    b.dir().add(256, SHORT, {100}).add(257, SHORT, {50}).add(258, SHORT, {8}).add(262, SHORT, {1});
    b.add(273, LONG, {at}).add(278, SHORT, {16}).add(279, LONG, {uint32_t(data.size())});
    b.write(dir, "grey.tif");
    auto r = run("101\nx5,2\ngrey.tif\n\033");
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.shots.size(), 4u);  // the fixed screen, the origin and file prompts, the picture
    const png_picture& s = r.shots[3];
    // Typed (5, 2): the picture's top left is at (5 + 5, 2 + 4 x 16 + 4).
    const unsigned x0 = 10, y0 = 70;
    for (unsigned y = 0; y < 50; ++y)
        for (unsigned x = 0; x < 100; ++x)
            ASSERT_EQ(s.at(x0 + x, y0 + y), data[y * 100 + x]) << x << "," << y;
    auto grey = [&](unsigned x, unsigned y) { return colour(s, x, y).r; };
    // Black directly around the picture, white around the black.
    for (auto [x, y] : {std::pair{x0 - 1, y0 + 20}, {x0 + 100, y0 + 20}, {x0 + 50, y0 - 1}, {x0 + 50, y0 + 50}})
        EXPECT_EQ(grey(x, y), 0) << x << "," << y;
    for (auto [x, y] : {std::pair{x0 - 2, y0 + 20}, {x0 + 101, y0 + 20}, {x0 + 50, y0 - 2}, {x0 + 50, y0 + 51}})
        EXPECT_EQ(grey(x, y), 255) << x << "," << y;
    // The last blank of each is under the colour model column.
    expect_text(s, 0x101, 1, 39, "Width  = 100    ");
    expect_text(s, 0x101, 2, 39, "Length = 50     ");
    expect_text(s, 0x101, 1, 55, "Color Model = Bilevel or");
    expect_text(s, 0x101, 3, 55, "8 Bits Per Pixel        ");
}

TEST_F(TiffshowScreen, InformationPanelForEachColourModel)
{
    auto image = [&](const char* name, uint16_t photometric, std::vector<uint32_t> bits) {
        tiff_builder b;
        uint32_t at = b.blob(std::vector<uint8_t>(3 * 4 * 4, 7));
        b.dir().add(256, SHORT, {4}).add(257, SHORT, {4}).add(258, SHORT, bits).add(262, SHORT, {photometric});
        b.add(273, LONG, {at});
        if (bits.size() == 3)
            b.add(277, SHORT, {3});
        b.add(279, LONG, {48});
        if (photometric == 3)
            b.add(320, SHORT, std::vector<uint32_t>(48, 0x8000));
        b.write(dir, name);
    };
    image("rgb.tif", 2, {8, 8, 8});
    image("pal.tif", 3, {4});
    image("grey.tif", 0, {4});
    auto r = run("101\nx0,0\nrgb.tif\nx0,0\npal.tif\nx0,0\ngrey.tif\n\033");
    ASSERT_EQ(r.shots.size(), 10u);  // each picture at the key after it: 4th, 7th, 10th
    expect_text(r.shots[3], 0x101, 1, 55, "Color Model = True Color");
    expect_text(r.shots[3], 0x101, 2, 55, "24 Bits Per Pixel       ");
    expect_text(r.shots[3], 0x101, 3, 55, "(8 bits each R,G,B)     ");
    expect_text(r.shots[6], 0x101, 1, 55, "Color Model = Palette   ");
    expect_text(r.shots[6], 0x101, 2, 55, "4 Bits Per Pixel        ");
    expect_text(r.shots[6], 0x101, 3, 55, "                        ");
    expect_text(r.shots[9], 0x101, 2, 55, "              GrayScale ");
    expect_text(r.shots[9], 0x101, 3, 55, "4 Bits Per Pixel        ");
}

TEST_F(TiffshowScreen, PatchPathForMode103MovesTheLayout)
{
    auto r = run("666\n14\n\033");
    EXPECT_EQ(r.out.rfind("\nInput VESA standard Video Mode (hex)\n(100, 101, 103, or 105): "
                          "Welcome to the Trident Bug Patch for Video Mode 103\n"
                          "Please enter Character Height in pixels (Try 16): ", 0), 0u);
    ASSERT_EQ(r.shots.size(), 1u);
    const png_picture& s = r.shots[0];
    ASSERT_EQ(s.width, 800u);
    // The title band is 4 x 14 = 56 pixels high; the prompt row stays that of 16-pixel rows.
    EXPECT_TRUE(red(colour(s, 400, 56)) && !red(colour(s, 400, 64)));
    expect_text(s, 0x103, 31, 33, "Press ESC to exit, Any other key to continue ...   ");

    auto zero = run("666\n0\n\033");
    ASSERT_EQ(zero.shots.size(), 1u);
    EXPECT_TRUE(red(colour(zero.shots[0], 400, 64)));
}

TEST_F(TiffshowScreen, FailedModeSetupPrintsWhyAndEnds)
{
    struct {
        const char* adapter;
        const char* mode;
        const char* line;
    } cases[] = {
        {"infofail", "101", "Did You Load Correct VESA Driver (TSR) ??"},
        {"novbe", "101", "VESA BIOS Extensions (Driver) Not Loaded !!"},
        {"vbe12", "55", "Requested Video Mode Not Supported by this Card!"},
        {"vbe12", "13", "Mode Not an SVGA Mode Supported by this Card!"},
        {"notext", "101", "Text I/O Not Supported by your VESA BIOS TSR!"},
    };
    for (const auto& c : cases) {
        // The reason on the console, and on standard error too.
        auto r = run(std::string(c.mode) + "\n", std::string("QEL_ADAPTER=") + c.adapter,
                     std::string("tiffshow: mode ") + c.mode + ": " + c.line + "\n");
        std::string tail = std::string("Error Initializing Requested Video Mode!\n  - ") + c.line + "\n";
        ASSERT_GE(r.out.size(), tail.size()) << c.adapter;
        EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << c.adapter;
        EXPECT_EQ(r.status, 2) << c.adapter;
    }
}

TEST_F(TiffshowScreen, EscapeFirstEndsWithTheBanner)
{
    auto r = run("105\n\033");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.shots.size(), 1u);  // no snapshot at exit: the text screen is back
    EXPECT_EQ(r.out.rfind("\nInput VESA standard Video Mode (hex)\n(100, 101, 103, or 105): ", 0), 0u);
    EXPECT_NE(r.out.find(BANNER_TOP), std::string::npos);
    EXPECT_EQ(r.out.find("Input full Filename"), std::string::npos);
}

TEST_F(TiffshowScreen, UnopenableFileAsksAgainAndABadFileEnds)
{
    write_file(dir, "bad.tif", {'B', 'M', 0, 0, 0, 0, 0, 0});
    auto r = run("101\nx0,0\nnone.tif\nbad.tif\n", "",
                 "tiffshow: none.tif: No such file or directory\n"
                 "tiffshow: bad.tif: ERROR - Bad TIFF FILE!\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.substr(r.out.size() - 6), "Error\n");
    // The file prompt again after the open failed, then the header check's end.
    ASSERT_EQ(r.shots.size(), 5u);
    expect_text(r.shots[3], 0x101, 25, 23, "Input full Filename: ");
}

// The command line's answers give the screens of the same answers typed, snapshot for
// snapshot: one at each wait for a key or a line that an answer stands for.
TEST_F(TiffshowScreen, ArgumentsGiveTheScreensOfTheTypedDialogue)
{
    auto grey = [&](const char* name, uint32_t w, uint32_t h, uint8_t seed) {
        tiff_builder b;
        std::vector<uint8_t> data(w * h);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = uint8_t(seed + i * 7);
        uint32_t at = b.blob(data);
        b.dir().add(256, SHORT, {w}).add(257, SHORT, {h}).add(258, SHORT, {8}).add(262, SHORT, {1});
        b.add(273, LONG, {at}).add(279, LONG, {uint32_t(data.size())});
        b.write(dir, name);
    };
    grey("a.tif", 30, 20, 1);
    grey("b.tif", 12, 40, 90);
    grey("--origin=3,4", 8, 8, 40);
    const std::string missing = "tiffshow: missing.tif: No such file or directory\n";
    struct row {
        const char* name;
        std::vector<std::string> args;
        std::string input, typed, err;
        size_t shots;
    } rows[] = {
        {"two files at an origin", {"--mode=101", "--origin=3,4", "a.tif", "b.tif"}, "",
         "101\nk\n3,4\na.tif\nk\n3,4\nb.tif\n", "", 7},
        {"a missing file, the next at the same prompt", {"--mode=101", "missing.tif", "a.tif"}, "",
         "101\nk\n0,0\nmissing.tif\na.tif\n", missing, 5},
        {"a file, then the console", {"--mode=105", "a.tif"}, "k\n40,50\nb.tif\n\x1b",
         "105\nk\n0,0\na.tif\nk\n40,50\nb.tif\n\x1b", "", 7},
        {"the patch path", {"--mode=666"}, "14\nk\n0,0\na.tif\n", "666\n14\nk\n0,0\na.tif\n", "", 4},
        {"values as the next arguments", {"--mode", "101", "--origin", "3,4", "a.tif"}, "",
         "101\nk\n3,4\na.tif\n", "", 4},
        {"options after the files", {"a.tif", "--origin=3,4", "b.tif", "--mode=105"}, "",
         "105\nk\n3,4\na.tif\nk\n3,4\nb.tif\n", "", 7},
        {"a file named like an option after --", {"--mode=101", "--", "--origin=3,4"}, "",
         "101\nk\n0,0\n--origin=3,4\n", "", 4},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        show_result given = run(c.input, "", c.err, c.args);
        show_result typed = run(c.typed, "", c.err);
        EXPECT_EQ(given.out, typed.out);
        EXPECT_EQ(given.status, typed.status);
        ASSERT_EQ(typed.shots.size(), c.shots);
        ASSERT_EQ(given.shots.size(), c.shots);
        for (size_t i = 0; i < c.shots; ++i)
            EXPECT_TRUE(same_screen(given.shots[i], typed.shots[i])) << "snapshot " << i + 1;
    }
}

// A tiled file has no strips: it is refused with a message on the screen and a line on
// standard error, and nothing is drawn, neither from the header's bytes nor from the strips
// of the picture before it.
TEST_F(TiffshowScreen, TiledFileIsRefusedAndDrawsNothing)
{
    auto made = run_shell("convert -size 40x30 gradient: -type grayscale -depth 8 -compress none "
                          "-define tiff:tile-geometry=16x16 tiled.tif && "
                          "convert -size 40x30 gradient:white-black -type grayscale -depth 8 -compress none grey.tif",
                          {.dir = dir});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string line = "tiffshow: tiled.tif: Undefined Field TAG! Will Try To Proceed. "
                             "Undefined Field TAG! Will Try To Proceed. Undefined Field TAG! Will Try "
                             "To Proceed. Undefined Field TAG! Will Try To Proceed. ERROR - Image "
                             "Without StripOffsets Not Supported! (--extended shows it)\n";
    // Typed (100, 0): the picture's place is (105, 68) to (144, 97), black before.
    auto blank = [](const png_picture& shot, const png_picture& before) {
        int drawn = 0;
        for (unsigned y = 68; y < 68 + 30; ++y)
            for (unsigned x = 105; x < 105 + 40; ++x)
                drawn += shot.at(x, y) != before.at(x, y);
        return drawn == 0;
    };

    auto first = run("101\nk\n100,0\ntiled.tif\n\x1b", "", line);
    EXPECT_EQ(first.status, 3);
    ASSERT_EQ(first.shots.size(), 4u);
    EXPECT_TRUE(blank(first.shots[3], first.shots[0])) << "drawn from offsets it did not give";

    auto after = run("101\nk\n0,0\ngrey.tif\nk\n100,0\ntiled.tif\n\x1b", "", line);
    EXPECT_EQ(after.status, 3);
    ASSERT_EQ(after.shots.size(), 7u);
    EXPECT_NE(after.shots[3].at(10, 70), after.shots[0].at(10, 70)) << "the first picture is shown";
    EXPECT_TRUE(blank(after.shots[6], after.shots[0])) << "drawn from the last file's strips";
}

// A strip past the end of the file reads nothing: its row is drawn from a row buffer that
// starts as zeros, the same screen every run, nothing of the program's memory on it; the
// picture is not whole, so it is not counted as shown.
TEST_F(TiffshowScreen, RowThatCouldNotBeReadIsIndexZeroEveryRun)
{
    for (uint32_t photometric : {1, 2}) {
        SCOPED_TRACE(photometric == 1 ? "grey" : "rgb");
        tiff_builder b;
        b.dir().add(256, SHORT, {64}).add(257, SHORT, {2}).add(262, SHORT, {photometric});
        if (photometric == 2)
            b.add(258, SHORT, {8, 8, 8}).add(277, SHORT, {3});
        else
            b.add(258, SHORT, {8});
        b.add(273, LONG, {1u << 20}).add(279, LONG, {64u * 2 * (photometric == 2 ? 3 : 1)});
        b.write(dir, "past.tif");
        std::vector<png_picture> shown;
        for (int i = 0; i < 3; ++i) {
            show_result r = run("", "", "tiffshow: past.tif: Error - File Shorter Than Expected\n",
                                {"--mode=101", "past.tif"});
            EXPECT_EQ(r.status, 3);
            ASSERT_EQ(r.shots.size(), 4u);
            shown.push_back(r.shots[3]);
        }
        // Origin (0, 0): the row's place is (5, 68) to (68, 68).
        for (unsigned x = 5; x < 5 + 64; ++x)
            ASSERT_EQ(shown[0].at(x, 68), 0) << "pixel " << x;
        EXPECT_TRUE(same_screen(shown[0], shown[1]));
        EXPECT_TRUE(same_screen(shown[0], shown[2]));
    }
}

// A file cut inside its pixel data, of each colour model: the screen the viewer draws from
// what is there, the rows above the cut those of the whole file, and the picture counted as
// not shown: status 3 and the screen's message as its line.
TEST_F(TiffshowScreen, PictureCutShortIsNotCountedAsShown)
{
    write_test_pictures(dir);
    for (const cut_picture& c : write_cut_pictures(dir)) {
        SCOPED_TRACE(c.name);
        show_result whole = run("", "", "", {"--mode=101", c.whole});
        show_result cut = run("", "", "tiffshow: " + c.name + ": Error - File Shorter Than Expected\n",
                              {"--mode=101", c.name});
        EXPECT_EQ(whole.status, 0);
        EXPECT_EQ(cut.status, 3);
        ASSERT_EQ(whole.shots.size(), 4u);
        ASSERT_EQ(cut.shots.size(), 4u);
        const png_picture &w = whole.shots[3], &k = cut.shots[3];
        // Origin (0, 0): the picture's first row is screen row 68.
        for (unsigned y = 68; y < 68 + c.rows_whole; ++y)
            for (unsigned x = 0; x < w.width; ++x)
                ASSERT_EQ(k.at(x, y), w.at(x, y)) << x << "," << y;
        EXPECT_FALSE(same_screen(w, k)) << "the rows below the cut are missing";
    }
}

// --page=N shows the N-th directory of the chain, the screen that of a file holding that
// directory alone, in either mode; a chain of fewer distinct directories (one that loops back
// has no more than it holds) leaves the picture's place empty, says so on the screen and in
// the file's line, and the dialogue goes on to status 3.
TEST_F(TiffshowScreen, PageIsTheNthDirectoryOfTheChain)
{
    const picture pictures[] = {
        make_picture(30, 20, 8, 1, 1, [](uint32_t x, uint32_t y, uint32_t) { return x * 8 + y; }),
        make_picture(12, 40, 4, 1, 0, [](uint32_t x, uint32_t y, uint32_t) { return x + y; }),
        make_picture(25, 9, 8, 3, 2, [](uint32_t x, uint32_t y, uint32_t s) { return x * 9 + y * 20 + s * 80; }),
    };
    tiff_builder three, loop;
    std::vector<uint32_t> at;
    for (const picture& p : pictures)
        at.push_back(three.blob(p.data));
    for (uint32_t k = 0; k < 2; ++k)
        loop.blob(pictures[k].data);
    for (uint32_t k = 0; k < 3; ++k) {
        const picture& p = pictures[k];
        for (tiff_builder* b : {&three, &loop}) {
            if (b == &loop && k == 2)
                continue;
            b->dir().add(256, SHORT, {p.width}).add(257, SHORT, {p.height});
            b->add(258, SHORT, std::vector<uint32_t>(p.samples, p.bits)).add(262, SHORT, {p.photometric});
            b->add(273, LONG, {at[k]}).add(277, SHORT, {p.samples}).add(279, LONG, {uint32_t(p.data.size())});
        }
        picture_file(p).write(dir, "alone" + std::to_string(k + 1) + ".tif");
    }
    loop.link_to_dir(0);
    three.write(dir, "three.tif");
    loop.write(dir, "loop.tif");

    show_result nothing = run("", "", "", {"--mode=101"});
    ASSERT_EQ(nothing.shots.size(), 1u);
    struct row {
        const char* name;
        std::vector<std::string> args;
        const char* alone;  // the file whose screen it is; nullptr: the picture's place stays empty
        std::string err;
    } rows[] = {
        {"the second", {"--page=2", "three.tif"}, "alone2.tif", ""},
        {"the third", {"--page", "3", "three.tif"}, "alone3.tif", ""},
        {"the second, extended", {"--extended", "--page=2", "three.tif"}, "alone2.tif", ""},
        {"the second of a chain that loops back", {"--page=2", "loop.tif"}, "alone2.tif", ""},
        {"past the end of the chain", {"--page=4", "three.tif"}, nullptr,
         "tiffshow: three.tif: No page 4: the file has 3 image file directories\n"},
        {"past a chain that loops back", {"--page=3", "loop.tif"}, nullptr,
         "tiffshow: loop.tif: No page 3: the file has 2 image file directories\n"},
        {"a file of one directory", {"--page=2", "alone1.tif"}, nullptr,
         "tiffshow: alone1.tif: No page 2: the file has 1 image file directory\n"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"--mode=101"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        show_result r = run("", "", c.err, args);
        ASSERT_EQ(r.shots.size(), 4u);
        if (c.alone) {
            EXPECT_EQ(r.status, 0);
            show_result alone = run("", "", "", {"--mode=101", c.alone});
            ASSERT_EQ(alone.shots.size(), 4u);
            EXPECT_TRUE(same_screen(r.shots[3], alone.shots[3]));
            continue;
        }
        EXPECT_EQ(r.status, 3);
        // The picture's place, from (5, 68), as before any picture; the message beside it.
        for (unsigned y = 68; y < 68 + 40; ++y)
            for (unsigned x = 5; x < 5 + 30; ++x)
                ASSERT_EQ(r.shots[3].at(x, y), nothing.shots[0].at(x, y)) << x << "," << y;
        EXPECT_FALSE(same_screen(r.shots[3], nothing.shots[0])) << "no message on the screen";
    }
}

// The scenes that matter, each a whole screen against its golden.
TEST_F(TiffshowScreen, GoldenScreens)
{
    write_test_pictures(dir);
    // Two the faithful reader refuses: the extended mode's furniture says what they hold.
    layout_file({.width = 60, .length = 40, .bits = 16, .spp = 3, .photometric = 2}).write(dir, "rgb16.tif");
    layout_file({.width = 60, .length = 40, .spp = 4, .photometric = 5}).write(dir, "cmyk.tif");
    ASSERT_EQ(run_program("/usr/bin/tiffcp", {.dir = dir, .args = {"-c", "lzw", "rgb.tif", "packed.tif"}}).status, 0);
    const struct {
        const char* name;
        const char* input;
        size_t shot;  // which snapshot of the run
        const char* err = "";
        std::vector<std::string> args = {};
    } scenes[] = {
        {"fixed_101", "101\n\033", 0},
        {"fixed_105", "105\n\033", 0},
        {"patch_103", "666\n14\n\033", 0},
        {"picture_bilevel", "101\nx7,3\nbilevel.tif\n\033", 3},
        {"picture_grey", "101\nx0,0\ngrey.tif\n\033", 3},
        {"picture_palette", "101\nx20,10\npalette.tif\n\033", 3},
        {"picture_rgb", "101\nx0,0\nrgb.tif\n\033", 3},
        {"refused_compressed", "101\nx0,0\nlzw.tif\n\033", 3,
         "tiffshow: lzw.tif: ERROR - Compressed TIFF data Not Supported ... Yet! (--extended shows it)\n"},
        {"extended_lzw", "101\nx0,0\npacked.tif\n\033", 3, "", {"--extended"}},
        {"extended_rgb16", "101\nx30,20\nrgb16.tif\n\033", 3, "", {"--extended"}},
        {"extended_cmyk", "101\nx30,20\ncmyk.tif\n\033", 3, "", {"--extended"}},
    };
    for (const auto& c : scenes) {
        SCOPED_TRACE(c.name);
        auto r = run(c.input, "", c.err, c.args);
        ASSERT_GT(r.shots.size(), c.shot);
        expect_golden(c.name, r.shots[c.shot]);
    }
}

// What the text screen holds after Escape at the first key: the prompt and the banner.
TEST_F(TiffshowScreen, GoldenTextScreenAfterEscape)
{
    auto r = run("101\n\033");
    ASSERT_EQ(r.status, 0);
    expect_golden_text("escape_text", r.out);
}

}  // namespace
