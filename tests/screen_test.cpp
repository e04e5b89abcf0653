// BIOS text on the graphics screen and snapshots of it: glyphs from the PC ROM fonts in
// their cells and colours, and the PNG that shows video memory through the DAC.
#include "bios/adapter.h"
#include "host/snapshot.h"
#include "qel_all/qel_all.h"
#include "tests/png_read.h"
#include "tests/support.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Each test starts from a reset adapter and cleared library globals, so no mode, cursor or text
// colour carries over from the test before.
struct Screen : ::testing::Test {
    void SetUp() override { reset_machine(); }
};

// Reads video memory from its first byte, whatever the display start is. The pitch must be the
// line length of the mode that was set, since nothing here looks it up.
uint8_t pixel(unsigned x, unsigned y, unsigned pitch = 640)
{
    return bios_vram()[y * pitch + x];
}

// One cell as rows of '#' (colour) and '.' (0); any other index shows as '?'.
std::string cell(unsigned x0, unsigned y0, unsigned w, unsigned h, uint8_t colour, unsigned pitch = 640)
{
    std::string rows;
    for (unsigned y = y0; y < y0 + h; ++y) {
        for (unsigned x = x0; x < x0 + w; ++x) {
            uint8_t p = pixel(x, y, pitch);
            // The wanted colour is tested first, so asking for colour 0 would show every 0 pixel
            // as '#'.
            rows += p == colour ? '#' : p == 0 ? '.' : '?';
        }
        rows += '\n';
    }
    return rows;
}

// The row brings its own newline; a count of 0 or less gives an empty string.
std::string repeat(const char* row, int n)
{
    std::string rows;
    while (n-- > 0)
        rows += row;
    return rows;
}

// Sixteen rows of eight pixels, nine characters each with the newline. The EGA glyph further down
// is cut from this text as its first 11 * 9 = 99 characters, so the row width must stay as it is.
// The apex in row 2, column 3 is also probed by the snapshot test.
const char* const vga_A =
    "........\n"
    "........\n"
    "...#....\n"
    "..###...\n"
    ".##.##..\n"
    "##...##.\n"
    "##...##.\n"
    "#######.\n"
    "##...##.\n"
    "##...##.\n"
    "##...##.\n"
    "##...##.\n"
    "........\n"
    "........\n"
    "........\n"
    "........\n";

// The arguments are row, column and colour: row 2, column 3 puts the first cell at x 24, y 32, and
// the second character follows 8 pixels to the right. The last two checks look just past the
// string and just below it.
TEST_F(Screen, StringGlyphsLandInTheirCellsInTheirColour)
{
    ASSERT_EQ(qel_init(0x0101), 0);
    qel_write_string(2, 3, 12, "A\xDB");
    EXPECT_EQ(cell(24, 32, 8, 16, 12), vga_A);
    EXPECT_EQ(cell(32, 32, 8, 16, 12), repeat("########\n", 16));
    EXPECT_EQ(pixel(40, 32), 0);
    EXPECT_EQ(pixel(24, 48), 0);
}

TEST_F(Screen, CellsTakeTheHeightOfTheFontTheModeDrawsWith)
{
    // The height given here is that of the cell actually drawn, which in the last row differs from
    // what the adapter reports.
    struct row {
        const char* name;
        adapter_profile adapter;
        uint16_t mode;
        unsigned pitch, cell_h;
    } rows[] = {
        {"mode 13h, 8x8", adapter_table[0], 0x13, 320, 8},
        {"8x14 cells", card("vbe12", [](adapter_profile& p) { p.modes[1].char_h = 14; }), 0x101, 640, 14},
        {"8x16 cells", adapter_table[0], 0x105, 1024, 16},
        {"103h reports 14, draws 16", card("char103"), 0x103, 800, 16},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        bios_use_adapter(c.adapter);
        ASSERT_EQ(qel_set_svga_mode(c.mode), 0);
        qel_set_text_color(9);
        qel_write_char(1, 2, 0xDB);  // full block: exactly the cell
        const unsigned top = c.cell_h;
        EXPECT_EQ(pixel(16, top, c.pitch), 9);
        EXPECT_EQ(pixel(23, top + c.cell_h - 1, c.pitch), 9);
        EXPECT_EQ(pixel(16, top - 1, c.pitch), 0);
        EXPECT_EQ(pixel(16, top + c.cell_h, c.pitch), 0);
        EXPECT_EQ(pixel(15, top, c.pitch), 0);
        EXPECT_EQ(pixel(24, top, c.pitch), 0);
    }
}

