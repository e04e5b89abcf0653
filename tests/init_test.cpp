// qel_init on each adapter profile: result codes, every line written and printed, the
// state it leaves, the window choice and the VBE wrappers.
#include "bios/adapter.h"
#include "qel_all/qel_all.h"
#include "tests/support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// 512 KB: mode 107h is listed and described but cannot be set.
const adapter_profile small_card = card("vbe12", [](adapter_profile& p) { p.memory_64k = 8; });
// Element 1 of the card's mode list is 101h. It stays in the list, but asking for its description
// fails, which is how result 5 is reached.
const adapter_profile undescribed = card("vbe12", [](adapter_profile& p) { p.modes[1].described = false; });
// With nothing listed, each mode number is treated as a non-SVGA one.
const adapter_profile empty_list = card("vbe12", [](adapter_profile& p) { p.mode_count = 0; });

struct run {
    int code;
    std::string screen;   // what reached the text screen
    std::string written;  // every string handed to the BIOS (13h), in any mode
    std::string printed;  // standard output
};

// The recorders have to exist before the call and are read before they go out of scope. Text goes
// two ways, through the BIOS and through standard output, and the result keeps them apart so that
// a test can tell which way a line took.
run init(uint16_t mode)
{
    screen_capture screen;
    call_log log;
    testing::internal::CaptureStdout();
    int code = qel_init(mode);
    std::fflush(stdout);
    std::string printed = testing::internal::GetCapturedStdout();
    return {code, screen.text(), log.strings, printed};
}

// A value that no mode has as its resolution, so finding it again proves that the field was not
// written.
constexpr uint16_t UNTOUCHED = 0xBEEF;

// qel_init on a freshly powered card, with XResolution marked to show whether it was set.
run init_on(const adapter_profile& adapter, uint16_t mode)
{
    bios_use_adapter(adapter);
    XResolution = UNTOUCHED;
    return init(mode);
}

struct Init : ::testing::Test {
    void SetUp() override
    {
        reset_machine();
        XResolution = ModeAttributes = WinGranularity = UNTOUCHED;
    }
};

// The same text as the "\n\r" strings the library hands to the BIOS; the captured screen has plain
// line ends.
const char* const not_set_lines =
    "\nSpecified Video Mode Not Supported by this Graphics Card\n\nVIDEO MODE NOT SET!   ...  TRY ANOTHER MODE\n";

// Covers the results that leave the machine in text mode 3: 1, 2, 3, 5 and 6. The order of the
// checks can be read from them: no controller information, no VESA BIOS, mode not available, no
// mode description, no text output.
TEST_F(Init, FailuresWriteTheirLinesOnTheTextScreenAndLeaveTheDisplay)
{
    struct row {
        const char* name;
        adapter_profile adapter;
        uint16_t mode;
        int code;
        const char* screen;
        uint8_t colour;
        // True only for result 6, whose check comes after the mode's description has been stored;
        // the earlier failures leave XResolution marked.
        bool state_filled;
    } rows[] = {
        {"controller call fails", card("infofail"), 0x8105, 1,
         "\nCan Not get Super VGA Environment Info!\nMake sure you loaded a driver for VESA SVGA BIOS Extensions\n", 15,
         false},
        {"no extension BIOS", card("novbe"), 0x8105, 2,
         "\nVESA SVGA BIOS Driver Not Currently Installed!\nNeed to load a driver for VESA SVGA BIOS Extensions\n", 15,
         false},
        {"unlisted mode the BIOS refuses", card("vbe12"), 0x9012, 3, not_set_lines, 15, false},
        {"empty mode list", empty_list, 0x0105, 3, not_set_lines, 15, false},
        {"mode information fails", undescribed, 0x8101, 5,
         "\nCan Not get Super VGA Video Mode Data\nMake sure you loaded correct VESA SVGA BIOS Extension driver\n", 15,
         false},
        {"no BIOS text output", card("notext"), 0x8101, 6,
         "\nUnfortunately, The supplier of your VESA BIOS Extension TSR\n"
         "has selected to not provide for the VGA output functions\n"
         "which the QELTON Graphics Library uses for text output.  Except\n"
         "for qel_set_text_cursor, qel_write_char, qel_write_string,\n"
         "and qel_write_string_alt, all QELTON Graphics Library drawing\n"
         "functions WILL perform properly.  Contact your TSR supplier and\n"
         "get them to give you support for output functions (Like most\n"
         "TSR suppliers already do).\n\n"
         "Quitting!  If you want to run this program (without text output) and\n"
         "           skip over this trap, add 2000 hex to your video mode.  For\n"
         "           example, enter 2103 hex for 800x600 pixels by 256 colors.\n\n",
         12, true},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        run r = init_on(c.adapter, c.mode);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.screen, c.screen);
        EXPECT_EQ(r.printed, "");
        EXPECT_EQ(bios_mode(), 3);
        EXPECT_EQ(TEXT_CURSOR, 1);
        EXPECT_EQ(TEXT_COLOR, c.colour);
        // Each message starts with a line end, so its first text is on row 1. The high byte of a
        // text cell is its colour attribute.
        EXPECT_EQ(bios_text_cell(0, 1, 0) >> 8, c.colour);
        EXPECT_EQ(XResolution, c.state_filled ? 640 : UNTOUCHED);
    }
}

