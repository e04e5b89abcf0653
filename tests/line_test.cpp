// Bresenham lines: the pixels of each line and of its reverse, the window calls at bank
// boundaries, exact long lines, and the fixed-row variant against the general line; on the
// fast path, where no call is seen, video memory and the write window as those calls and the
// reference painter leave them.
#include "qel_all/qel_all.h"
#include "tests/draw_support.h"
#include "tests/support.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using line_fn = void (*)(uint16_t, uint16_t);

struct named_line {
    const char* name;
    line_fn draw;
};
const named_line both_lines[] = {{"qel_line_to", qel_line_to}, {"qel_line_to_x", qel_line_to_x}};

struct Line : window_paths {};
INSTANTIATE_TEST_SUITE_P(, Line, ::testing::ValuesIn(WINDOW_PATHS), window_path_name);

// What a line from (x0, y0) to (x1, y1) stores, window call by window call.
std::string line_stores(const adapter_profile& c, uint16_t mode, uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1,
                        line_fn draw = qel_line_to, size_t* stored = nullptr)
{
    draw_setup(c, mode);
    qel_set_color(3);
    qel_move_to(x0, y0);
    store_log log;
    draw(x1, y1);
    log.finish();
    if (stored)
        *stored = log.stored();
    return describe(log.banks);
}

// On the fast path: where video memory and the write window differ from what the line from
// (x0, y0) to (x1, y1) should leave, the reference's line or, given, the stores of banks.
std::string line_drawn(const adapter_profile& c, uint16_t mode, uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1,
                       line_fn draw = qel_line_to, const char* banks = nullptr)
{
    draw_setup(c, mode);
    qel_set_color(3);
    qel_move_to(x0, y0);
    ref_screen want;
    if (banks)
        want.stores(banks, 3);
    else
        want.line(x0, y0, x1, y1, 3);
    draw(x1, y1);
    return drawn_diff(want);
}

TEST_P(Line, ToTheCurrentPositionDoesNothingAtAll)
{
    draw_setup(card("vbe12"), 0x105);
    for (const named_line& l : both_lines) {
        SCOPED_TRACE(l.name);
        qel_move_to(17, 40);
        qel_set_color(5);
        ref_screen want;
        want.line(17, 40, 17, 40, 5);
        std::optional<store_log> log;
        if (!fast())
            log.emplace();
        l.draw(17, 40);
        if (log) {
            log->finish();
            EXPECT_TRUE(log->banks.empty());
            EXPECT_EQ(log->other_calls, 0u);
            EXPECT_EQ(ended_diff(want), "");
        } else {
            EXPECT_EQ(drawn_diff(want), "");
        }
    }
}

TEST_P(Line, DrawsTheBresenhamPixelsAndEndsAtItsPoint)
{
    struct row {
        uint16_t x0, y0, x1, y1;
        std::vector<std::string> points;  // in address order
    } rows[] = {
        {0, 0, 3, 3, {"0,0", "1,1", "2,2", "3,3"}},
        {0, 0, 2, 4, {"0,0", "1,1", "1,2", "2,3", "2,4"}},
        {2, 4, 0, 0, {"0,0", "0,1", "1,2", "1,3", "2,4"}},
        {0, 0, 4, 2, {"0,0", "1,1", "2,1", "3,2", "4,2"}},
        {4, 2, 0, 0, {"0,0", "1,0", "2,1", "3,1", "4,2"}},
        {10, 0, 0, 0, {"0,0", "1,0", "2,0", "3,0", "4,0", "5,0", "6,0", "7,0", "8,0", "9,0", "10,0"}},
        {5, 9, 5, 6, {"5,6", "5,7", "5,8", "5,9"}},
        {7, 7, 8, 7, {"7,7", "8,7"}},
    };
    for (const adapter_profile& c : wide_window_cards()) {
        for (const named_line& l : both_lines) {
            for (const row& r : rows) {
                SCOPED_TRACE(std::string(l.name) + " on " + c.name + " from " + std::to_string(r.x0) + "," +
                             std::to_string(r.y0) + " to " + std::to_string(r.x1) + "," + std::to_string(r.y1));
                draw_setup(c, 0x105);
                qel_set_color(9);
                qel_move_to(r.x0, r.y0);
                ref_screen want;
                want.line(r.x0, r.y0, r.x1, r.y1, 9);
                l.draw(r.x1, r.y1);
                EXPECT_EQ(points_of(9), r.points);
                EXPECT_EQ(drawn_diff(want), "");
            }
        }
    }
}

