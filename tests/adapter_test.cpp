// The virtual card at the BIOS level: VBE blocks, modes, windows onto video memory, saved
// state, and the settings of the machine (QEL_ADAPTER, QEL_TRACE and the others).
#include "bios/adapter.h"
#include "qel_all/qel_all.h"
#include "tests/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Drives the virtual card through int 10h and the library's wrappers, then checks the registers,
// the host pointers of the windows and video memory itself. The fixture resets the machine before
// each of its tests, and a test that needs another card selects it before it sets a mode or moves
// a window. The settings tests at the end take another path: they run the built programs in a
// temporary folder and judge them by exit status and output.
struct Adapter : ::testing::Test {
    void SetUp() override { reset_machine(); }
};

// Returns the whole of AX, where the library's wrappers return AH alone: 004Fh here is their 0,
// and 014Fh, a call that failed, is their 1. The other results stay in r.
uint16_t vbe(uint16_t ax, bios_regs& r)
{
    r.ax = ax;
    int10(r);
    return r.ax;
}

// Built from single bytes, so neither the host's byte order nor the alignment of b matters: 00h,
// A0h gives A000h.
uint16_t le16(const uint8_t* b, int at)
{
    return uint16_t(b[at] | b[at + 1] << 8);
}

// A far pointer read this way has its segment in the high half and its offset in the low half, the
// form bios_real_read and bios_window_ptr take.
uint32_t le32(const uint8_t* b, int at)
{
    return le16(b, at) | uint32_t(le16(b, at + 2)) << 16;
}

TEST_F(Adapter, ControllerBlockPointsIntoRealModeMemory)
{
    uint8_t block[256];
    // Filled with a value other than 0, so that the zero expected at byte 100 can only come from
    // the call.
    std::memset(block, 0xAA, sizeof block);
    bios_regs r;
    r.es = block;
    ASSERT_EQ(vbe(0x4F00, r), 0x004F);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 4), "VESA");
    EXPECT_EQ(block[4], 2);  // minor
    EXPECT_EQ(block[5], 1);  // major
    EXPECT_EQ(le16(block, 18), 32);  // 2 MB in 64 KB units
    EXPECT_EQ(bios_vram_size(), 2u << 20);
    EXPECT_EQ(block[100], 0);  // the rest of the block is cleared

    char oem[64] = {};
    // The block holds a real-mode far pointer, not a host address, so the text has to be fetched.
    // One byte of oem is held back, which keeps the string terminated whatever is read.
    ASSERT_GT(bios_real_read(le32(block, 6), 0, oem, sizeof oem - 1), 0u);
    EXPECT_STREQ(oem, "PERIDOT Virtual SVGA BIOS, VBE 1.2");

    // Seven words are read but six compared: FFFFh, the sixth, ends the list.
    uint16_t modes[7];
    ASSERT_EQ(bios_real_read(le32(block, 14), 0, modes, sizeof modes), sizeof modes);
    const uint16_t want[] = {0x100, 0x101, 0x103, 0x105, 0x107, 0xFFFF};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(modes[i], want[i]) << "entry " << i;
}

// A BIOS without the extensions returns AX as it was passed, 4F00h; one that has them but fails
// answers 014Fh.
TEST_F(Adapter, WithoutExtensionsOrWithAFailingCallTheBlockStaysAsItWas)
{
    struct row {
        const char* adapter;
        uint16_t ax;
    } rows[] = {{"novbe", 0x4F00}, {"infofail", 0x014F}};
    for (const row& c : rows) {
        SCOPED_TRACE(c.adapter);
        ASSERT_TRUE(bios_select_adapter(c.adapter));
        uint8_t block[256] = {};
        bios_regs r;
        r.es = block;
        EXPECT_EQ(vbe(0x4F00, r), c.ax);
        // A block that had been filled in would begin with the V of the signature.
        EXPECT_EQ(block[0], 0);
    }
}

