// Text output: the seven operations and the text screen they reach through the BIOS.
#include "qel_all/qel_all.h"
#include "tests/support.h"

#include <gtest/gtest.h>

namespace {

// Each test starts from reset_machine(), because the setters write globals and one test sets
// No_Text_Support without putting it back.
struct Text : ::testing::Test {
    void SetUp() override { reset_machine(); }

    static std::pair<int, int> cursor(uint8_t page = 0)
    {
        // Function 03h takes the page in BH and answers in DX, so a pair reads (row, column): DX =
        // 0x0400 gives (4, 0).
        bios_regs r;
        r.ax = 0x0300;
        r.bx = reg_pair(page, 0);
        int10(r);
        return {reg_hi(r.dx), reg_lo(r.dx)};
    }
};

TEST_F(Text, SettersKeepTheLowByte)
{
    qel_set_text_color(0x1234);
    sub_08(0x0102);
    qel_set_text_cursor_mode(0x0101);
    EXPECT_EQ(TEXT_COLOR, 0x34);
    EXPECT_EQ(TEXT_PAGE, 0x02);
    EXPECT_EQ(TEXT_CURSOR, 0x01);
}

TEST_F(Text, MessageEndingInLineFeedReturnLeavesCursorAtStartOfNextRow)
{
    screen_capture screen;
    qel_set_text_cursor_mode(1);
    qel_set_text_cursor(3, 10);
    // The line feed moves from row 3 to row 4 and the return goes to column 0. The capture shows
    // the pair as a single line feed.
    qel_write_string_alt("Error - Couldn't Read File\n\r");
    EXPECT_EQ(cursor(), std::make_pair(4, 0));
    qel_write_string_alt("next");
    EXPECT_EQ(cursor(), std::make_pair(4, 4));
    EXPECT_EQ(screen.text(), "Error - Couldn't Read File\nnext");
    EXPECT_EQ(bios_text_cell(0, 3, 10) & 0xFF, 'E');
    EXPECT_EQ(bios_text_cell(0, 4, 0) & 0xFF, 'n');
}

TEST_F(Text, WriteModeZeroDrawsEachStringAtTheSameCell)
{
    screen_capture screen;
    qel_set_text_color(7);
    qel_set_text_cursor(2, 5);
    qel_write_string_alt("abc");
    // The mode is still 0 here, so "XY" lands on "ab" and the 'c' at column 7 survives. A cell
    // holds the colour in its high byte and the character in its low byte.
    qel_write_string_alt("XY");
    EXPECT_EQ(cursor(), std::make_pair(2, 5));
    EXPECT_EQ(bios_text_cell(0, 2, 5), 0x0700 | 'X');
    EXPECT_EQ(bios_text_cell(0, 2, 6), 0x0700 | 'Y');
    EXPECT_EQ(bios_text_cell(0, 2, 7), 0x0700 | 'c');
}

TEST_F(Text, WriteStringUsesItsOwnColourAndLeavesTextColor)
{
    call_log log;
    qel_set_text_color(3);
    qel_write_string(1, 2, 12, "hi");
    ASSERT_EQ(log.calls.size(), 1u);
    const bios_regs& r = log.calls[0].first;
    // AH = 13h writes a string and AL = 0 leaves the cursor alone. BX is page 0 with colour 12, CX
    // the length, DX row 1 and column 2.
    EXPECT_EQ(r.ax, 0x1300);
    EXPECT_EQ(r.bx, 0x000C);
    EXPECT_EQ(r.cx, 2);
    EXPECT_EQ(r.dx, 0x0102);
    EXPECT_EQ(TEXT_COLOR, 3);
    EXPECT_EQ(bios_text_cell(0, 1, 2), 0x0C00 | 'h');
}

TEST_F(Text, EmptyStringCallsTheBiosWithLengthZero)
{
    call_log log;
    qel_write_string_alt("");
    ASSERT_EQ(log.count(0x13), 1u);
    EXPECT_EQ(log.calls.back().first.cx, 0);
}

TEST_F(Text, WriteCharPlacesCursorThenDrawsOnceWithoutMovingIt)
{
    call_log log;
    qel_set_text_color(14);
    qel_write_char(5, 6, 'Q');
    // An ASSERT, since the lines below index both entries. It also comes before cursor(), which
    // calls int10 itself.
    ASSERT_EQ(log.calls.size(), 2u);
    EXPECT_EQ(log.calls[0].first.ax, 0x0200);
    EXPECT_EQ(log.calls[0].first.dx, 0x0506);
    EXPECT_EQ(log.calls[1].first.ax, 0x0900 | 'Q');
    EXPECT_EQ(log.calls[1].first.bx, 0x000E);
    EXPECT_EQ(log.calls[1].first.cx, 1);
    EXPECT_EQ(cursor(), std::make_pair(5, 6));
    EXPECT_EQ(bios_text_cell(0, 5, 6), 0x0E00 | 'Q');
}

TEST_F(Text, NoTextSupportStopsEveryBiosCallButNotTheSetters)
{
    call_log log;
    No_Text_Support = 1;
    qel_set_text_color(9);
    sub_08(1);
    qel_set_text_cursor_mode(1);
    qel_set_text_cursor(1, 1);
    qel_write_char(1, 1, 'x');
    qel_write_string(1, 1, 4, "x");
    qel_write_string_alt("x");
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(TEXT_COLOR, 9);
    EXPECT_EQ(TEXT_PAGE, 1);
    EXPECT_EQ(TEXT_CURSOR, 1);
}

TEST_F(Text, ControlsActAndEveryOtherByteIsAGlyph)
{
    screen_capture screen;
    qel_set_text_cursor_mode(1);
    // The literal is split after \x07 because a hex escape would take the 'd' as a further digit.
    // Row 1 then gets the escape glyph, "[31m" and three more glyphs, 1 + 4 + 3 = 8 columns.
    qel_write_string_alt("ab\bc\x07" "d\r\n\x1b[31m\x01\xB0\xFF");
    // Backspace and bell act on a terminal only; on a capture they move nothing.
    EXPECT_EQ(screen.text(), "abcd\r\n\u2190[31m\u263A\u2591\u00A0");
    EXPECT_EQ(bios_text_cell(0, 0, 1) & 0xFF, 'c');  // backspace moved back over 'b'
    EXPECT_EQ(bios_text_cell(0, 1, 0) & 0xFF, 0x1B);
    EXPECT_EQ(cursor(), std::make_pair(1, 8));
}

TEST_F(Text, EscapeInAFileNameReachesTheTerminalAsAGlyph)
{
    screen_capture screen;
    qel_set_text_cursor_mode(1);
    qel_write_string_alt("Error opening file ");
    qel_write_string_alt("a\x1b]0;owned\x07.tif");
    qel_write_string_alt("\n\r");
    std::string out = screen.text();
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
    EXPECT_EQ(out, "Error opening file a\u2190]0;owned.tif\n");
}

TEST_F(Text, LongRowsWrapAndTheLastRowScrolls)
{
    qel_set_text_cursor_mode(1);
    qel_set_text_cursor(24, 78);
    // 'x' and 'y' fill columns 78 and 79 of row 24. The wrap then scrolls the page, so they end on
    // row 23 and 'z' starts a blank row 24.
    qel_write_string_alt("xyz");
    EXPECT_EQ(cursor(), std::make_pair(24, 1));
    EXPECT_EQ(bios_text_cell(0, 23, 78) & 0xFF, 'x');
    EXPECT_EQ(bios_text_cell(0, 23, 79) & 0xFF, 'y');
    EXPECT_EQ(bios_text_cell(0, 24, 0) & 0xFF, 'z');
    EXPECT_EQ(bios_text_cell(0, 24, 1) & 0xFF, ' ');
}

TEST_F(Text, ColoursBecomeAnsiOnlyOnATerminalAndColourZeroStaysPlain)
{
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    bios_set_text_output(f, 1);
    qel_set_text_cursor_mode(1);
    qel_write_string(0, 0, 0x0C, "R");
    qel_write_string(0, 0, 0, "k\n\r");
    // Detach the stream before closing it, and read buf only after fclose, which brings buf and
    // len up to date. The caller frees the buffer.
    bios_set_text_output(nullptr, false);
    std::fclose(f);
    // Colour 0x0C is bright red, which ANSI numbers 91. Colour 0 gives only a reset before the
    // 'k'.
    EXPECT_EQ(std::string(buf, len), "\x1b[0;91;49mR\x1b[0mk\n");
    std::free(buf);
}

TEST_F(Text, OtherPagesAreNotShown)
{
    screen_capture screen;
    sub_08(1);
    qel_set_text_cursor_mode(1);
    qel_write_string_alt("hidden");
    EXPECT_EQ(screen.text(), "");
    // The cells and the cursor of page 1 change as usual; only the output stream stays empty.
    EXPECT_EQ(bios_text_cell(1, 0, 0) & 0xFF, 'h');
    EXPECT_EQ(cursor(1), std::make_pair(0, 6));
    EXPECT_EQ(cursor(0), std::make_pair(0, 0));
}

}  // namespace