TEST_F(Screen, EachCellHeightHasItsRomFont)
{
    // A copy of the default adapter whose entry for the 0x101 case has 14-line cells; the table
    // itself is left alone for the other rows.
    adapter_profile fourteen = adapter_table[0];
    fourteen.modes[1].char_h = 14;
    // The EGA glyph is the VGA one a row shorter below its baseline; the CGA one is its own.
    const std::string ega_A = std::string(vga_A).substr(0, 11 * 9) + repeat("........\n", 3);
    const std::string cga_A = "..##....\n"
                              ".####...\n"
                              "##..##..\n"
                              "##..##..\n"
                              "######..\n"
                              "##..##..\n"
                              "##..##..\n"
                              "........\n";
    struct row {
        const char* name;
        adapter_profile adapter;
        uint16_t mode;
        unsigned pitch, cell_h;
        std::string glyph;
    } rows[] = {
        {"CGA 8x8 in mode 13h", adapter_table[0], 0x13, 320, 8, cga_A},
        {"EGA 8x14", fourteen, 0x101, 640, 14, ega_A},
        {"VGA 8x16", adapter_table[0], 0x105, 1024, 16, vga_A},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        bios_use_adapter(c.adapter);
        ASSERT_EQ(qel_set_svga_mode(c.mode), 0);
        qel_write_string(1, 1, 3, "A");
        // Row 1, column 1 starts at x 8 and one cell height down, so a font of the wrong height
        // would shift or cut the glyph and fail the comparison.
        EXPECT_EQ(cell(8, c.cell_h, 8, c.cell_h, 3, c.pitch), c.glyph);
    }
}

TEST_F(Screen, GlyphBackgroundIsColourZeroAndOnlyTheCellChanges)
{
    ASSERT_EQ(qel_set_svga_mode(0x101), 0);
    // Filled with a colour that is neither 0 nor the text colour: a background the space left
    // undrawn would come back as '?', and a neighbour that was touched would no longer be 5.
    std::memset(bios_vram(), 5, 640 * 480);
    qel_write_string(0, 1, 7, " ");
    EXPECT_EQ(cell(8, 0, 8, 16, 7), repeat("........\n", 16));
    EXPECT_EQ(pixel(7, 0), 5);
    EXPECT_EQ(pixel(16, 0), 5);
    EXPECT_EQ(pixel(8, 16), 5);
}

TEST_F(Screen, CursorRulesHoldOnTheGraphicsScreen)
{
    ASSERT_EQ(qel_init(0x0101), 0);  // 80 columns
    auto glyph_at = [](unsigned row, unsigned col) { return cell(col * 8, row * 16, 8, 16, 15); };
    qel_set_text_color(15);
    // Draws the three glyphs once in plain cells of row 20, to be compared with what the
    // cursor-driven string leaves elsewhere.
    for (char ch : {'a', 'b', 'c'})
        qel_write_char(20, uint16_t(ch - 'a'), uint8_t(ch));  // references, cursor unmoved
    bios_regs r{0x0300};
    int10(r);
    // Function 3 returns the row in the high byte of DX and the column in the low one: row 20,
    // column 2, the cell of the last character and not the one after it.
    EXPECT_EQ(r.dx, 0x1402);

    qel_set_text_cursor_mode(1);
    qel_set_text_cursor(4, 78);
    // Traced: a goes to column 78 and b to column 79 of row 4, then the cursor wraps to row 5,
    // column 0. The backspace has nowhere to go, c lands in that cell, and the cursor ends at row
    // 5, column 1, which reads 0x0501.
    qel_write_string_alt("ab\bc");  // wraps after column 79; backspace at column 0 stays
    int10(r = bios_regs{0x0300});
    EXPECT_EQ(r.dx, 0x0501);
    EXPECT_EQ(glyph_at(4, 78), glyph_at(20, 0));
    EXPECT_EQ(glyph_at(4, 79), glyph_at(20, 1));
    EXPECT_EQ(glyph_at(5, 0), glyph_at(20, 2));
    // The line feed keeps column 1 and moves to row 6; the carriage return then goes to column 0.
    qel_write_string_alt("\n\r");
    int10(r = bios_regs{0x0300});
    EXPECT_EQ(r.dx, 0x0600);
}