// A listed mode fills the mode fields and then tries to set the display, while an unlisted one
// that the BIOS accepts is set with result 4 and leaves XResolution marked. Result 3 for a listed
// mode therefore comes with its description filled in, here 1280, unlike the unlisted case in the
// test above.
TEST_F(Init, ListedModesAndTheNonSvgaPath)
{
    struct row {
        const char* name;
        adapter_profile adapter;
        // The high digits are options on top of the mode number: 0x1000 fills the fields but
        // leaves the display in mode 3, 0x2000 accepts a card without text output, and 0x8000 asks
        // for the report.
        uint16_t mode;
        int code;
        uint16_t display;
        uint16_t x_resolution;
        uint16_t no_text;
        // Strings sent to the BIOS and printed lines are checked apart. The list's heading is in
        // the first and its entries in the second, so their order relative to each other is not
        // tested here.
        const char* written;
        const char* printed;
    } rows[] = {
        {"plain set", card("vbe12"), 0x0101, 0, 0x101, 640, 0, "", ""},
        {"0x1000 leaves the display", card("vbe12"), 0x1101, 0, 0x03, 640, 0, "", ""},
        {"0x2000 accepts no text output and silences the rest", card("notext"), 0x2101, 0, 0x101, 640, 1, "", ""},
        {"256-colour warning", card("planar4"), 0x0102, 0, 0x102, 800, 0,
         "\n\rWarning ... The QELTON Graphics Library\n\r            Only Supports 256 Color Modes!\n\r", ""},
        {"listed mode the BIOS cannot set goes on", small_card, 0x0107, 3, 0x03, 1280, 0,
         "\n\rSpecified Video Mode Not Supported by this Graphics Card\n\r\n\r"
         "VIDEO MODE NOT SET!   ...  TRY ANOTHER MODE\n\r",
         ""},
        {"standard mode 13h", card("vbe12"), 0x0013, 4, 0x13, UNTOUCHED, 0, "", ""},
        {"standard mode 13h, 0x1000 ignored", card("vbe12"), 0x1013, 4, 0x13, UNTOUCHED, 0, "", ""},
        {"supported modes, six a line", card("vbe12"), 0x8013, 4, 0x13, UNTOUCHED, 0,
         "\n\rSupported SVGA modes are:\n\r\n\r\n\r\n\r",
         "13h is not a supported VESA SVGA video mode\n 100h  101h  103h  105h  107h "
         "Successfully set NON-SVGA video mode as: 13h\n"},
        {"empty list: every mode is non-SVGA", empty_list, 0x8013, 4, 0x13, UNTOUCHED, 0,
         "\n\rSupported SVGA modes are:\n\r\n\r\n\r",
         "13h is not a supported VESA SVGA video mode\nSuccessfully set NON-SVGA video mode as: 13h\n"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        run r = init_on(c.adapter, c.mode);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(bios_mode(), c.display);
        EXPECT_EQ(XResolution, c.x_resolution);
        EXPECT_EQ(No_Text_Support, c.no_text);
        EXPECT_EQ(r.written, c.written);
        EXPECT_EQ(r.printed, c.printed);
        // The list path ends in cursor mode 0 whether or not the mode was set.
        EXPECT_EQ(TEXT_CURSOR, c.code == 4 ? 1 : 0);
        EXPECT_EQ(TEXT_COLOR, 15);
    }
}

TEST_F(Init, ReportPrintsAdapterAndModeAndWritesItsFrame)
{
    run r = init(0x8105);
    EXPECT_EQ(r.code, 0);
    // Numbers ending in "-h" are hexadecimal and the others decimal. The memory is counted in 64
    // KB blocks: 32 of them make the 2097152 bytes.
    EXPECT_EQ(r.printed,
              "VESA BIOS Extension version 1.2\n"
              "2097152 Bytes video memory\n"
              "            Following data is for SVGA mode 105h\n"
              "ModeAttributes   =        1f-h  XResolution           =  1024\n"
              "WinAAttributes   =         7-h  YResolution           =   768\n"
              "WinBAttributes   =         0-h  XCharSize             =     8\n"
              "WinGranularity   =        64    YCharSize             =    16\n"
              "WinSize          =        64    NumberOfPlanes        =     1\n"
              "WinASegment      =      a000-h  BitsPerPixel          =     8\n"
              "WinBSegment      =         0-h  NumberOfBanks         =     1\n"
              "WinFuncPtr       = C000:0400    MemoryModel           =     4\n"
              "BytesPerScanLine =      1024    BankSize              =     0\n"
              "                                NumberOfImagePages    =     1\n");
    // In a graphics mode the frame goes through the BIOS and the figures to standard output, so
    // neither string holds the whole report.
    EXPECT_EQ(r.written, "\n\rPERIDOT Virtual SVGA BIOS, VBE 1.2\n\r\n\r\n\r\n\r"
                         "--------MANDATORY INFO--------  --------EXTENDED INFO--------\n\r");
    EXPECT_EQ(TEXT_CURSOR, 0);
}

// In text mode the written and the printed lines share standard output, in call order.
TEST_F(Init, SupportedModeListInterleavesWithPrintedEntriesSixToALine)
{
    bios_use_adapter(card("planar4", [](adapter_profile& p) {
        p.modes[p.mode_count++] = p.modes[0];
        p.modes[p.mode_count - 1].number = 0x104;
        p.modes[p.mode_count++] = p.modes[0];
        p.modes[p.mode_count - 1].number = 0x106;
    }));
    testing::internal::CaptureStdout();
    bios_set_text_output(stdout, 0);
    int code = qel_init(0x8003);
    std::fflush(stdout);
    bios_set_text_output(nullptr, false);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 4);
    EXPECT_EQ(out, "\n3h is not a supported VESA SVGA video mode\n"
                   "Supported SVGA modes are:\n\n"
                   " 100h  101h  103h  105h  107h  102h \n"
                   " 104h  106h \n\n"
                   "Successfully set NON-SVGA video mode as: 3h\n");
}

