// Horizontal and vertical lines, outlines and filled rectangles: the bank and offsets of
// every store, one window call per bank, every pixel of a fill stored once, and the cases
// where a shape passes the end of its scan line; on the fast path, where no call is seen,
// video memory and the write window as those stores leave them.
#include "qel_all/qel_all.h"
#include "tests/draw_support.h"
#include "tests/support.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// One drawing case and what it must leave behind. The text in banks serves both paths: it is
// compared as it stands with what a store_log recorded, and it is handed to ref_screen::stores to
// build the expected picture where no call is seen.
struct placed {
    const char* name;
    uint16_t mode;
    void (*draw)();
    const char* banks;  // window calls in order, with the offsets each position received
    // Checked only on the logged path; the picture alone cannot show that a pixel was stored a
    // second time in the same colour.
    size_t twice;       // pixels stored under two window positions
};

// Every TEST_P below runs once for each value in WINDOW_PATHS, and fast() tells the body which
// kind of check it can make.
struct Rect : window_paths {};
INSTANTIATE_TEST_SUITE_P(, Rect, ::testing::ValuesIn(WINDOW_PATHS), window_path_name);

// Runs n cases on each card whose window fits the offsets written in the tables, which all wrap at
// 65536. Colour 8 is used throughout, so the reference is built with the same 8.
void check_placed(const placed* cases, size_t n, bool fast)
{
    for (const adapter_profile& c : wide_window_cards()) {
        for (const placed* p = cases; p != cases + n; ++p) {
            SCOPED_TRACE(std::string(p->name) + " on " + c.name);
            draw_setup(c, p->mode);
            qel_set_color(8);
            if (fast) {
                // The fast path has no log to read, so the expected stores are played into a
                // reference first and the result of the real draw is compared with that.
                ref_screen want;
                want.stores(p->banks, 8);
                p->draw();
                EXPECT_EQ(drawn_diff(want), "");
                continue;
            }
            // The log is created after the setup and the colour call, so it holds the draw alone.
            // It is finished before its banks and counts are read.
            store_log log;
            p->draw();
            log.finish();
            EXPECT_EQ(describe(log.banks), p->banks);
            EXPECT_EQ(log.stored_twice(), p->twice);
            EXPECT_EQ(log.other_calls, 0u);
        }
    }
}

TEST_P(Rect, AxisLinesFollowTheWindow)
{
    // An offset is y times the line length plus x, cut at 65536. Row 102 of 640-byte lines begins
    // at 65280, so x 250 is 65530 and x 256 is offset 0 of bank 1. Lines are not clipped at the
    // right edge: in 1024-byte lines row 63 begins at 64512, so x 1030 gives 65542, which is
    // offset 6 of bank 1 and lies in row 64.
    const placed cases[] = {
        {"h_line across the 640 split", 0x101, [] { qel_h_line(102, 250, 260); }, "bank 0: 65530-65535; bank 1: 0-4", 0},
        {"h_line_x across the 640 split", 0x101, [] { qel_h_line_x(102, 260, 250); }, "bank 0: 65530-65535; bank 1: 0-4", 0},
        {"h_line ends in either order", 0x101, [] { qel_h_line(3, 9, 5); }, "bank 0: 1925-1929", 0},
        {"h_line past the end of its scan line", 0x105, [] { qel_h_line(63, 1020, 1030); }, "bank 0: 65532-65535; bank 1: 0-6", 0},
        {"h_line_x within one bank", 0x105, [] { qel_h_line_x(62, 0, 1023); }, "bank 0: 63488-64511", 0},
        {"v_line across the 640 split", 0x101, [] { qel_v_line(300, 100, 104); }, "bank 0: 64300 64940; bank 1: 44 684 1324", 0},
        {"v_line upwards", 0x101, [] { qel_v_line(300, 102, 101); }, "bank 0: 64940; bank 1: 44", 0},
        {"v_line of one pixel", 0x101, [] { qel_v_line(7, 4, 4); }, "bank 0: 2567", 0},
        {"v_line_x bank by bank", 0x105, [] { qel_v_line_x(5, 60, 70); },
         "bank 0: 61445 62469 63493 64517; bank 1: 5 1029 2053 3077 4101 5125 6149", 0},
        {"v_line_x in 800-byte lines", 0x103, [] { qel_v_line_x(740, 80, 82); }, "bank 0: 64740; bank 1: 4 804", 0},
        {"v_line_x past the end of its scan line", 0x105, [] { qel_v_line_x(1030, 62, 63); },
         "bank 0: 64518; bank 1: 6", 0},
    };
    check_placed(cases, std::size(cases), fast());
}

