// The terminal's picture of the screen: the protocol chosen for a terminal, the cells the
// picture covers, and the colours that reach the terminal (never libchafa's exact bytes).
#include "host/term/term_draw.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

struct choose_case {
    const char* name;
    std::vector<std::string> env;
    const char* graphics;
    std::string da1;
    term_pixels pixels;
};

TEST(TermChoose, ProtocolFromTerminalOverrideAndReply)
{
    const std::string vt340 = "\x1b[?63;1;2;3;4;6;9;15;16;22;29c";
    const choose_case cases[] = {
        {"kitty by terminfo", {"TERM=xterm-kitty"}, nullptr, "", term_pixels::kitty},
        {"kitty by its window", {"TERM=xterm-256color", "KITTY_WINDOW_ID=3"}, "auto", "", term_pixels::kitty},
        {"iTerm2", {"TERM=xterm-256color", "TERM_PROGRAM=iTerm.app"}, "", "", term_pixels::iterm},
        {"foot has sixels", {"TERM=foot"}, nullptr, "", term_pixels::sixel},
        {"xterm as a VT340 says sixels", {"TERM=xterm"}, nullptr, vt340, term_pixels::sixel},
        {"xterm as a VT420 does not", {"TERM=xterm"}, nullptr, "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", term_pixels::symbols},
        {"a VT100 option 4 is no sixel", {"TERM=vt100"}, nullptr, "\x1b[?1;4c", term_pixels::symbols},
        {"tmux without a reply", {"TERM=tmux-256color", "TMUX=/tmp/x"}, nullptr, "", term_pixels::symbols},
        {"no reply at all", {"TERM=xterm"}, nullptr, "", term_pixels::symbols},
        {"override to symbols", {"TERM=xterm-kitty"}, "symbols", "", term_pixels::symbols},
        {"override to sixel", {"TERM=xterm"}, "sixel", "", term_pixels::sixel},
        {"override to kitty", {"TERM=xterm"}, "kitty", vt340, term_pixels::kitty},
        {"override to iterm", {"TERM=xterm"}, "iterm", "", term_pixels::iterm},
    };
    for (const auto& c : cases) {
        std::vector<char*> envp;
        std::vector<std::string> env = c.env;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        term_caps caps;
        std::string why;
        EXPECT_TRUE(term_choose(c.graphics, envp.data(), c.da1, caps, why)) << c.name << ": " << why;
        EXPECT_EQ(term_pixels_name(caps.pixels), std::string(term_pixels_name(c.pixels))) << c.name;
    }
}

TEST(TermChoose, ColoursFromTheTerminal)
{
    const std::pair<const char*, term_colours> cases[] = {
        {"TERM=xterm-256color", term_colours::truecolour},
        {"TERM=xterm", term_colours::c256},
        {"TERM=linux", term_colours::c16},
    };
    for (const auto& [term, colours] : cases) {
        std::string e = term;
        char* envp[] = {e.data(), nullptr};
        term_caps caps;
        std::string why;
        ASSERT_TRUE(term_choose(nullptr, envp, "", caps, why));
        EXPECT_EQ(int(caps.colours), int(colours)) << term;
    }
}

TEST(TermChoose, UnknownGraphicsIsAnError)
{
    std::string e = "TERM=xterm";
    char* envp[] = {e.data(), nullptr};
    term_caps caps;
    std::string why;
    EXPECT_FALSE(term_choose("regis", envp, "", caps, why));
    EXPECT_NE(why.find("QEL_TERMINAL_GRAPHICS=regis"), std::string::npos) << why;
    EXPECT_EQ(why.find('\n'), std::string::npos);
}