TEST_F(Init, WithoutExtendedFieldsTheMode105DefaultsStand)
{
    bios_use_adapter(card("noext"));
    run r = init(0x0101);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.written, "WARNING ... The VESA SVGA BIOS Extension driver currently\n\r"
                         "            loaded does not provide the necessary extended\n\r"
                         "            information for the QELTON Graphics Library to\n\r"
                         "            function properly! Default values for SGVA\n\r"
                         "            video mode 105h with Orchid Prodesigner IIs\n\r"
                         "            shall be used.\n\r");
    // Bit 1 of the attributes tells whether the extended fields are present; clear is what brings
    // the warning and the defaults.
    EXPECT_EQ(ModeAttributes & 0x0002, 0);
    const unsigned got[] = {XResolution, YResolution, XCharSize,   YCharSize, NumberOfPlanes,
                            BitsPerPixel, NumberOfBanks, MemoryModel, BankSize,  NumberOfImagePages};
    // These belong to mode 105h, 1024 x 768 by 256 colours, although the mode set here is 101h.
    const unsigned want[] = {1024, 768, 8, 16, 1, 8, 1, 4, 0, 1};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(got[i], want[i]) << "field " << i;
    // 1024 / 8 and 768 / 16: the text grid is worked out from the default resolution and cell.
    EXPECT_EQ(XCharResolution, 128);
    EXPECT_EQ(YCharResolution, 48);
    EXPECT_EQ(BytesPerScanLine, 640);  // the mandatory fields are still the mode's own
    EXPECT_EQ(WinBytes, 65536u);
}