TEST_P(Rect, FillStoresEachPixelOnceInTheBankThatHoldsIt)
{
    // The 640-byte cases differ in where row 102 meets the split at x 256. Columns 200 to 300
    // leave 56 pixels in bank 0 (65480-65535) and 45 in bank 1 (0-44), together the 101 of a full
    // row. Columns 300 to 400 lie wholly after the split, columns 100 to 200 wholly before it.
    // With 800-byte lines row 81 begins at 64800, so column 700 is 65500 and the split falls at
    // column 736.
    const placed cases[] = {
        {"one pixel", 0x101, [] { qel_move_to(5, 6), qel_rect_fill(5, 6); }, "bank 0: 3845", 0},
        {"row 102 split between the banks", 0x101, [] { qel_move_to(200, 100), qel_rect_fill(300, 103); },
         "bank 0: 64200-64300 64840-64940 65480-65535; bank 1: 0-44 584-684", 0},
        {"corners in the other order", 0x101, [] { qel_move_to(300, 103), qel_rect_fill(200, 100); },
         "bank 0: 64200-64300 64840-64940 65480-65535; bank 1: 0-44 584-684", 0},
        {"row 102 wholly in bank 1", 0x101, [] { qel_move_to(300, 100), qel_rect_fill(400, 103); },
         "bank 0: 64300-64400 64940-65040; bank 1: 44-144 684-784", 0},
        {"row 102 wholly in bank 0", 0x101, [] { qel_move_to(100, 100), qel_rect_fill(200, 103); },
         "bank 0: 64100-64200 64740-64840 65380-65480; bank 1: 484-584", 0},
        {"800-byte row 81 split", 0x103, [] { qel_move_to(700, 81), qel_rect_fill(799, 82); },
         "bank 0: 65500-65535; bank 1: 0-63 764-863", 0},
        {"fixed rows, bank by bank", 0x105, [] { qel_move_to(1000, 62), qel_rect_fill_x(1023, 64); },
         "bank 0: 64488-64511 65512-65535; bank 1: 1000-1023", 0},
        {"fixed rows in 800-byte lines", 0x103, [] { qel_move_to(730, 81), qel_rect_fill_x(740, 81); },
         "bank 0: 65530-65535; bank 1: 0-4", 0},
        // Columns at or past the end of the scan line are not filled.
        {"right column past the scan line", 0x101, [] { qel_move_to(630, 101), qel_rect_fill(700, 102); },
         "bank 0: 65270-65279; bank 1: 374-383", 0},
        {"right column past the scan line, fixed rows", 0x105, [] { qel_move_to(1020, 63), qel_rect_fill_x(2000, 64); },
         "bank 0: 65532-65535; bank 1: 1020-1023", 0},
        {"left column past the scan line", 0x101, [] { qel_move_to(640, 1), qel_rect_fill(65535, 65535); }, "", 0},
    };
    check_placed(cases, std::size(cases), fast());
}

