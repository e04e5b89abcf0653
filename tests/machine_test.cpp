// The machine on its own: linked with no object of the host, it sets modes, draws through
// its windows and its text service, and calls out only through the hooks it was given.
#include "bios/adapter.h"
#include "bios/bios.h"
#include "bios/hooks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

uint16_t call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0, void* es = nullptr)
{
    bios_regs r;
    r.ax = ax, r.bx = bx, r.cx = cx, r.dx = dx, r.es = es;
    int10(r);
    return r.ax;
}

// What the hooks heard, in order: the view at each mode set, each drawing call, each colour.
struct heard {
    std::vector<bios_screen> modes;
    int drawing = 0;
    std::vector<bool> colours;
};
heard g_heard;

void listen()
{
    g_heard = heard{};
    bios_set_hooks({[] { g_heard.modes.push_back(bios_screen_view()); }, [] { ++g_heard.drawing; },
                    [](bool on) { g_heard.colours.push_back(on); }});
}

class Machine : public ::testing::Test {
protected:
    void SetUp() override
    {
        bios_set_hooks({});
        bios_reset();
    }
    void TearDown() override
    {
        bios_watch_drawing(false);
        bios_set_hooks({});
        bios_set_text_output(nullptr, false);
    }
};

TEST_F(Machine, DrawsThroughItsWindowsWithNoHost)
{
    ASSERT_EQ(call(0x4F02, 0x101), 0x004F);
    ASSERT_EQ(bios_mode(), 0x101);
    // Pixels in the first bank, across the first bank's end and in the last rows of 640 x 480.
    struct pixel {
        uint32_t x, y;
        uint8_t colour;
    };
    const pixel pixels[] = {{0, 0, 1}, {639, 0, 2}, {255, 102, 3}, {256, 102, 4}, {320, 240, 5}, {639, 479, 6}};
    for (const pixel& p : pixels) {
        const uint32_t at = p.y * 640 + p.x;
        ASSERT_EQ(call(0x4F05, 0, 0, uint16_t(at >> 16)), 0x004F);
        bios_window_ptr(0xA0000000)[at & 0xFFFF] = p.colour;
    }
    std::vector<uint8_t> scratch(640);
    for (const pixel& p : pixels) {
        EXPECT_EQ(bios_vram()[p.y * 640 + p.x], p.colour) << "at " << p.x << "," << p.y;
        EXPECT_EQ(bios_visible_row(p.y, scratch.data())[p.x], p.colour) << "at " << p.x << "," << p.y;
    }
    // A glyph of the ROM font at text cell (1, 2): 8 x 16 cells, only colour 15 and 0 in it.
    char letter = 'A';
    call(0x1300, 0x000F, 1, 0x0102, &letter);
    int lit = 0;
    for (uint32_t y = 16; y < 32; ++y)
        for (uint32_t x = 16; x < 24; ++x) {
            const uint8_t v = bios_vram()[y * 640 + x];
            ASSERT_TRUE(v == 0 || v == 15) << "at " << x << "," << y;
            lit += v == 15;
        }
    EXPECT_GT(lit, 8) << "no glyph drawn";
    // The DAC as the view shows it.
    call(0x1010, 7, uint16_t(20 << 8 | 30), uint16_t(10 << 8));
    const bios_screen view = bios_screen_view();
    EXPECT_EQ(view.dac[7][0], 10);
    EXPECT_EQ(view.dac[7][1], 20);
    EXPECT_EQ(view.dac[7][2], 30);
}

TEST_F(Machine, TellsTheHostOfEachModeSetWithTheNewModeInTheView)
{
    listen();
    call(0x4F02, 0x105);
    call(0x4F02, 0x0003);
    EXPECT_EQ(call(0x4F02, 0x0999), 0x014F);  // no such mode: nothing set, nothing told
    ASSERT_EQ(g_heard.modes.size(), 2u);
    const bios_screen& graphics = g_heard.modes[0];
    EXPECT_EQ(graphics.mode, 0x105);
    EXPECT_TRUE(graphics.graphics);
    EXPECT_EQ(graphics.width, 1024u);
    EXPECT_EQ(graphics.height, 768u);
    const bios_screen& text = g_heard.modes[1];
    EXPECT_EQ(text.mode, 0x03);
    EXPECT_FALSE(text.graphics);
    EXPECT_EQ(text.width, 0u);
    EXPECT_EQ(text.height, 0u);
}

// The drawing hook is the dispatcher's, while the host watches drawing: never on the inline
// window answer that drawing takes for nearly every row.
TEST_F(Machine, TellsTheHostOfDrawingOnlyWhileItWatches)
{
    call(0x4F02, 0x101);
    listen();
    struct step {
        bool watched;
        uint16_t ax, dx;  // a window set (4F05h) or a DAC set (1010h)
        int told;         // drawing calls heard after it, in all
    };
    const step steps[] = {
        {false, 0x4F05, 1, 0}, {false, 0x4F05, 1, 0}, {false, 0x1010, 0, 0},
        {true, 0x4F05, 2, 1},  {true, 0x4F05, 2, 2},  {true, 0x1010, 0, 3},
        {false, 0x4F05, 3, 3},
    };
    for (const step& s : steps) {
        bios_watch_drawing(s.watched);
        call(s.ax, 0, 0, s.dx);
        EXPECT_EQ(g_heard.drawing, s.told) << std::hex << "after " << s.ax << " dx " << s.dx
                                           << (s.watched ? " watched" : "");
    }
}

// Text of mode 3 goes to the stream the machine was handed; the host hears when a colour
// is on there and when the terminal's own colours are back.
TEST_F(Machine, TellsTheHostWhenItsTextStreamHasAColour)
{
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    bios_set_text_output(out, 1);
    listen();
    const char line[] = "hi";
    call(0x1300, 0x001E, 2, 0, const_cast<char*>(line));  // yellow on blue
    call(0x1300, 0x0000, 2, 0x0100, const_cast<char*>(line));  // attribute 0: no colour
    EXPECT_EQ(g_heard.colours, (std::vector<bool>{true, false}));
    std::fflush(out);
    std::rewind(out);
    char got[64] = {};
    const size_t n = std::fread(got, 1, sizeof got - 1, out);
    std::fclose(out);
    EXPECT_EQ(std::string(got, n), "\x1b[0;93;44mhi\x1b[0mhi");
    EXPECT_EQ(bios_text_cell(0, 0, 0), 0x1E00 | 'h');
}

}  // namespace