TEST_F(Init, WindowChoiceLooksAtWindowAAlone)
{
    struct row {
        // Bit 0 says that the window exists, bit 1 that it can be read and bit 2 that it can be
        // written. Where A lacks an ability, B takes that role: 0x05 can be written but not read,
        // so reads go to window 1. Each role is chosen on its own.
        uint8_t attr;
        uint16_t read_win;
        uint32_t read_base;
        uint16_t write_win;
        // The window's segment stands in the upper 16 bits and the offset, 0, in the lower: B000h
        // gives 0xB0000000.
        uint32_t write_base;
    } rows[] = {
        {0x07, 0, 0xA0000000, 0, 0xA0000000},
        {0x05, 1, 0xB0000000, 0, 0xA0000000},
        {0x03, 0, 0xA0000000, 1, 0xB0000000},
        {0x00, 1, 0xB0000000, 1, 0xB0000000},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(testing::Message() << "WinAAttributes " << int(c.attr));
        bios_use_adapter(card("vbe12", [&](adapter_profile& p) {
            p.win_a_attr = c.attr;
            p.win_b_attr = 0x07;
            p.seg_b = 0xB000;
        }));
        // The 0x1000 option is enough here, since the windows are chosen from the description and
        // the display need not change.
        ASSERT_EQ(qel_init(0x1101), 0);
        EXPECT_EQ(ReadWin, c.read_win);
        EXPECT_EQ(ReadWinBaseAddr, c.read_base);
        EXPECT_EQ(WriteWin, c.write_win);
        EXPECT_EQ(WriteWinBaseAddr, c.write_base);
    }
}

TEST_F(Init, CharacterCellOfZeroGivesNoTextGridInsteadOfADivisionFault)
{
    bios_use_adapter(card("vbe12", [](adapter_profile& p) {
        // The text grid is the resolution divided by the cell, so a cell of 0 has to be caught
        // before the division; the grid is then 0 x 0.
        p.modes[1].char_w = 0;
        p.modes[1].char_h = 0;
    }));
    ASSERT_EQ(qel_init(0x0101), 0);
    EXPECT_EQ(XCharResolution, 0);
    EXPECT_EQ(YCharResolution, 0);
    qel_set_text_cursor_mode(1);
    qel_write_string_alt("no cells\n\r");  // the BIOS has no cells to draw in either
    // Looks at each of the 307200 pixels, so a stray dot anywhere would fail.
    for (uint32_t i = 0; i < 640u * 480u; ++i)
        ASSERT_EQ(bios_vram()[i], 0) << i;
}