TEST_F(Screen, LineFeedPastTheLastRowScrollsTheScreenUpOneRow)
{
    ASSERT_EQ(qel_set_svga_mode(0x101), 0);  // 30 rows of 16 lines
    qel_set_text_cursor_mode(1);
    qel_write_string(0, 0, 4, "A");
    qel_write_string(29, 0, 4, "\xDB\n\r");
    bios_regs r{0x0300};
    int10(r);
    EXPECT_EQ(r.dx, 0x1D00);  // still on the last row
    EXPECT_EQ(pixel(0, 28 * 16), 4);
    EXPECT_EQ(pixel(7, 28 * 16 + 15), 4);
    EXPECT_EQ(pixel(0, 29 * 16), 0);
    // Row 1 was empty, so once it has moved up nothing of the A may remain in the top 16 lines.
    for (unsigned y = 0; y < 16; ++y)
        for (unsigned x = 0; x < 640; ++x)
            ASSERT_EQ(pixel(x, y), 0) << "the old top row scrolled away: " << x << "," << y;
}

TEST_F(Screen, CellsOutsideTheGridAreNotDrawn)
{
    ASSERT_EQ(qel_set_svga_mode(0x107), 0);  // 1280 x 1024: 64 rows, 160 columns
    qel_set_text_color(1);
    // Pairs of row and column: both outside, both just outside, only the column outside, only the
    // row outside. The grid ends at row 63 and column 159.
    const uint16_t outside[][2] = {{255, 255}, {64, 160}, {0, 160}, {64, 0}};
    for (const auto& at : outside)
        qel_write_char(at[0], at[1], 0xDB);
    // Strings are tried only at the three places whose row is outside; the one at row 0, column
    // 160 is left out.
    for (const auto& at : outside)
        if (at[0] >= 64)
            qel_write_string(at[0], at[1], 1, "\xDB");
    // Searches all of video memory and not just the visible screen, so a glyph written beyond the
    // picture is found too.
    for (uint32_t i = 0; i < bios_vram_size(); ++i)
        ASSERT_EQ(bios_vram()[i], 0) << i;
}