// The picture stays inside the terminal, centred, with the screen's shape to within a cell;
// pixel protocols leave the last row free.
TEST(TermFit, CentredInsideWithTheAspectKept)
{
    struct fit_case {
        unsigned width, height;
        term_size size;
        term_pixels pixels;
    };
    const fit_case cases[] = {
        {640, 480, {80, 24, 0, 0}, term_pixels::symbols},
        {1024, 768, {200, 50, 0, 0}, term_pixels::symbols},
        {640, 400, {120, 40, 960, 800}, term_pixels::symbols},
        {640, 480, {80, 24, 800, 480}, term_pixels::sixel},
        {1280, 1024, {40, 60, 400, 1200}, term_pixels::kitty},
        {320, 200, {1, 1, 0, 0}, term_pixels::iterm},
    };
    for (const auto& c : cases) {
        term_caps caps;
        caps.pixels = c.pixels;
        term_place p = term_fit(c.width, c.height, c.size, caps);
        unsigned rows = c.pixels == term_pixels::symbols || c.size.rows == 1 ? c.size.rows : c.size.rows - 1;
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " in " +
                     std::to_string(c.size.cols) + "x" + std::to_string(c.size.rows));
        ASSERT_GE(p.cols, 1u);
        ASSERT_GE(p.rows, 1u);
        EXPECT_LE(p.col + p.cols, c.size.cols);
        EXPECT_LE(p.row + p.rows, rows);
        EXPECT_LE(c.size.cols - p.cols - 2 * p.col, 1u) << "centred across";
        EXPECT_LE(rows - p.rows - 2 * p.row, 1u) << "centred down";
        EXPECT_TRUE(p.cols == c.size.cols || p.rows == rows) << "as large as fits";
        if (p.cols > 4 && p.rows > 4) {
            double shown = double(p.cols * p.cell_w) / double(p.rows * p.cell_h);
            double screen = double(c.width) / c.height;
            double cell = double(p.cell_w) / p.cell_h;
            EXPECT_NEAR(shown, screen, screen * (1.0 / p.cols + cell / p.rows) * 1.5);
        }
        if (c.size.width_px) {
            EXPECT_EQ(p.cell_w, c.size.width_px / c.size.cols);
        }
    }
}

// A screen of four quadrants in four colours.
struct quadrants {
    unsigned width = 64, height = 32;
    std::vector<uint8_t> pixels;
    uint8_t dac[256][3] = {};

    quadrants()
    {
        const uint8_t colours[4][3] = {{63, 0, 0}, {0, 63, 0}, {0, 0, 63}, {63, 63, 63}};
        for (int i = 0; i < 4; ++i)
            for (int c = 0; c < 3; ++c)
                dac[10 + i][c] = colours[i][c];
        pixels.resize(size_t(width) * height);
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x)
                pixels[y * width + x] = uint8_t(10 + (x >= width / 2) + 2 * (y >= height / 2));
    }
    term_frame frame() const { return {width, height, pixels.data(), dac}; }
};

// The colour a cell shows, read back from the symbols: the foreground of a full block.
struct painted_cell {
    std::string glyph;
    int fg = -1;  // 0xRRGGBB, or -1 when unset
};

std::map<std::pair<unsigned, unsigned>, painted_cell> paint(const std::string& s)
{
    std::map<std::pair<unsigned, unsigned>, painted_cell> cells;
    unsigned row = 0, col = 0;
    int fg = -1;
    for (size_t i = 0; i < s.size();) {
        if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
            size_t end = s.find_first_of("ABCDEFGHJKSTfmhlr", i + 2);
            std::string params = s.substr(i + 2, end - i - 2);
            std::vector<int> v;
            for (size_t at = 0; at <= params.size();) {
                size_t semi = params.find(';', at);
                if (semi == std::string::npos)
                    semi = params.size();
                v.push_back(std::atoi(params.substr(at, semi - at).c_str()));
                at = semi + 1;
            }
            if (s[end] == 'H') {
                row = unsigned(v[0] - 1);
                col = unsigned(v.size() > 1 ? v[1] - 1 : 0);
            } else if (s[end] == 'm') {
                for (size_t k = 0; k < v.size(); ++k) {
                    if (v[k] == 0 || v[k] == 39)
                        fg = -1;
                    else if (v[k] == 38 && k + 4 < v.size() && v[k + 1] == 2) {
                        fg = v[k + 2] << 16 | v[k + 3] << 8 | v[k + 4];
                        k += 4;
                    } else if ((v[k] == 38 || v[k] == 48) && k + 2 < v.size() && v[k + 1] == 5)
                        k += 2;
                    else if (v[k] == 48 && k + 4 < v.size() && v[k + 1] == 2)
                        k += 4;
                }
            }
            i = end + 1;
            continue;
        }
        size_t len = (s[i] & 0x80) == 0 ? 1 : (s[i] & 0xE0) == 0xC0 ? 2 : (s[i] & 0xF0) == 0xE0 ? 3 : 4;
        cells[{row, col}] = {s.substr(i, len), fg};
        ++col;
        i += len;
    }
    return cells;
}

// Symbols in 24-bit colour: the colours come back exactly from the bytes.
const term_caps SYMBOLS_24BIT{term_pixels::symbols, term_colours::truecolour};

