// Colour registers through the DAC services, and the library banner.
#include "qel_all/qel_all.h"
#include "tests/support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Writes the colour registers through the library's block and single-register calls, then checks
// them by reading back, by looking at the emulated DAC directly, and by inspecting the registers
// each BIOS call was given. The banner tests capture what the library prints in a call log and
// split it into lines. Every test starts from a reset machine, so values left by one cannot
// satisfy another.
struct Color : ::testing::Test {
    void SetUp() override { reset_machine(); }
};

TEST_F(Color, BlockWriteThenBlockReadReturnsTheTable)
{
    uint8_t table[768], back[768];
    // The remainder keeps each component within 0 to 63, the six bits a DAC register holds; a
    // larger value would come back changed. Entry 3, for example, is (21 + 1) % 64 = 22.
    for (int i = 0; i < 768; ++i)
        table[i] = uint8_t((i * 7 + i / 3) % 64);
    qel_write_color_block(0, 256, table);
    // 0xFF cannot occur in the table, so a byte the read leaves unfilled shows up as a mismatch.
    std::memset(back, 0xFF, sizeof back);
    qel_read_color_block(0, 256, back);
    EXPECT_EQ(std::memcmp(table, back, sizeof table), 0);
    EXPECT_EQ(std::memcmp(bios_dac(), table, sizeof table), 0);
}

TEST_F(Color, PartialBlocksStartAtTheirFirstRegister)
{
    const uint8_t three[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    qel_write_color_block(100, 3, three);
    uint8_t back[12];
    std::memset(back, 0xFF, sizeof back);
    qel_read_color_block(100, 3, back);
    EXPECT_EQ(std::memcmp(back, three, 9), 0);
    EXPECT_EQ(back[9], 0xFF);  // reads exactly count registers
    EXPECT_EQ(bios_dac()[99][0], 0);
    EXPECT_EQ(bios_dac()[103][0], 0);
}

TEST_F(Color, SingleRegisterRoundTripsAndKeepsSixBits)
{
    // In the last row 0x140 loses its high byte to become 0x40, whose low six bits are 0; 0x7F
    // keeps 63 and 64 becomes 0.
    struct row {
        uint16_t index, red, green, blue;
        uint8_t want[3];
    } rows[] = {
        {17, 63, 0, 31, {63, 0, 31}},
        {255, 1, 2, 3, {1, 2, 3}},
        {0, 0x140, 0x7F, 64, {0, 63, 0}},  // low byte to the BIOS; the DAC holds 6 bits
    };
    for (const row& c : rows) {
        SCOPED_TRACE(testing::Message() << "register " << c.index);
        // A new log for each row, so that the count below covers just one write and one read.
        call_log log;
        qel_write_color_register(c.index, c.red, c.green, c.blue);
        uint8_t r = 0xFF, g = 0xFF, b = 0xFF;
        qel_read_color_register(c.index, &r, &g, &b);
        EXPECT_EQ(log.calls.size(), 2u);
        EXPECT_EQ(r, c.want[0]);
        EXPECT_EQ(g, c.want[1]);
        EXPECT_EQ(b, c.want[2]);
    }
}

TEST_F(Color, OperationsPassTheirArgumentsInTheDacRegisters)
{
    call_log log;
    uint8_t table[3] = {};
    qel_write_color_register(0x0123, 0x0A, 0x0B, 0x0C);
    qel_write_color_block(5, 1, table);
    qel_read_color_block(6, 1, table);
    ASSERT_EQ(log.calls.size(), 3u);
    const bios_regs& one = log.calls[0].first;
    EXPECT_EQ(one.ax, 0x1010);
    EXPECT_EQ(one.bx, 0x0123);
    // Red travels in DH, so only the high byte of DX is compared; green and blue share CX as CH
    // and CL.
    EXPECT_EQ(one.dx >> 8, 0x0A);
    EXPECT_EQ(one.cx, 0x0B0C);
    EXPECT_EQ(log.calls[1].first.ax, 0x1012);
    EXPECT_EQ(log.calls[1].first.bx, 5);
    EXPECT_EQ(log.calls[1].first.es, table);
    EXPECT_EQ(log.calls[2].first.ax, 0x1017);
    EXPECT_EQ(log.calls[2].first.cx, 1);
}

// Splits at line feed followed by carriage return, in that order. Unterminated text at the end
// fails the check and is not returned as a line.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0, end;
    while ((end = text.find("\n\r", at)) != std::string::npos) {
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    EXPECT_EQ(at, text.size()) << "text after the last line end";
    return lines;
}

TEST_F(Color, AboutWritesAFramedBannerOfSeventySixColumns)
{
    call_log log;
    qel_about();
    EXPECT_EQ(log.count(0x13), 16u);
    std::vector<std::string> lines = lines_of(log.strings);
    ASSERT_EQ(lines.size(), 16u);
    const std::string border = "|" + std::string(74, '-') + "|";
    const std::string empty = "|" + std::string(74, ' ') + "|";
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], border);
    EXPECT_EQ(lines[14], border);
    EXPECT_EQ(lines[15], "");
    int notice = 0, gaps = 0;
    for (int i = 2; i < 14; ++i) {
        // Stops the test on a wrong width, since front and back need a string that is not empty.
        ASSERT_EQ(lines[i].size(), 76u) << lines[i];
        EXPECT_EQ(lines[i].front(), '|');
        EXPECT_EQ(lines[i].back(), '|');
        (lines[i] == empty ? gaps : notice) += 1;
    }
    EXPECT_EQ(notice, 9);
    EXPECT_EQ(gaps, 3);
    EXPECT_NE(lines[2].find("QELTON Graphics Library, Version 1.1b"), std::string::npos);
    EXPECT_NE(log.strings.find("PERIDOT"), std::string::npos);
    EXPECT_NE(lines[13], empty);  // groups are separated, not closed, by empty lines
    EXPECT_EQ(TEXT_COLOR, 10);
    EXPECT_EQ(TEXT_CURSOR, 1);
    EXPECT_EQ(bios_text_cell(0, 1, 0), 0x0A00 | '|');
}

TEST_F(Color, AboutWithoutTextSupportWritesNothingButSetsTheTextState)
{
    call_log log;
    No_Text_Support = 1;
    qel_about();
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(TEXT_COLOR, 10);
    EXPECT_EQ(TEXT_CURSOR, 1);
}

}  // namespace