// The cards differ from vbe12 in a few fields each. noext has attribute bit 1 clear, so the
// optional fields read 0 while the pitch is still given; notext has bit 2 clear. planar4 keeps one
// bit per pixel in each plane, so its 800 pixels take 800 / 8 = 100 bytes a line.
TEST_F(Adapter, ModeInformationBlocksFollowTheStandardLayout)
{
    struct row {
        const char* adapter;
        uint16_t mode;
        uint16_t attributes, granularity, width, height, pitch;
        // In the window attributes bit 0 says that the window exists, bit 1 that it can be read
        // and bit 2 that it can be written: 07h does both, while 03h and 05h split the work
        // between A and B.
        uint8_t win_a, win_b, char_h, bits, model;
    } rows[] = {
        {"vbe12", 0x100, 0x1F, 64, 640, 400, 640, 0x07, 0x00, 16, 8, 4},
        {"vbe12", 0x101, 0x1F, 64, 640, 480, 640, 0x07, 0x00, 16, 8, 4},
        {"vbe12", 0x103, 0x1F, 64, 800, 600, 800, 0x07, 0x00, 16, 8, 4},
        {"vbe12", 0x105, 0x1F, 64, 1024, 768, 1024, 0x07, 0x00, 16, 8, 4},
        {"vbe12", 0x107, 0x1F, 64, 1280, 1024, 1280, 0x07, 0x00, 16, 8, 4},
        {"gran4k", 0x101, 0x1F, 4, 640, 480, 640, 0x07, 0x00, 16, 8, 4},
        {"splitwin", 0x101, 0x1F, 64, 640, 480, 640, 0x03, 0x05, 16, 8, 4},
        {"noext", 0x101, 0x1D, 64, 0, 0, 640, 0x07, 0x00, 0, 0, 0},
        {"notext", 0x101, 0x1B, 64, 640, 480, 640, 0x07, 0x00, 16, 8, 4},
        {"planar4", 0x102, 0x1F, 64, 800, 600, 100, 0x07, 0x00, 16, 4, 3},
        {"char103", 0x103, 0x1F, 64, 800, 600, 800, 0x07, 0x00, 14, 8, 4},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(testing::Message() << c.adapter << " mode " << std::hex << c.mode);
        ASSERT_TRUE(bios_select_adapter(c.adapter));
        uint8_t b[256];
        bios_regs r;
        r.cx = c.mode;
        r.es = b;
        ASSERT_EQ(vbe(0x4F01, r), 0x004F);
        EXPECT_EQ(le16(b, 0), c.attributes);
        EXPECT_EQ(b[2], c.win_a);
        EXPECT_EQ(b[3], c.win_b);
        EXPECT_EQ(le16(b, 4), c.granularity);
        // The window size stays 64 KB on gran4k too: only the step in which it moves is smaller.
        EXPECT_EQ(le16(b, 6), 64);
        EXPECT_EQ(le16(b, 8), 0xA000);
        EXPECT_EQ(le32(b, 12), 0xC0000400u);
        EXPECT_EQ(le16(b, 16), c.pitch);
        EXPECT_EQ(le16(b, 18), c.width);
        EXPECT_EQ(le16(b, 20), c.height);
        // A row without a character height is one without the optional fields, so the width must
        // be 0 as well.
        EXPECT_EQ(b[22], c.char_h ? 8 : 0);
        EXPECT_EQ(b[23], c.char_h);
        EXPECT_EQ(b[25], c.bits);
        EXPECT_EQ(b[27], c.model);
    }
}

// A refused mode must leave the current one in place, here 03h. In 8105h bit 15 is a flag and not
// part of the number, so the mode reads back as 105h.
TEST_F(Adapter, SetModeTakesListedAndStandardModesOnly)
{
    struct row {
        uint16_t bx;
        uint16_t ax;
        uint16_t mode_after;
    } rows[] = {
        {0x0101, 0x004F, 0x101}, {0x0013, 0x004F, 0x13}, {0x0003, 0x004F, 0x03},
        {0x0102, 0x014F, 0x03},  {0x0012, 0x014F, 0x03}, {0x8105, 0x004F, 0x105},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(testing::Message() << "BX " << std::hex << c.bx);
        // Each row starts afresh, so a refused mode is compared with the starting mode and not
        // with what an earlier row set.
        reset_machine();
        bios_regs r;
        r.bx = c.bx;
        EXPECT_EQ(vbe(0x4F02, r), c.ax);
        bios_regs get;
        get.ax = 0x4F03;
        int10(get);
        EXPECT_EQ(get.bx, c.mode_after);
    }
}

TEST_F(Adapter, ModeSetClearsVideoMemoryUnlessBit15)
{
    ASSERT_EQ(qel_set_svga_mode(0x101), 0);
    bios_vram()[1000] = 7;
    ASSERT_EQ(qel_set_svga_mode(0x8101), 0);
    EXPECT_EQ(bios_vram()[1000], 7);
    // The same mode again without bit 15: the byte that the set before it kept must now go.
    ASSERT_EQ(qel_set_svga_mode(0x101), 0);
    EXPECT_EQ(bios_vram()[1000], 0);
}