TEST_F(Init, OemStringCopyStopsAtOneHundredBytesAndAtTheEndOfMemory)
{
    const std::string long_oem(150, 'x');
    struct row {
        const char* name;
        const char* oem;
        // A segment and offset pair. F000:FFF8 is address FFFF8h, 8 bytes below 1 MB, so the copy
        // ends after "ABCDEFGH"; FFFF:0010 is 1 MB exactly, so nothing is copied.
        uint32_t at;
        std::string shown;
    } rows[] = {
        {"longer than 100 bytes", long_oem.c_str(), 0xC0000100, std::string(100, 'x')},
        {"ends at the top of memory", "ABCDEFGHIJKL", 0xF000FFF8, "ABCDEFGH"},
        {"beyond memory", "ABC", 0xFFFF0010, ""},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        bios_use_adapter(card("vbe12", [&](adapter_profile& p) {
            p.oem = c.oem;
            p.oem_at = c.at;
        }));
        // 9101h asks for the report, which contains the OEM string, and leaves the display alone.
        run r = init(0x9101);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.written, "\n\r" + c.shown + "\n\r\n\r\n\r\n\r"
                             "--------MANDATORY INFO--------  --------EXTENDED INFO--------\n\r");
    }
}

TEST_F(Init, ModeListRunningOffTheEndOfMemoryEndsThere)
{
    // Room for two entries below 1 MB, and no FFFFh.
    bios_use_adapter(card("vbe12", [](adapter_profile& p) { p.modes_at = 0xF000FFFC; }));
    EXPECT_EQ(qel_init(0x0101), 0);
    // F000:FFFC is 4 bytes below 1 MB, room for 100h and 101h. 103h is the third entry and is not
    // found, but the BIOS still sets it, so the result is 4 and not a failure.
    EXPECT_EQ(qel_init(0x0103), 4);  // not found in what memory holds: the non-SVGA path
    EXPECT_EQ(bios_mode(), 0x103);
}

TEST_F(Init, Sub06ConvertsBanksIntoGranularityUnits)
{
    struct row {
        const char* name;
        uint16_t granularity;
        uint16_t bank;
        // The position is bank x 64 / granularity, with the product taken first and kept to 16
        // bits. Bank 3 at 4 KB gives 192 / 4 = 48. Bank 1025 gives 65600, which wraps to 64, and
        // 64 / 4 = 16. A granularity of 0 cannot divide, so the bank number is used as it is.
        uint16_t position;
    } rows[] = {
        {"64 KB granularity", 64, 3, 3},
        {"4 KB granularity", 4, 3, 48},
        {"4 KB granularity, product wraps at 16 bits", 4, 1025, 16},
        {"granularity 0 moves in whole windows", 0, 3, 3},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        bios_use_adapter(card("vbe12", [&](adapter_profile& p) { p.granularity_kb = c.granularity; }));
        ASSERT_EQ(qel_init(0x0101), 0);
        call_log log;
        EXPECT_EQ(sub_06(WriteWin, c.bank), 0);
        // Exactly one BIOS call per move; AX 4F05h with BX 0 sets the position of window A.
        ASSERT_EQ(log.calls.size(), 1u);
        EXPECT_EQ(log.calls[0].first.ax, 0x4F05);
        EXPECT_EQ(log.calls[0].first.bx, 0x0000);
        EXPECT_EQ(log.calls[0].first.dx, c.position);
    }
}

TEST_F(Init, Sub06PointsTheWriteWindowAtItsBank)
{
    for (const char* name : {"vbe12", "gran4k", "splitwin"}) {
        SCOPED_TRACE(name);
        bios_select_adapter(name);
        ASSERT_EQ(qel_init(0x0105), 0);
        sub_06(WriteWin, 5);
        // Checks where the window really points and not just the number passed: bank 5 must begin
        // five window sizes into video memory, whatever units the card counts in.
        EXPECT_EQ(bios_window_ptr(WriteWinBaseAddr), bios_vram() + 5 * WinBytes);
        uint16_t position = 0;
        EXPECT_EQ(sub_07(WriteWin, &position), 0);
        // Converts the position read back into bytes. With 64 KB windows bank 5 starts at 327680,
        // which is position 5 in 64 KB units and 80 in 4 KB units.
        EXPECT_EQ(uint32_t(position) * WinGranularity * 1024, 5 * WinBytes);
    }
}