TEST_F(Screen, SnapshotIsVideoMemoryFromTheDisplayStartWithTheWidenedDac)
{
    ASSERT_EQ(qel_init(0x0101), 0);
    // DAC levels have 6 bits and the PNG has 8. Widening repeats the top bits below, v * 4 + v /
    // 16: 63 gives 255, 32 gives 130, 1 gives 4, and the 42 checked below gives 170.
    qel_write_color_register(12, 63, 32, 1);
    qel_write_string(1, 0, 12, "A");
    qel_write_string(29, 78, 15, "\xDB");  // not the last cell: that would scroll
    qel_set_display_start(0, 16);  // the screen starts at text row 1
    temp_folder tmp;
    const std::string path = tmp / "shot.png";
    ASSERT_TRUE(snapshot_to(path.c_str()));

    png_picture pic;
    ASSERT_TRUE(read_png(path, pic));
    EXPECT_EQ(pic.width, 640u);
    EXPECT_EQ(pic.height, 480u);
    EXPECT_EQ(pic.colour_type, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(pic.depth, 8);
    // An ASSERT, because the entries are indexed right after it.
    ASSERT_EQ(pic.palette_size, 256);
    EXPECT_EQ(pic.palette[12].red, 255);
    EXPECT_EQ(pic.palette[12].green, 130);
    EXPECT_EQ(pic.palette[12].blue, 4);
    EXPECT_EQ(pic.palette[1].blue, 170);  // 42 widened
    EXPECT_EQ(pic.palette[15].red, 255);

    EXPECT_EQ(pic.pixels[2 * 640 + 3], 12);  // the A's apex, two lines into the screen
    EXPECT_EQ(pic.pixels[2 * 640 + 2], 0);
    EXPECT_EQ(pic.pixels[7 * 640 + 6], 12);
    EXPECT_EQ(pic.pixels[(29 * 16 - 16) * 640 + 78 * 8], 15);
    for (unsigned y = 0; y < 480; ++y)
        for (unsigned x = 0; x < 640; ++x)
            ASSERT_EQ(pic.pixels[y * 640 + x], pixel(x, y + 16)) << x << "," << y;
}

TEST_F(Screen, SnapshotsNumberThemselvesInTheSnapshotDirectory)
{
    temp_folder tmp;
    const std::string dir = tmp.path;
    setenv("QEL_SNAPSHOT_DIR", dir.c_str(), 1);
    // The refused attempt uses up no number: the first picture taken afterwards is still 0001.
    EXPECT_FALSE(snapshot_take());  // text mode has no picture
    ASSERT_EQ(qel_set_svga_mode(0x13), 0);
    EXPECT_TRUE(snapshot_take());
    EXPECT_TRUE(snapshot_take());
    unsetenv("QEL_SNAPSHOT_DIR");
    // Without the variable there is no directory to write to, so the call fails and no 0003
    // appears.
    EXPECT_FALSE(snapshot_take());
    png_picture pic;
    EXPECT_TRUE(read_png(dir + "/0001.png", pic));
    EXPECT_EQ(pic.width, 320u);
    EXPECT_TRUE(read_png(dir + "/0002.png", pic));
    EXPECT_FALSE(read_png(dir + "/0003.png", pic));
}

TEST_F(Screen, SnapshotIntoAMissingDirectoryFailsWithAMessage)
{
    ASSERT_EQ(qel_set_svga_mode(0x13), 0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(snapshot_to("/nonexistent/dir/shot.png"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("/nonexistent/dir/shot.png"), std::string::npos);
}

// A program ending in a graphics mode leaves one snapshot. Taken early by the program, it is
// the last one: none again at exit, unless a graphics mode is set after it; whether all
// were written is then the program's to ask.
TEST(ScreenAtExit, ProgramEndingInAGraphicsModeLeavesOneSnapshot)
{
    // A graphics mode at exit gives one picture and text mode 0x03 gives none. An early snapshot
    // adds its own, and the one at exit follows only if a graphics mode was set again, which makes
    // 2.
    struct row {
        bool early;          // qel_exit_snapshot after the first mode
        uint16_t last_mode;  // set then, 0 for none
        int shots;
    } rows[] = {{false, 0x101, 1}, {false, 0x03, 0}, {true, 0, 1}, {true, 0x101, 2}};
    for (const row& c : rows) {
        SCOPED_TRACE(testing::Message() << (c.early ? "taken early, " : "") << "last mode " << std::hex << c.last_mode);
        temp_folder tmp;
        const std::string dir = tmp.path;
        // The program runs in a child process, because the exit itself is under test: std::exit
        // has to run the exit handlers for the late snapshot. Its status carries only whether the
        // early snapshot was written, and is 0 when none was asked for; the files are counted
        // afterwards by the parent.
        EXPECT_EXIT(
            {
                setenv("QEL_SNAPSHOT_DIR", dir.c_str(), 1);
                reset_machine();
                qel_init(0x0101);
                bool written = !c.early || (qel_exit_snapshot() && qel_snapshots_written());
                if (c.last_mode)
                    qel_set_svga_mode(c.last_mode);
                std::exit(written ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
        // Goes one number past the largest expected count, so that a snapshot too many is noticed.
        for (int i = 1; i <= 3; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "/%04d.png", i);
            EXPECT_EQ(access((dir + name).c_str(), F_OK) == 0, i <= c.shots) << name;
        }
    }
}

}  // namespace