TEST_F(Adapter, WindowsResolveAtTheirPositions)
{
    ASSERT_TRUE(bios_select_adapter("gran4k"));
    ASSERT_EQ(qel_set_svga_mode(0x105), 0);
    uint8_t* vram = bios_vram();
    bios_regs r;
    r.bx = 0x0000;
    r.dx = 48;  // 48 x 4 KB = bank 3 of 64 KB
    ASSERT_EQ(vbe(0x4F05, r), 0x004F);
    EXPECT_EQ(bios_window_ptr(0xA0000000), vram + 3 * 65536);
    // The offset half of the far pointer counts from the window's start: A000h:0010h is 16 bytes
    // into bank 3.
    EXPECT_EQ(bios_window_ptr(0xA0000010), vram + 3 * 65536 + 16);
    EXPECT_EQ(bios_window_read_ptr(0xA0000000), vram + 3 * 65536);
    bios_regs get;
    // BH 1 asks for the position of the window in BL. The answer is in granularity units, so 48
    // and not bank 3.
    get.bx = 0x0100;
    ASSERT_EQ(vbe(0x4F05, get), 0x004F);
    EXPECT_EQ(get.dx, 48);

    bios_regs bad;
    bad.bx = 0x0001;  // window B does not exist on this card
    EXPECT_EQ(vbe(0x4F05, bad), 0x014F);
    // BH 2 is neither a set nor a get.
    bad.bx = 0x0200;
    EXPECT_EQ(vbe(0x4F05, bad), 0x014F);
}

// A window set takes a short way through int 10h when nothing watches: it must answer,
// and move the windows, exactly as the watched call does, and a watcher sees every call.
// Among the sets, one to where window A stands and one a unit past it.
TEST_F(Adapter, WindowCallsAnswerAlikeWatchedOrNot)
{
    struct row {
        const char* adapter;
        uint16_t ax, bx, dx;
    } rows[] = {
        {"vbe12", 0x4F05, 0x0000, 7},      {"gran4k", 0x4F05, 0x0000, 48},
        {"vbe12", 0x4F05, 0x0000, 2},      {"vbe12", 0x4F05, 0x0000, 3},
        {"gran4k", 0x4F05, 0x0000, 2},     {"splitwin", 0x4F05, 0x0001, 0},
        {"splitwin", 0x4F05, 0x0001, 3},   {"vbe12", 0x4F05, 0x0001, 3},  // no window B
        {"vbe12", 0x4F05, 0x0002, 1},      {"vbe12", 0x4F05, 0x0200, 1},
        {"vbe12", 0x4F05, 0x0100, 0},      {"novbe", 0x4F05, 0x0000, 5},
        {"vbe12", 0x4F06, 0x0000, 5},      {"vbe12", 0x1234, 0x0000, 5},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(testing::Message() << c.adapter << " ax " << std::hex << c.ax << " bx " << c.bx);
        bios_regs out[2];
        uint32_t place[2][2];
        // Pass 0 makes the call unobserved, pass 1 under the log. Both select the card again and
        // repeat the set to 2, so the call under test meets the same windows each time.
        for (int watched = 0; watched < 2; ++watched) {
            ASSERT_TRUE(bios_select_adapter(c.adapter));
            bios_regs set;
            set.dx = 2;
            vbe(0x4F05, set);  // window A off 0, so that a get has something to read
            bios_regs r;
            r.bx = c.bx;
            r.dx = c.dx;
            // A marker: a path that disturbed CX would show when the two passes are compared.
            r.cx = 0x5555;
            // Made after the set to 2, so that the log's one entry is the call under test.
            call_log log;
            if (!watched)
                bios_set_observer(nullptr, nullptr);
            vbe(c.ax, r);
            out[watched] = r;
            // Where stores and loads through the segment land, as offsets into video memory. Both
            // are kept because on splitwin they go through different windows.
            place[watched][0] = uint32_t(bios_window_ptr(bios_adapter().seg_a << 16) - bios_vram());
            place[watched][1] = uint32_t(bios_window_read_ptr(bios_adapter().seg_a << 16) - bios_vram());
            if (watched) {
                ASSERT_EQ(log.calls.size(), 1u);
                // The first of the pair holds the registers as the call was made, the second as it
                // returned.
                EXPECT_EQ(log.calls[0].first.ax, c.ax);
                EXPECT_EQ(log.calls[0].first.bx, c.bx);
                EXPECT_EQ(log.calls[0].first.dx, c.dx);
                EXPECT_EQ(log.calls[0].second.ax, r.ax);
                EXPECT_EQ(log.calls[0].second.dx, r.dx);
            }
        }
        EXPECT_EQ(out[0].ax, out[1].ax);
        EXPECT_EQ(out[0].bx, out[1].bx);
        EXPECT_EQ(out[0].cx, out[1].cx);
        EXPECT_EQ(out[0].dx, out[1].dx);
        EXPECT_EQ(place[0][0], place[1][0]);
        EXPECT_EQ(place[0][1], place[1][1]);
    }
}