TEST(TermDraw, SymbolsShowEachQuadrantInItsColour)
{
    quadrants q;
    const term_caps caps = SYMBOLS_24BIT;
    term_place place = term_fit(q.width, q.height, {40, 24, 0, 0}, caps);
    auto cells = paint(term_draw(q.frame(), place, caps));
    const int want[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    int right[4] = {}, wrong = 0;
    for (const auto& [at, cell] : cells) {
        auto [row, col] = at;
        ASSERT_GE(row, place.row);
        ASSERT_LT(row, place.row + place.rows);
        ASSERT_GE(col, place.col);
        ASSERT_LT(col, place.col + place.cols);
        unsigned x = col - place.col, y = row - place.row;
        // Cells next to the middle lines may mix two colours.
        if ((x + 1) * 2 == place.cols || x * 2 == place.cols || (y + 1) * 2 == place.rows || y * 2 == place.rows)
            continue;
        int quad = (x * 2 >= place.cols) + 2 * (y * 2 >= place.rows);
        if (cell.glyph == "\u2588" && cell.fg == want[quad])
            ++right[quad];
        else
            ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_GT(right[i], 0) << "quadrant " << i;
}

TEST(TermDraw, SixelsDefineTheScreenColours)
{
    quadrants q;
    term_caps caps;
    caps.pixels = term_pixels::sixel;
    term_place place = term_fit(q.width, q.height, {40, 24, 400, 480}, caps);
    std::string s = term_draw(q.frame(), place, caps);
    size_t dcs = s.find("\x1bP");
    ASSERT_NE(dcs, std::string::npos);
    EXPECT_NE(s.find("q", dcs), std::string::npos);
    EXPECT_EQ(s.substr(s.size() - 2), "\x1b\\");
    // Colour registers are defined in RGB percentages: #n;2;r;g;b.
    for (const char* rgb : {";2;100;0;0", ";2;0;100;0", ";2;0;0;100", ";2;100;100;100"})
        EXPECT_NE(s.find(rgb), std::string::npos) << rgb;
}

// A second picture at the same place sends only the rows that changed, and the terminal
// then shows what a whole new picture would.
TEST(TermDraw, SymbolsResendOnlyTheRowsThatChanged)
{
    quadrants q;
    const term_caps caps = SYMBOLS_24BIT;
    term_place place = term_fit(q.width, q.height, {40, 24, 0, 0}, caps);
    term_shown_rows shown;
    std::string first = term_draw(q.frame(), place, caps, &shown);
    EXPECT_EQ(term_draw(q.frame(), place, caps, &shown), "") << "nothing changed";

    quadrants line = q;
    for (unsigned x = 0; x < line.width; ++x)
        line.pixels[3 * line.width + x] = 13;  // one white pixel row near the top
    std::string update = term_draw(line.frame(), place, caps, &shown);
    std::string whole = term_draw(line.frame(), place, caps);
    EXPECT_FALSE(update.empty());
    EXPECT_LT(update.size() * 4, whole.size()) << "a few rows, not the picture";
    auto seen = paint(first + update), fresh = paint(whole);
    ASSERT_EQ(seen.size(), fresh.size());
    for (const auto& [at, cell] : fresh) {
        EXPECT_EQ(seen[at].glyph, cell.glyph) << at.first << "," << at.second;
        EXPECT_EQ(seen[at].fg, cell.fg) << at.first << "," << at.second;
    }

    term_place moved = place;
    ++moved.col;
    EXPECT_EQ(term_draw(line.frame(), moved, caps, &shown).size(), term_draw(line.frame(), moved, caps).size())
        << "a new place is drawn whole";
}

// Each protocol's picture starts where the place is and is one image of its own kind.
TEST(TermDraw, PixelProtocolsStartAtTheirPlace)
{
    quadrants q;
    const std::pair<term_pixels, const char*> cases[] = {
        {term_pixels::sixel, "\x1b[4;6H\x1bP"},
        {term_pixels::kitty, "\x1b[4;6H\x1b_Ga=T,"},
        {term_pixels::iterm, "\x1b[4;6H\x1b]1337;File="},
    };
    for (const auto& [pixels, start] : cases) {
        term_caps caps;
        caps.pixels = pixels;
        std::string s = term_draw(q.frame(), {5, 3, 20, 10, 8, 16}, caps);
        EXPECT_NE(s.find(start), std::string::npos) << term_pixels_name(pixels);
        EXPECT_EQ(s.find("\x1b[", s.find(start) + std::strlen(start)), std::string::npos)
            << term_pixels_name(pixels) << ": one image, nothing moved after it";
    }
}

TEST(TermDraw, NothingForAnEmptyScreenOrPlace)
{
    quadrants q;
    term_caps caps;
    term_frame f = q.frame();
    f.width = 0;
    EXPECT_EQ(term_draw(f, {0, 0, 10, 10, 8, 16}, caps), "");
    EXPECT_EQ(term_draw(q.frame(), {0, 0, 0, 10, 8, 16}, caps), "");
}

}  // namespace
