// Pixels and raster lines: where each byte lands, bank and window offset, how many window
// calls it takes, and the fixed-geometry variants against the general raster line.
#include "qel_all/qel_all.h"
#include "tests/draw_support.h"
#include "tests/support.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using bank_stores = store_log::bank_stores;

// Row bytes 1, 2, 3, ...: never 0, so the store log sees every one.
struct row_bytes {
    uint8_t b[65536];
    row_bytes()
    {
        for (size_t i = 0; i < sizeof b; ++i)
            b[i] = uint8_t(1 + i % 255);
    }
};
const row_bytes ROW;

TEST(Drawing, ColourTakesTheLowByteAndMoveToDrawsNothing)
{
    draw_setup(card("vbe12"), 0x105);
    qel_set_color(0x1234);
    EXPECT_EQ(COLOR, 0x34);
    store_log log;
    qel_move_to(300, 200);
    log.finish();
    EXPECT_EQ(X_NOW, 300);
    EXPECT_EQ(Y_NOW, 200);
    EXPECT_EQ(COLOR, 0x34);
    EXPECT_TRUE(log.banks.empty());
    EXPECT_EQ(log.other_calls, 0u);
}

TEST(Drawing, NothingIsDrawnBeforeAModeDescribesTheWindow)
{
    reset_machine();
    store_log log;
    qel_set_color(9);
    qel_set_pixel(10, 10);
    qel_raster_line(0, 100, 3, ROW.b);
    qel_raster_line_x(0, 100, 3, ROW.b);
    qel_raster_line_xx(0, 100, 3, ROW.b);
    log.finish();
    EXPECT_TRUE(log.banks.empty());
    EXPECT_EQ(log.stored(), 0u);
}

struct placed {
    const char* name;
    uint16_t mode;
    void (*draw)();
    std::vector<bank_stores> banks;  // window calls in order, with what each position received
};

void check_placed(const placed& c)
{
    for (const adapter_profile& cardp : wide_window_cards()) {
        SCOPED_TRACE(std::string(c.name) + " on " + cardp.name);
        draw_setup(cardp, c.mode);
        store_log log;
        c.draw();
        log.finish();
        EXPECT_EQ(describe(log.banks), describe(c.banks));
        EXPECT_EQ(log.stored_twice(), 0u);
    }
}

TEST(Drawing, PixelsAndRasterLinesLandInTheirBankAtTheirOffset)
{
    const placed cases[] = {
        {"pixel right of the 640 split", 0x101, [] { qel_set_color(7), qel_set_pixel(300, 102); },
         {{1, {{44, 44}}}}},
        {"pixel left of the 640 split", 0x101, [] { qel_set_color(7), qel_set_pixel(5, 102); },
         {{0, {{65285, 65285}}}}},
        {"640-byte line 102 splits at column 256", 0x101, [] { qel_raster_line(0, 639, 102, ROW.b); },
         {{0, {{65280, 65535}}}, {1, {{0, 383}}}}},
        {"640-byte line 101 lies in bank 0", 0x101, [] { qel_raster_line(0, 639, 101, ROW.b); },
         {{0, {{64640, 65279}}}}},
        {"800-byte line 81 splits at column 736", 0x103, [] { qel_raster_line(0, 799, 81, ROW.b); },
         {{0, {{64800, 65535}}}, {1, {{0, 63}}}}},
        {"800-byte line 81, span right of the split", 0x103, [] { qel_raster_line(740, 760, 81, ROW.b); },
         {{1, {{4, 24}}}}},
        {"1024-byte line 63 ends bank 0", 0x105, [] { qel_raster_line(0, 1023, 63, ROW.b); },
         {{0, {{64512, 65535}}}}},
        {"1024-byte line 64 begins bank 1", 0x105, [] { qel_raster_line(1023, 0, 64, ROW.b); },
         {{1, {{0, 1023}}}}},
        {"fixed line 130 is bank 2", 0x105, [] { qel_raster_line_x(0, 1023, 130, ROW.b); },
         {{2, {{2048, 3071}}}}},
        {"fixed line with pairs", 0x105, [] { qel_raster_line_xx(0, 1023, 130, ROW.b); },
         {{2, {{2048, 3071}}}}},
        // Past the end of its scan line a span goes on at the start of the next.
        {"span past the end of 640-byte line 101", 0x101, [] { qel_raster_line(600, 1000, 101, ROW.b); },
         {{0, {{65240, 65535}}}, {1, {{0, 104}}}}},
        {"fixed span cut at column 1023", 0x105, [] { qel_raster_line_x(1000, 2000, 1, ROW.b); },
         {{0, {{2024, 2047}}}}},
        {"fixed span wholly past column 1023", 0x105, [] { qel_raster_line_xx(1024, 1030, 1, ROW.b); }, {}},
    };
    for (const placed& c : cases)
        check_placed(c);
}

TEST(Drawing, RasterLineTakesTheRowFromItsSmallerColumn)
{
    draw_setup(card("vbe12"), 0x101);
    ref_screen want;
    want.span(5, 9, 102, ROW.b);
    want.span(7, 7, 20, ROW.b + 1);
    want.span(250, 260, 102, ROW.b + 2);
    qel_raster_line(9, 5, 102, ROW.b);
    qel_raster_line(7, 7, 20, ROW.b + 1);
    qel_raster_line(260, 250, 102, ROW.b + 2);
    EXPECT_EQ(vram_diff(want.mem), "");
    EXPECT_EQ(bios_vram()[102 * 640 + 5], ROW.b[0]);
    EXPECT_EQ(bios_vram()[102 * 640 + 9], ROW.b[4]);
    EXPECT_EQ(bios_vram()[20 * 640 + 7], ROW.b[1]);
}