// A state saved on a card of 4 KB steps and restored on one of 64 KB leaves window A between
// the second card's steps, where no DX puts it: a set there still moves it.
TEST_F(Adapter, AWindowRestoredBetweenStepsMovesOnASet)
{
    ASSERT_TRUE(bios_select_adapter("gran4k"));
    ASSERT_EQ(qel_set_svga_mode(0x101), 0);
    uint16_t size = 0;
    ASSERT_EQ(sub_03(&size), 0);
    // The buffer's size comes from the card: sub_03 turns the BIOS's count of 64-byte blocks into
    // bytes.
    std::vector<uint8_t> state(size);
    bios_regs r;
    r.dx = 1;  // 4 KB
    ASSERT_EQ(vbe(0x4F05, r), 0x004F);
    ASSERT_EQ(sub_04(state.data()), 0);
    ASSERT_TRUE(bios_select_adapter("vbe12"));
    ASSERT_EQ(sub_05(state.data()), 0);
    uint8_t* vram = bios_vram();
    // 4096 is a sixteenth of this card's 64 KB step, so the window now stands at no multiple of
    // it.
    ASSERT_EQ(bios_window_ptr(0xA0000000), vram + 4096);
    bios_regs set;
    // Dividing the window's place by the step gives 4096 / 65536 = 0, the very position asked for.
    // Code that compared only these quotients would take the window as already there and leave it
    // at 4096.
    set.dx = 0;
    ASSERT_EQ(vbe(0x4F05, set), 0x004F);
    EXPECT_EQ(bios_window_ptr(0xA0000000), vram);
}

TEST_F(Adapter, SplitWindowsStoreThroughBAndLoadThroughA)
{
    ASSERT_TRUE(bios_select_adapter("splitwin"));
    ASSERT_EQ(qel_init(0x0101), 0);
    // The card reports A as readable only and B as writable only, so the library has to use a
    // different window for each direction.
    EXPECT_EQ(ReadWin, 0);
    EXPECT_EQ(WriteWin, 1);
    sub_06(0, 1);  // read window A on bank 1
    sub_06(1, 2);  // write window B on bank 2
    bios_window_ptr(WriteWinBaseAddr)[5] = 0x5A;
    EXPECT_EQ(bios_vram()[2 * 65536 + 5], 0x5A);
    // Planted straight in video memory, so that the check depends on window A alone and not on a
    // store through B.
    bios_vram()[65536 + 5] = 0x33;
    EXPECT_EQ(bios_window_read_ptr(ReadWinBaseAddr)[5], 0x33);
    // Both windows share A000h: the segment alone decides nothing.
    EXPECT_EQ(bios_window_ptr(0xA0000000), bios_vram() + 2 * 65536);
    EXPECT_EQ(bios_window_read_ptr(0xA0000000), bios_vram() + 65536);
}