// The head of a split row, the whole rows and the tail of the next split row, bank by bank,
// on every card: the window is positioned once for each bank from the first to the last.
TEST_P(Rect, FillPositionsTheWindowOncePerBank)
{
    struct rect {
        uint16_t x0, y0, x1, y1;
    };
    for (const draw_geometry& g : draw_geometries()) {
        draw_setup(g.card, g.mode);
        // Both come from globals that belong to the current mode, so the draw_setup above has to
        // run before they are read.
        const auto right = uint16_t(XResolution - 1), bottom = uint16_t(YResolution - 1);
        // The whole screen from either corner, a narrow strip from row 1 to the bottom, a strip
        // against the right edge, and a block of two by two pixels.
        const rect rects[] = {{0, 0, right, bottom}, {right, bottom, 0, 0}, {3, 1, 5, bottom},
                              {uint16_t(right - 2), 7, right, 300}, {100, 50, 101, 51}};
        for (const rect& r : rects) {
            SCOPED_TRACE(g.name + " from " + std::to_string(r.x0) + "," + std::to_string(r.y0) + " to " +
                         std::to_string(r.x1) + "," + std::to_string(r.y1));
            for (void (*fill)(uint16_t, uint16_t) : {qel_rect_fill, qel_rect_fill_x}) {
                // Set up again for each of the two fills, so that the second cannot pass on pixels
                // the first one left.
                draw_setup(g.card, g.mode);
                qel_set_color(2);
                qel_move_to(r.x0, r.y0);
                ref_screen want;
                want.rect_fill(r.x0, r.y0, r.x1, r.y1, 2);
                // Emplaced only where calls can be seen, and after the start corner is set, so
                // that nothing but the fill is recorded.
                std::optional<store_log> log;
                if (!fast())
                    log.emplace();
                fill(r.x1, r.y1);
                if (log) {
                    log->finish();
                    const uint32_t B = BytesPerScanLine, W = WinBytes;
                    // Both corners belong to the rectangle, hence the added 1. The uint16_t
                    // operands are promoted to int before the subtraction, so corners in reverse
                    // order give a negative number for abs and do not wrap.
                    const uint32_t w = uint32_t(std::abs(r.x1 - r.x0)) + 1, h = uint32_t(std::abs(r.y1 - r.y0)) + 1;
                    std::vector<int32_t> banks;
                    // Addresses of the top left and bottom right pixels. Both are really stored,
                    // so the banks holding them must appear. For a full 640 x 480 screen and a
                    // 65536-byte window the last address is 307199, which gives banks 0 to 4 in
                    // that order.
                    const uint32_t first = std::min(r.y0, r.y1) * B + std::min(r.x0, r.x1);
                    const uint32_t last = std::max(r.y0, r.y1) * B + std::max(r.x0, r.x1);
                    for (uint32_t b = first / W; b <= last / W; ++b)
                        banks.push_back(int32_t(b));
                    EXPECT_EQ(log->calls(), banks);
                    // A count of w * h with no address stored twice means that many different
                    // pixels; the picture comparison then shows that they are the right ones.
                    EXPECT_EQ(log->stored(), w * h);
                    EXPECT_EQ(log->stored_twice(), 0u);
                    EXPECT_EQ(ended_diff(want), "");
                } else {
                    EXPECT_EQ(drawn_diff(want), "");
                }
            }
        }
    }
}

// Four edges, each with its own window calls: each corner is stored twice.
TEST_P(Rect, OutlineDrawsFourEdgesAndEndsAtItsCorner)
{
    // The last field counts addresses stored more than once. An ordinary outline has its 4 corners
    // there. When it is one column wide both vertical edges cover rows 90 to 110, so all 21 pixels
    // count; when it is one row high both horizontal edges cover columns 200 to 210, which makes
    // 11.
    struct row {
        const char* name;
        uint16_t x0, y0, x1, y1;
        size_t twice;
    } rows[] = {
        {"screen border", 0, 0, 639, 479, 4},
        {"across the split", 300, 103, 200, 100, 4},
        {"one column: a vertical line drawn twice", 250, 90, 250, 110, 21},
        {"one row", 200, 5, 210, 5, 11},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        draw_setup(card("vbe12"), 0x101);
        qel_set_color(12);
        ref_screen want;
        want.rect(r.x0, r.y0, r.x1, r.y1, 12);
        qel_move_to(r.x0, r.y0);
        std::optional<store_log> log;
        if (!fast())
            log.emplace();
        qel_rect(r.x1, r.y1);
        if (!log) {
            EXPECT_EQ(drawn_diff(want), "");
            continue;
        }
        log->finish();
        EXPECT_EQ(ended_diff(want), "");
        EXPECT_EQ(log->stored_twice(), r.twice);
        // Compares where stores happened with where the reference has the colour. A stray store of
        // a value that was already there would leave the picture unchanged and show only here.
        for (uint32_t a = 0; a < want.mem.size(); ++a)
            ASSERT_EQ(log->times[a] != 0, want.mem[a] == 12) << "address " << a;
    }
}

}  // namespace