TEST_F(Init, EachWrapperIsOneVbeCallReturningAh)
{
    uint8_t block[256];
    uint8_t state[1024];
    uint16_t a = 0, b = 0;
    struct row {
        const char* name;
        uint16_t ax;
        // The rows run in the order written and share the buffers above, so sub_05 is handed the
        // state block that sub_04 was given just before.
        std::function<int16_t()> call;
    } rows[] = {
        {"qel_set_svga_mode", 0x4F02, [] { return qel_set_svga_mode(0x101); }},
        {"qel_get_svga_mode", 0x4F03, [&] { return qel_get_svga_mode(&a); }},
        {"sub_01", 0x4F00, [&] { return sub_01(block); }},
        {"sub_02", 0x4F01, [&] { return sub_02(0x101, block); }},
        {"sub_03", 0x4F04, [&] { return sub_03(&a); }},
        {"sub_04", 0x4F04, [&] { return sub_04(state); }},
        {"sub_05", 0x4F04, [&] { return sub_05(state); }},
        {"sub_06", 0x4F05, [] { return sub_06(0, 1); }},
        {"sub_07", 0x4F05, [&] { return sub_07(0, &a); }},
        {"qel_set_display_start", 0x4F07, [] { return qel_set_display_start(0, 10); }},
        {"qel_get_display_start", 0x4F07, [&] { return qel_get_display_start(&a, &b); }},
    };
    for (const char* adapter : {"vbe12", "novbe"}) {
        bios_select_adapter(adapter);
        // A BIOS without the extension leaves AX as it was, so AH comes back as the 4Fh of the
        // request. That differs from 0, and from the 1 of a VBE call that failed.
        const int16_t want = std::strcmp(adapter, "novbe") == 0 ? 0x4F : 0;
        for (const row& c : rows) {
            SCOPED_TRACE(testing::Message() << adapter << " " << c.name);
            call_log log;
            EXPECT_EQ(c.call(), want);
            ASSERT_EQ(log.calls.size(), 1u);
            EXPECT_EQ(log.calls[0].first.ax, c.ax);
        }
    }
    bios_select_adapter("vbe12");
    call_log log;
    EXPECT_EQ(qel_set_svga_mode(0x0777), 1);  // failure comes back as the BIOS gave it
    EXPECT_EQ(sub_02(0x0777, block), 1);
}

TEST_F(Init, WrappersCarryTheirValues)
{
    uint16_t mode = 0, size = 0, pixel = 0, line = 0;
    ASSERT_EQ(qel_set_svga_mode(0x103), 0);
    ASSERT_EQ(qel_get_svga_mode(&mode), 0);
    EXPECT_EQ(mode, 0x103);
    ASSERT_EQ(sub_03(&size), 0);
    EXPECT_GT(size, 0);
    // VBE counts the state buffer in 64-byte blocks, and the wrapper gives bytes, so the size must
    // be a multiple of 64.
    EXPECT_EQ(size % 64, 0);
    // Two different values, so that swapping pixel and line on the way in or out would show.
    ASSERT_EQ(qel_set_display_start(16, 300), 0);
    ASSERT_EQ(qel_get_display_start(&pixel, &line), 0);
    EXPECT_EQ(pixel, 16);
    EXPECT_EQ(line, 300);
}

// Nothing happens at load: the machine is powered on at the library's first call that needs
// it, so a setting the program makes in main before that call is the one in force. The child
// starts afresh from its own main.
TEST(PowerOn, ComesAtTheFirstCallThatNeedsTheMachine)
{
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const bool off = !bios_powered();
            setenv("QEL_ADAPTER", "novbe", 1);
            const int16_t code = qel_init(0x0101);  // 2: no extension BIOS
            std::_Exit(off && bios_powered() && code == 2 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