TEST_F(Adapter, BanksBeyondVideoMemoryLandInTheSink)
{
    for (const char* name : {"vbe12", "gran4k", "splitwin"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(bios_select_adapter(name));
        ASSERT_EQ(qel_init(0x0107), 0);
        uint8_t* vram = bios_vram();
        const uint32_t size = bios_vram_size();
        // 2 MB / 64 KB = 32 banks, numbered 0 to 31, so the first bank tried below is the one just
        // past the end.
        const uint32_t banks = size / WinBytes;
        // For FFFFh the product in window_call wraps to 16 bits: FFFFh * 64 gives FFC0h KB. That
        // is DX 3FFh in steps of 64 KB or 3FF0h in steps of 4 KB, both still far beyond 2 MB.
        for (uint16_t bank : {uint16_t(banks), uint16_t(banks + 7), uint16_t(0xFFFF)}) {
            sub_06(WriteWin, bank);
            uint8_t* p = bios_window_ptr(WriteWinBaseAddr);
            EXPECT_GE(p, vram + size);
            // Fills a whole window, so the sink has to have room for WinBytes bytes wherever p
            // points.
            std::memset(p, 0xEE, WinBytes);
        }
        // Any byte other than 0 would be a store that came back round into video memory.
        for (uint32_t i = 0; i < size; ++i)
            ASSERT_EQ(vram[i], 0) << "byte " << i;
    }
}

TEST_F(Adapter, WindowStraddlingTheEndSpillsIntoTheSink)
{
    ASSERT_TRUE(bios_select_adapter("gran4k"));
    ASSERT_EQ(qel_set_svga_mode(0x101), 0);
    const uint32_t size = bios_vram_size();
    bios_regs r;
    // 2 MB / 4 KB = 512 steps, so DX is 511.
    r.dx = uint16_t(size / 4096 - 1);  // the window's first 4 KB are the last of memory
    ASSERT_EQ(vbe(0x4F05, r), 0x004F);
    uint8_t* p = bios_window_ptr(0xA0000000);
    EXPECT_EQ(p, bios_vram() + size - 4096);
    // Of these 64 KB the first 4 KB belong to video memory and the other 60 KB run past its end.
    std::memset(p, 0x11, 65536);
    EXPECT_EQ(bios_vram()[size - 1], 0x11);
    // The byte just below the window, which the fill must not reach.
    EXPECT_EQ(bios_vram()[size - 4097], 0);
}

TEST_F(Adapter, SegmentsThatAreNoWindowResolveToTheSink)
{
    ASSERT_EQ(qel_set_svga_mode(0x101), 0);
    // The sink starts where video memory ends, so this is its first byte. Even the far pointer 0
    // resolves there rather than to null.
    EXPECT_EQ(bios_window_ptr(0xB0000000), bios_vram() + bios_vram_size());
    EXPECT_EQ(bios_window_ptr(0x00000000), bios_vram() + bios_vram_size());
}

TEST_F(Adapter, SavedStateRestoresModeWindowsCursorAndPalette)
{
    uint16_t size = 0;
    ASSERT_EQ(sub_03(&size), 0);
    // The fixed buffer below relies on this bound; a state that grew past 1024 bytes would overrun
    // it.
    ASSERT_LE(size, 1024);
    uint8_t state[1024];
    ASSERT_EQ(qel_set_svga_mode(0x103), 0);
    sub_06(0, 4);
    qel_set_display_start(0, 20);
    qel_write_color_register(200, 1, 2, 3);
    qel_set_text_cursor(7, 9);
    ASSERT_EQ(sub_04(state), 0);

    // Mode and palette entry are changed after the save, so the values expected below can only
    // come from the restore.
    ASSERT_EQ(qel_set_svga_mode(0x101), 0);
    qel_write_color_register(200, 9, 9, 9);
    bios_vram()[123] = 42;
    ASSERT_EQ(sub_05(state), 0);

    uint16_t mode = 0, pos = 0, x = 0, y = 0;
    qel_get_svga_mode(&mode);
    sub_07(0, &pos);
    qel_get_display_start(&x, &y);
    EXPECT_EQ(mode, 0x103);
    EXPECT_EQ(pos, 4);
    EXPECT_EQ(y, 20);
    EXPECT_EQ(bios_dac()[200][0], 1);
    EXPECT_EQ(bios_dac()[200][2], 3);
    EXPECT_EQ(bios_vram()[123], 42);  // memory is not part of the state
    bios_regs cur;
    cur.ax = 0x0300;
    int10(cur);
    // DH is the row and DL the column: 7 and 9 as set before the save.
    EXPECT_EQ(cur.dx, 0x0709);

    // A buffer of zeros was never filled by a save, and the restore must refuse it with AH 1.
    uint8_t junk[1024] = {};
    EXPECT_EQ(sub_05(junk), 1);
}

// Runs tagdump with one setting, given as NAME=value, and answers its prompt with a file the new
// folder does not hold, so the dialogue stays short.
run_result run_tagdump(const std::string& setting)
{
    temp_folder tmp;
    return run_program(QEL_BIN_DIR "/tagdump", {.dir = tmp.path, .input = "missing.tif\n", .env = {setting}});
}

TEST(AdapterSetting, ListPrintsTheTableAndUnknownNamesAreRefused)
{
    run_result list = run_tagdump("QEL_ADAPTER=list");
    EXPECT_EQ(list.status, 0);
    // The space after the name makes sure that a whole name is found and not the start of a longer
    // one.
    for (int i = 0; i < adapter_count; ++i)
        EXPECT_NE(list.out.find(std::string(adapter_table[i].name) + " "), std::string::npos) << adapter_table[i].name;
    EXPECT_EQ(list.out.find("Filename"), std::string::npos);  // the program never started

    run_result bad = run_tagdump("QEL_ADAPTER=nosuchcard");
    EXPECT_NE(bad.status, 0);
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.err.find("QEL_ADAPTER=nosuchcard"), std::string::npos);

    run_result chosen = run_tagdump("QEL_ADAPTER=gran4k");
    // Only the silence on standard error is checked: the exit status belongs to the missing file,
    // not to the setting.
    EXPECT_EQ(chosen.err, "");
}