// A raster line reads its span's bytes of the row, not one more, even past its scan line
// or past column 1023 of the fixed variants.
TEST(Drawing, RasterLineReadsOnlyItsSpan)
{
    for (const draw_geometry& g : draw_geometries()) {
        SCOPED_TRACE(g.name);
        draw_setup(g.card, g.mode);
        ref_screen want;
        uint16_t y = 7;
        for (uint32_t n : {1u, 2u, 31u, 32u, 33u, 127u, 128u, 129u, 255u, 1024u, 5000u, 65536u}) {
            const uint8_t* row = guarded_row(n);
            const auto last = uint16_t(n - 1);
            qel_raster_line(0, last, y, row);
            want.span(0, last, y, row);
            qel_raster_line_x(uint16_t(1019 + last), 1019, y, row);
            want.fixed_span(1019, uint16_t(1019 + last), y, row);
            qel_raster_line_xx(uint16_t(1020 + last), 1020, y, row);
            want.fixed_span(1020, uint16_t(1020 + last), y, row);
            y = uint16_t(y + 80);
        }
        EXPECT_EQ(vram_diff(want.mem), "");
    }
}

TEST(Drawing, EveryRasterLineCostsOneWindowCallPerBankItTouches)
{
    for (const draw_geometry& g : draw_geometries()) {
        SCOPED_TRACE(g.name);
        draw_setup(g.card, g.mode);
        ref_screen want;
        for (uint32_t y = 0; y < YResolution; ++y) {
            call_log log;
            qel_raster_line(0, uint16_t(XResolution - 1), uint16_t(y), ROW.b + y % 7);
            want.span(0, uint16_t(XResolution - 1), uint16_t(y), ROW.b + y % 7);
            const uint32_t first = y * BytesPerScanLine, last = first + XResolution - 1;
            ASSERT_EQ(log.calls.size(), last / WinBytes - first / WinBytes + 1) << "line " << y;
            for (uint32_t i = 0; i < log.calls.size(); ++i)
                ASSERT_EQ(log.calls[i].first.ax, 0x4F05) << "line " << y;
        }
        EXPECT_EQ(vram_diff(want.mem), "");
    }
}

// Odd and even ends: the pair stores give the picture of the byte stores.
TEST(Drawing, FixedRasterLinesMatchTheGeneralOneIn1024ByteLines)
{
    for (const adapter_profile& c : wide_window_cards()) {
        SCOPED_TRACE(c.name);
        draw_setup(c, 0x105);
        ref_screen want;
        uint16_t y = 60;
        for (uint16_t start : {uint16_t(3), uint16_t(4), uint16_t(511), uint16_t(1022)}) {
            for (uint16_t end : {uint16_t(start), uint16_t(start + 1), uint16_t(start + 5), uint16_t(1023)}) {
                if (end > 1023)
                    continue;
                SCOPED_TRACE(std::to_string(start) + " to " + std::to_string(end));
                want.span(start, end, y, ROW.b + y);
                qel_raster_line_xx(end, start, y, ROW.b + y);
                want.span(start, end, uint16_t(y + 1), ROW.b + y);
                qel_raster_line_x(start, end, uint16_t(y + 1), ROW.b + y);
                ASSERT_EQ(vram_diff(want.mem), "");
                y = uint16_t(y + 2);
            }
        }
    }
}

// The row goes where the write address resolves, through the window that stores there,
// even when WriteWin names the other one: on a card whose read-only A and write-only B share
// A000h, a row drawn with WriteWin set to A moves A and lands where B stands.
TEST(Drawing, RasterLineStoresThroughTheWindowItsAddressReaches)
{
    const adapter_profile* card = bios_find_adapter("splitwin");
    ASSERT_NE(card, nullptr);
    draw_setup(*card, 0x101);
    ASSERT_EQ(WriteWin, 1);
    sub_06(1, 3);  // B on bank 3
    WriteWin = 0;
    qel_raster_line(0, 9, 0, ROW.b);
    const uint8_t* vram = bios_vram();
    for (uint32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(vram[3 * 65536 + i], ROW.b[i]) << "byte " << i;
        EXPECT_EQ(vram[i], 0) << "byte " << i;
    }
    WriteWin = 1;
}

// The fixed variants store at A000h in 64 KB banks whatever the mode: in 800-byte lines the
// picture is that of 1024-byte lines, and a smaller window takes only what it holds.
TEST(Drawing, FixedRasterLinesStayInTheWindowOfAnyCard)
{
    for (const draw_geometry& g : draw_geometries()) {
        SCOPED_TRACE(g.name);
        draw_setup(g.card, g.mode);
        ref_screen want;
        for (int y : {0, 3, 4, 63, 64, 130, 767}) {
            want.fixed_span(0, 1023, uint16_t(y), ROW.b);
            qel_raster_line_x(0, 1023, uint16_t(y), ROW.b);
            want.fixed_span(1023, 1, uint16_t(y + 200), ROW.b + 5);
            qel_raster_line_xx(1023, 1, uint16_t(y + 200), ROW.b + 5);
        }
        EXPECT_EQ(vram_diff(want.mem), "");
    }
}

}  // namespace