// A line positions the window at its first pixel and moves it where its pixels leave it.
TEST_P(Line, FollowsTheWindowAcrossBankBoundaries)
{
    struct row {
        const char* name;
        uint16_t mode, x0, y0, x1, y1;
        const char* banks;
    } rows[] = {
        {"down across the 640 split", 0x101, 300, 100, 300, 104, "bank 0: 64300 64940; bank 1: 44 684 1324"},
        {"up across the 640 split", 0x101, 300, 102, 300, 101, "bank 1: 44; bank 0: 64940"},
        {"along the split line", 0x101, 250, 102, 260, 102, "bank 0: 65530-65535; bank 1: 0-4"},
        {"back along the split line", 0x101, 260, 102, 250, 102, "bank 1: 0-4; bank 0: 65530-65535"},
        {"along the 800 split line 81", 0x103, 730, 81, 740, 81, "bank 0: 65530-65535; bank 1: 0-4"},
        {"into row 64 of 1024-byte lines", 0x105, 1020, 63, 1023, 64, "bank 0: 65532-65533; bank 1: 1022-1023"},
        {"past the end of scan line 63", 0x105, 1020, 63, 1030, 63, "bank 0: 65532-65535; bank 1: 0-6"},
    };
    for (const adapter_profile& c : wide_window_cards()) {
        for (const row& r : rows) {
            SCOPED_TRACE(std::string(r.name) + " on " + c.name);
            if (fast()) {
                EXPECT_EQ(line_drawn(c, r.mode, r.x0, r.y0, r.x1, r.y1, qel_line_to, r.banks), "");
            } else {
                EXPECT_EQ(line_stores(c, r.mode, r.x0, r.y0, r.x1, r.y1), r.banks);
            }
        }
    }
}

// Where no scan line straddles a bank and the line stays inside its scan lines, the fixed-row
// variant skips the test on steps along x; elsewhere it is the general line. Either way it
// stores what qel_line_to stores, in the same banks (on the fast path: both leave what the
// reference's line leaves).
TEST_P(Line, FixedRowVariantStoresWhatTheGeneralLineStores)
{
    struct row {
        uint16_t x0, y0, x1, y1;
    } rows[] = {
        {0, 63, 1023, 64}, {1023, 64, 0, 63}, {0, 0, 799, 81},  {700, 81, 799, 81},  {799, 82, 0, 80},
        {0, 0, 639, 102},  {1000, 63, 1100, 63}, {1100, 64, 1000, 63}, {5, 500, 6, 0}, {0, 767, 1023, 0},
    };
    for (const draw_geometry& g : draw_geometries()) {
        for (const row& r : rows) {
            SCOPED_TRACE(g.name + " from " + std::to_string(r.x0) + "," + std::to_string(r.y0) + " to " +
                         std::to_string(r.x1) + "," + std::to_string(r.y1));
            if (fast()) {
                EXPECT_EQ(line_drawn(g.card, g.mode, r.x0, r.y0, r.x1, r.y1), "");
                EXPECT_EQ(line_drawn(g.card, g.mode, r.x0, r.y0, r.x1, r.y1, qel_line_to_x), "");
                continue;
            }
            size_t n = 0;
            const std::string general = line_stores(g.card, g.mode, r.x0, r.y0, r.x1, r.y1);
            EXPECT_EQ(line_stores(g.card, g.mode, r.x0, r.y0, r.x1, r.y1, qel_line_to_x, &n), general);
            EXPECT_EQ(n, std::max(std::abs(r.x1 - r.x0), std::abs(r.y1 - r.y0)) + 1u);
        }
    }
}

// Differences past 16383 would overflow a 16-bit error term; the line stays exact. Forward,
// the row steps after pixel 19999 of the 40001; backward, a tie steps the same way.
TEST_P(Line, LongLinesKeepAnExactErrorTerm)
{
    struct row {
        const char* name;
        uint16_t x0, y0, x1, y1;
        const char* banks;
    } rows[] = {
        {"forward", 0, 0, 40000, 1, "bank 0: 0-19999 21024-41024"},
        {"backward", 40000, 1, 0, 0, "bank 0: 0-20000 21025-41024"},
        {"full width", 0, 0, 65535, 1, "bank 0: 0-32767 33792-65535; bank 1: 0-1023"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        if (fast()) {
            EXPECT_EQ(line_drawn(card("vbe12"), 0x105, r.x0, r.y0, r.x1, r.y1, qel_line_to, r.banks), "");
        } else {
            EXPECT_EQ(line_stores(card("vbe12"), 0x105, r.x0, r.y0, r.x1, r.y1), r.banks);
        }
    }
}

// 16-byte scan lines fit 40001 rows in memory: a steep long line, bank after bank.
TEST_P(Line, LongSteepLinesKeepAnExactErrorTerm)
{
    draw_setup(card("vbe12"), 0x105);
    BytesPerScanLine = 16;
    qel_set_color(6);
    ref_screen want;
    want.line(0, 0, 1, 40000, 6);
    for (uint32_t r = 0; r <= 40000; ++r)
        ASSERT_EQ(want.mem[r * 16 + (r >= 20000)], 6) << "row " << r;
    std::optional<call_log> calls;
    if (!fast())
        calls.emplace();
    qel_line_to(1, 40000);
    EXPECT_EQ(drawn_diff(want), "");
    if (calls) {
        EXPECT_EQ(calls->calls.size(), 10u);  // 40001 rows of 16 bytes: banks 0 to 9
    }
}

}  // namespace