TEST(AdapterSetting, TraceNamesTheService)
{
    run_result traced = run_tagdump("QEL_TRACE=1");
    // The names of functions 03h and 13h, on standard error and so apart from the program's own
    // output.
    EXPECT_NE(traced.err.find("get cursor"), std::string::npos) << traced.err;
    EXPECT_NE(traced.err.find("write string"), std::string::npos) << traced.err;
}

// Every setting is checked at start in the same way, whatever standard output is: an
// unusable value stops either program with one line naming it and what it takes.
TEST(Settings, EveryValueIsCheckedAtStart)
{
    // Messages are compared whole, so a change to the card names or their order has to be repeated
    // here.
    const char* adapters = "vbe12, gran4k, splitwin, noext, notext, planar4, novbe, infofail, char103 or list";
    const struct {
        const char* setting;
        const char* value;
        std::string line;  // on standard error; "" for a value taken
        int status;
    } cases[] = {
        {"QEL_TERMINAL_GRAPHICS", "bogus",
         "QEL_TERMINAL_GRAPHICS=bogus: unknown graphics; use auto, kitty, iterm, sixel or symbols", 2},
        {"QEL_TERMINAL_GRAPHICS", "sixel", "", 0},
        {"QEL_ASPECT", "round", "QEL_ASPECT=round: unknown aspect; use square", 2},
        {"QEL_ASPECT", "square", "", 0},
        {"QEL_TRACE", "yes", "QEL_TRACE=yes: unknown trace setting; use 0 or 1", 2},
        {"QEL_TRACE", "0", "", 0},
        {"QEL_TRACE", "", "", 0},
        {"QEL_DISPLAY", "bogus", "QEL_DISPLAY=bogus: unknown display; use window, terminal, none or auto", 2},
        {"QEL_DISPLAY", "terminal", "QEL_DISPLAY=terminal: standard output is not a terminal", 2},
        {"QEL_DISPLAY", "none", "", 0},
        {"QEL_ADAPTER", "nosuchcard", std::string("QEL_ADAPTER=nosuchcard: unknown adapter; use ") + adapters, 2},
        {"QEL_ADAPTER", "noext", "", 0},
        {"QEL_SNAPSHOT_DIR", "missing", "QEL_SNAPSHOT_DIR=missing: No such file or directory", 2},
        {"QEL_ASPECT", "\x1b[2J", "QEL_ASPECT=?[2J: unknown aspect; use square", 2},  // no escape reaches a terminal
    };
    for (const char* program : {"tagdump", "tiffshow"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(program) + " " + c.setting + "=" + c.value);
            temp_folder tmp;
            // Rows that set QEL_DISPLAY themselves rely on the later entry of the environment
            // taking the place of none.
            run_result r = run_program(std::string(QEL_BIN_DIR "/") + program,
                                       {.dir = tmp.path, .env = {"QEL_DISPLAY=none", std::string(c.setting) + "=" + c.value}});
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.err, c.line.empty() ? "" : c.line + "\n");
            // Works both ways: a refused value must leave standard output empty, and an accepted
            // one must let the program get as far as printing something.
            EXPECT_EQ(r.out.empty(), c.status == 2) << "stopped before the dialogue: " << r.out;
        }
    }
    temp_folder tmp;
    // Both values are unusable, but the first one checked ends the program, so there is one line
    // and not two. Which of them it names is left open.
    run_result two = run_program(QEL_BIN_DIR "/tagdump", {.dir = tmp.path, .env = {"QEL_TRACE=yes", "QEL_ASPECT=round"}});
    EXPECT_EQ(two.status, 2);
    EXPECT_EQ(std::count(two.err.begin(), two.err.end(), '\n'), 1) << "one line for the first: " << two.err;
}

}  // namespace
