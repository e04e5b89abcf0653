// The terminal's picture of the screen: the protocol chosen for a terminal, the cells the
// picture covers, and the colours that reach the terminal (never libchafa's exact bytes).
#include "host/term/term_bands.h"
#include "host/term/term_draw.h"
#include "tests/png_read.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// One row of the table: the environment as NAME=value strings, the graphics override (null when
// there is none), the terminal's reply to a device attributes query (empty when it gave none) and
// the protocol expected from them.
struct choose_case {
    const char* name;
    std::vector<std::string> env;
    const char* graphics;
    std::string da1;
    term_pixels pixels;
};

TEST(TermChoose, ProtocolFromTerminalOverrideAndReply)
{
    // A device attributes reply runs from ESC [ ? to c. Its first number is the terminal's class
    // and the others are its features, where 4 means sixels for a class such as 63. This reply
    // lists 4; the VT420 one below does not, and in the VT100 one the 4 follows class 1, so it
    // must not count.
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
        // The table is const but envp needs writable char pointers, so the strings are copied. The
        // pointers refer into this copy, which must stay alive and unchanged until term_choose
        // returns.
        std::vector<std::string> env = c.env;
        for (auto& e : env)
            envp.push_back(e.data());
        // The array ends with a null pointer, as a process environment does, since no count is
        // passed along with it.
        envp.push_back(nullptr);
        term_caps caps;
        std::string why;
        EXPECT_TRUE(term_choose(c.graphics, envp.data(), c.da1, caps, why)) << c.name << ": " << why;
        // Comparing names makes a failure readable, and the std::string on one side makes it a
        // comparison of text, not of two pointers.
        EXPECT_EQ(term_pixels_name(caps.pixels), std::string(term_pixels_name(c.pixels))) << c.name;
    }
}

TEST(TermChoose, ColoursFromTheTerminal)
{
    // With no override and no reply, TERM alone decides here: a name that ends in 256color gives
    // 24-bit colour, plain xterm gives 256 colours and the Linux console gives 16.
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
    // The message must name both the variable and the rejected value, and the check below keeps it
    // to a single line.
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
    // The last two numbers of a size are the terminal's pixels, 0 when it does not report them. 80
    // by 24 cells in 800 by 480 pixels makes cells of 10 by 20; the last case is the smallest
    // terminal, a single cell.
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
        // The rows the picture may use: all of them for symbols, one fewer for pixel protocols. A
        // terminal of one row has none to spare, and taking one away would leave 0 rows.
        unsigned rows = c.pixels == term_pixels::symbols || c.size.rows == 1 ? c.size.rows : c.size.rows - 1;
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " in " +
                     std::to_string(c.size.cols) + "x" + std::to_string(c.size.rows));
        ASSERT_GE(p.cols, 1u);
        ASSERT_GE(p.rows, 1u);
        EXPECT_LE(p.col + p.cols, c.size.cols);
        EXPECT_LE(p.row + p.rows, rows);
        // What remains after two equal margins is 0, or 1 when the spare columns are odd: 80
        // columns with a picture of 61 at column 9 leave 80 - 61 - 18 = 1. The sum is unsigned, so
        // a picture too far right wraps to a huge number and fails as well.
        EXPECT_LE(c.size.cols - p.cols - 2 * p.col, 1u) << "centred across";
        EXPECT_LE(rows - p.rows - 2 * p.row, 1u) << "centred down";
        // Without this a tiny centred picture would pass the checks above; one of the two
        // directions has to be filled.
        EXPECT_TRUE(p.cols == c.size.cols || p.rows == rows) << "as large as fits";
        // In a very small picture one cell of rounding outweighs the shape, so the ratio is
        // checked only above 4 cells each way.
        if (p.cols > 4 && p.rows > 4) {
            double shown = double(p.cols * p.cell_w) / double(p.rows * p.cell_h);
            double screen = double(c.width) / c.height;
            double cell = double(p.cell_w) / p.cell_h;
            // The tolerance shrinks as the picture gains cells. For 1280 by 1024 shown in 40
            // columns and 16 rows of 10 by 20 pixel cells, both ratios are 1.25 and the allowance
            // is 1.25 * (1/40 + 0.5/16) * 1.5, about 0.105.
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
    // Palette components have 6 bits, 0 to 63, so the 63 used below is full brightness and comes
    // out as 0xFF or 100 percent in the tests.
    uint8_t dac[256][3] = {};

    quadrants()
    {
        const uint8_t colours[4][3] = {{63, 0, 0}, {0, 63, 0}, {0, 0, 63}, {63, 63, 63}};
        for (int i = 0; i < 4; ++i)
            for (int c = 0; c < 3; ++c)
                dac[10 + i][c] = colours[i][c];
        pixels.resize(size_t(width) * height);
        // The index is 10, plus 1 in the right half, plus 2 in the lower half: 10 red, 11 green,
        // 12 blue and 13 white. The pixel at x = 40, y = 20 gets 10 + 1 + 2 = 13.
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x)
                pixels[y * width + x] = uint8_t(10 + (x >= width / 2) + 2 * (y >= height / 2));
    }
    // The frame is made from a pointer to this object's pixels, so use it only while the object
    // lives and its vector is not resized. A copied quadrants has pixels of its own.
    term_frame frame() const { return {width, height, pixels.data(), dac}; }
};

// A cell read back from the symbols: its glyph and colours, and the colour it shows when it
// is of one colour (a full block in its foreground, a space in its background).
struct painted_cell {
    std::string glyph;
    int fg = -1, bg = -1;  // 0xRRGGBB, or -1 when unset
    std::string pens;      // the colour parameters in force, as sent, in any colour mode
    // A glyph that mixes two colours gives -2, which differs from every colour and from the -1 of
    // an unset one, so it can't match an expected colour by accident.
    int solid() const { return glyph == "\u2588" ? fg : glyph == " " ? bg : -2; }
};

// Plays the bytes as a terminal would: escape sequences change the cursor and the pens, and any
// other character fills the cell at the cursor and moves it one to the right. A later write to a
// cell replaces the earlier one, so painting a first picture and its update joined together gives
// the screen after both. Lines do not wrap.
std::map<std::pair<unsigned, unsigned>, painted_cell> paint(const std::string& s)
{
    std::map<std::pair<unsigned, unsigned>, painted_cell> cells;
    unsigned row = 0, col = 0;
    int fg = -1, bg = -1;
    std::string fg_pen, bg_pen, inverse;
    for (size_t i = 0; i < s.size();) {
        if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
            // Parameters hold digits and semicolons, so the first letter found is the one that
            // ends the sequence and names it. The sequence has to be complete in the string.
            size_t end = s.find_first_of("ABCDEFGHJKSTfmhlr", i + 2);
            std::string params = s.substr(i + 2, end - i - 2);
            std::vector<int> v;
            // The <= lets an empty parameter list still yield one 0, so that ESC [ m is read as a
            // reset like ESC [ 0 m.
            for (size_t at = 0; at <= params.size();) {
                size_t semi = params.find(';', at);
                if (semi == std::string::npos)
                    semi = params.size();
                v.push_back(std::atoi(params.substr(at, semi - at).c_str()));
                at = semi + 1;
            }
            if (s[end] == 'H') {
                // The sequence counts rows and columns from 1 and the map from 0; a missing column
                // means the first.
                row = unsigned(v[0] - 1);
                col = unsigned(v.size() > 1 ? v[1] - 1 : 0);
            } else if (s[end] == 'm') {
                for (size_t k = 0; k < v.size(); ++k) {
                    // How many parameters make up one colour: 38;2;r;g;b takes 5, 38;5;n takes 3
                    // and a plain code such as 31 takes 1. The pen keeps them all as text, for
                    // example "38;5;196;".
                    size_t n = (v[k] == 38 || v[k] == 48) && k + 1 < v.size() ? (v[k + 1] == 2 ? 5 : 3) : 1;
                    std::string pen;
                    for (size_t j = k; j < k + n && j < v.size(); ++j)
                        pen += std::to_string(v[j]) + ";";
                    // Pens are kept as sent because fg and bg below understand only 24-bit
                    // colours. Background codes such as 48, 49 and 40 to 47 reach the last branch.
                    if (v[k] == 0)
                        fg_pen = bg_pen = inverse = "";
                    else if (v[k] == 7 || v[k] == 27)
                        inverse = pen;
                    else if (v[k] == 38 || v[k] == 39 || (v[k] >= 30 && v[k] <= 37) || (v[k] >= 90 && v[k] <= 97))
                        fg_pen = pen;
                    else
                        bg_pen = pen;
                    if (v[k] == 0)
                        fg = bg = -1;
                    else if (v[k] == 39)
                        fg = -1;
                    else if (v[k] == 49)
                        bg = -1;
                    else if ((v[k] == 38 || v[k] == 48) && k + 4 < v.size() && v[k + 1] == 2) {
                        (v[k] == 38 ? fg : bg) = v[k + 2] << 16 | v[k + 3] << 8 | v[k + 4];
                        // Steps over the colour's own numbers, with the loop's ++k taking the
                        // fifth. Otherwise a component of 0 would be read as a reset, or one of 7
                        // as inverse.
                        k += 4;
                    } else if ((v[k] == 38 || v[k] == 48) && k + 2 < v.size() && v[k + 1] == 5)
                        k += 2;
                }
            }
            i = end + 1;
            continue;
        }
        // The first byte of a UTF-8 character tells its length. The full block U+2588 is E2 96 88,
        // and E2 & F0 = E0 means 3 bytes. Stepping byte by byte would make three cells of it.
        size_t len = (s[i] & 0x80) == 0 ? 1 : (s[i] & 0xE0) == 0xC0 ? 2 : (s[i] & 0xF0) == 0xE0 ? 3 : 4;
        cells[{row, col}] = {s.substr(i, len), fg, bg, fg_pen + "/" + bg_pen + "/" + inverse};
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
    // In the order of palette entries 10 to 13, with 6-bit 63 widened to 0xFF.
    const int want[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    int right[4] = {}, wrong = 0;
    for (const auto& [at, cell] : cells) {
        auto [row, col] = at;
        ASSERT_GE(row, place.row);
        ASSERT_LT(row, place.row + place.rows);
        ASSERT_GE(col, place.col);
        ASSERT_LT(col, place.col + place.cols);
        // Positions inside the picture. In one of 40 columns the test below skips x = 19 and x =
        // 20, on either side of the middle line.
        unsigned x = col - place.col, y = row - place.row;
        // Cells next to the middle lines may mix two colours.
        if ((x + 1) * 2 == place.cols || x * 2 == place.cols || (y + 1) * 2 == place.rows || y * 2 == place.rows)
            continue;
        // Numbers the quadrants as the fill of the pixels does: 1 for right plus 2 for lower.
        int quad = (x * 2 >= place.cols) + 2 * (y * 2 >= place.rows);
        if (cell.solid() == want[quad])
            ++right[quad];
        else
            ++wrong;
    }
    // No wrong cell is not enough by itself, as a picture with no cells would pass, so every
    // quadrant must also show its colour at least once.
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

// A second picture at the same place sends only the cells that changed, and the terminal
// then shows what a whole new picture would.
TEST(TermDraw, SymbolsResendOnlyTheCellsThatChanged)
{
    quadrants q;
    const term_caps caps = SYMBOLS_24BIT;
    term_place place = term_fit(q.width, q.height, {40, 24, 0, 0}, caps);
    // Remembers what the terminal has been sent. A call given it returns only the difference and
    // brings it up to date, so every string drawn with it must reach the terminal, in order. Calls
    // without it return a whole picture and leave it alone.
    term_sent shown;
    std::string first = term_draw(q.frame(), place, caps, &shown);
    EXPECT_EQ(term_draw(q.frame(), place, caps, &shown), "") << "nothing changed";

    quadrants line = q;
    for (unsigned x = 0; x < line.width; ++x)
        line.pixels[3 * line.width + x] = 13;  // one white pixel row near the top
    std::string update = term_draw(line.frame(), place, caps, &shown);
    std::string whole = term_draw(line.frame(), place, caps);
    EXPECT_FALSE(update.empty());
    EXPECT_LT(update.size() * 2, whole.size()) << "a row, not the picture";
    // The update makes sense only on top of the first picture, so both are played together before
    // they are compared with a whole new one.
    auto seen = paint(first + update), fresh = paint(whole);
    // The sizes must match first, because seen[at] adds an empty cell to the map when one is
    // missing.
    ASSERT_EQ(seen.size(), fresh.size());
    for (const auto& [at, cell] : fresh) {
        EXPECT_EQ(seen[at].glyph, cell.glyph) << at.first << "," << at.second;
        EXPECT_EQ(seen[at].fg, cell.fg) << at.first << "," << at.second;
        EXPECT_EQ(seen[at].bg, cell.bg) << at.first << "," << at.second;
    }

    // A few pixels change a few cells, not their rows.
    quadrants dot = line;
    // A green square of 4 by 4 pixels in the blue quadrant. At 40 columns for 64 pixels it is 4 *
    // 40 / 64 = 2.5 columns wide, so only a few cells can differ.
    for (unsigned y = 20; y < 24; ++y)
        for (unsigned x = 8; x < 12; ++x)
            dot.pixels[y * dot.width + x] = 11;
    std::string cells = term_draw(dot.frame(), place, caps, &shown);
    EXPECT_GT(paint(cells).size(), 0u);
    // Painting the update alone counts the cells it sends, where its size in bytes would also
    // count cursor moves and colours.
    EXPECT_LE(paint(cells).size(), 12u) << "cells sent again of a row of " << place.cols;
    auto now = paint(first + update + cells), all = paint(term_draw(dot.frame(), place, caps));
    for (const auto& [at, cell] : all) {
        EXPECT_EQ(now[at].glyph, cell.glyph) << at.first << "," << at.second;
        EXPECT_EQ(now[at].fg, cell.fg) << at.first << "," << at.second;
        EXPECT_EQ(now[at].bg, cell.bg) << at.first << "," << at.second;
    }

    // What was sent holds for one place only. One column further right, no cell on the terminal
    // can be reused, so the update must be as long as a whole picture.
    term_place moved = place;
    ++moved.col;
    EXPECT_EQ(term_draw(line.frame(), moved, caps, &shown).size(), term_draw(line.frame(), moved, caps).size())
        << "a new place is drawn whole";
}

// In every colour mode a change sent alone leaves each cell with the glyph and the colours a
// whole new picture gives it.
TEST(TermDraw, SymbolUpdatesInEveryColourMode)
{
    for (term_colours colours : {term_colours::truecolour, term_colours::c256, term_colours::c16, term_colours::mono}) {
        SCOPED_TRACE(int(colours));
        quadrants q;
        const term_caps caps{term_pixels::symbols, colours};
        term_place place = term_fit(q.width, q.height, {40, 24, 0, 0}, caps);
        term_sent sent;
        std::string shown = term_draw(q.frame(), place, caps, &sent);
        // Diagonal stripes of all four colours, laid across both middle lines (x = 32 and y = 16),
        // so that many cells mix colours and need glyphs other than a plain block or space.
        for (unsigned y = 9; y < 20; ++y)
            for (unsigned x = 20; x < 44; ++x)
                q.pixels[y * q.width + x] = uint8_t(10 + (x + y) % 4);
        std::string update = term_draw(q.frame(), place, caps, &sent);
        EXPECT_FALSE(update.empty());
        auto seen = paint(shown + update), fresh = paint(term_draw(q.frame(), place, caps));
        ASSERT_EQ(seen.size(), fresh.size());
        int differ = 0;
        // Compares the pens and not fg and bg, because paint leaves those two unset for indexed
        // colours and differences there would go unseen. The differences are counted to give one
        // failure per mode instead of one per cell.
        for (const auto& [at, cell] : fresh)
            differ += seen[at].glyph != cell.glyph || seen[at].pens != cell.pens;
        EXPECT_EQ(differ, 0) << "cells";
    }
}

// Each protocol's picture starts where the place is and is one image of its own kind.
TEST(TermDraw, PixelProtocolsStartAtTheirPlace)
{
    quadrants q;
    // The place used below has column 5 and row 3 counted from 0, which the cursor sequence writes
    // from 1 and row first: 4;6.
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
        // No further ESC [ may follow, as a second cursor move would mean the picture was sent in
        // several parts.
        EXPECT_EQ(s.find("\x1b[", s.find(start) + std::strlen(start)), std::string::npos)
            << term_pixels_name(pixels) << ": one image, nothing moved after it";
    }
}

// A terminal that shows pixels, as far as these pictures use it: the cursor placed, sixels
// painted from it, iTerm2's images over their cells, and kitty's images by id above them
// (a higher id above a lower one). What it shows is what a person would see.
struct pixel_terminal {
    unsigned cell_w, cell_h, width, height;
    std::vector<uint8_t> painted;  // sixels and iTerm2's images, RGB
    struct image {
        unsigned x, y, w, h;
        std::vector<uint8_t> rgb;
    };
    // Ordered by id, which screen() relies on to lay higher ids over lower ones.
    std::map<uint32_t, image> images;  // kitty's, by id
    unsigned col = 0, row = 0;
    std::string pending_keys, pending_data;  // a kitty image in pieces
    // Whatever this model does not expect is noted here and skipped, and the tests require the
    // list to be empty.
    std::vector<std::string> faults;

    // painted is sized from width and height, which works because they are declared, and so
    // initialised, before it.
    pixel_terminal(unsigned cols, unsigned rows, unsigned cw, unsigned ch)
        : cell_w(cw), cell_h(ch), width(cols * cw), height(rows * ch), painted(size_t(width) * height * 3, 0)
    {
    }

    // Reads digits from at and leaves at on the first character after them. With no digit there it
    // returns 0 and at does not move.
    static unsigned number(const std::string& s, size_t& at)
    {
        unsigned v = 0;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9')
            v = v * 10 + unsigned(s[at++] - '0');
        return v;
    }

    static std::string unbase64(const std::string& in)
    {
        std::string out;
        uint32_t v = 0;
        int bits = 0;
        for (char c : in) {
            const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
            // strchr also finds the terminating zero of the digits, so a zero byte is ruled out
            // first. Padding and other characters outside the alphabet are skipped.
            const char* d = c ? std::strchr(digits, c) : nullptr;
            if (!d)
                continue;
            v = v << 6 | uint32_t(d - digits);
            bits += 6;
            // Each character adds 6 bits and a byte goes out once 8 are waiting: after the first
            // two there are 12, so one byte leaves and 4 bits stay. Bits already used are masked
            // off by & 0xFF.
            if (bits >= 8) {
                bits -= 8;
                out += char((v >> bits) & 0xFF);
            }
        }
        return out;
    }

    void paint(unsigned x, unsigned y, const uint8_t* rgb)
    {
        if (x < width && y < height)
            std::memcpy(&painted[(size_t(y) * width + x) * 3], rgb, 3);
        else
            faults.push_back("painted outside the terminal");
    }

    void sixel(const std::string& s)
    {
        size_t at = s.find('q');
        // The picture starts at the cursor's cell. x and y count pixels within it, and h clips its
        // height once the raster attributes have given one.
        unsigned x0 = col * cell_w, y0 = row * cell_h, x = 0, y = 0, h = height;
        uint8_t colours[256][3] = {};
        unsigned current = 0;
        for (++at; at < s.size();) {
            char c = s[at];
            if (c == '"') {
                // The raster attributes are four numbers after a quote, of which only the last,
                // the height in pixels, is used. Each ++at steps over the quote or a semicolon.
                ++at;
                number(s, at);
                ++at;
                number(s, at);
                ++at;
                number(s, at);
                ++at;
                h = number(s, at);
            } else if (c == '#') {
                ++at;
                // A number alone selects a colour register; with more parameters after it, it also
                // defines that register. The first of those names the colour system and is
                // skipped, and the next three are percentages.
                current = number(s, at) & 255;
                if (at < s.size() && s[at] == ';') {
                    ++at;
                    number(s, at);
                    unsigned v[3];
                    for (unsigned& p : v) {
                        ++at;
                        p = number(s, at);
                    }
                    for (int k = 0; k < 3; ++k)
                        colours[current][k] = uint8_t((v[k] * 255 + 50) / 100);
                }
            } else if (c == '$' || c == '-') {
                // Both return to the left edge. $ stays in the band so that another colour can be
                // laid over it, and - goes down to the next band of 6 pixel rows.
                x = 0;
                y += c == '-' ? 6 : 0;
                ++at;
            } else {
                unsigned n = 1;
                // ! and a count repeat the character that follows them.
                if (c == '!') {
                    ++at;
                    n = number(s, at);
                    c = s[at];
                }
                ++at;
                // A character less 63 is a column of 6 pixels with the lowest bit on top: ~ is 63,
                // all six, and @ is 1, the top one. Clear bits leave what earlier colours painted.
                // The last band may reach below the picture: at a height of 16 the band at y = 12
                // paints 4 rows.
                for (unsigned k = 0; k < n; ++k, ++x)
                    for (unsigned b = 0; b < 6; ++b)
                        if ((c - 63) >> b & 1 && y + b < h)
                            paint(x0 + x, y0 + y + b, colours[current]);
            }
        }
    }

    // Takes the image's position from the cursor and its pixels from the PNG. The image must
    // measure exactly its cells in pixels, as this model does not scale; another size is a fault,
    // yet the image is still shown.
    bool decode(const std::string& data, unsigned cols, unsigned rows, image& im)
    {
        im.x = col * cell_w;
        im.y = row * cell_h;
        if (!read_png_rgb(unbase64(data), im.w, im.h, im.rgb)) {
            faults.push_back("an image that is no PNG");
            return false;
        }
        if (im.w != cols * cell_w || im.h != rows * cell_h)
            faults.push_back("an image not of its cells' size");
        return true;
    }

    void kitty(const std::string& s)
    {
        size_t semi = s.find(';');
        std::string keys = s.substr(0, semi), data = semi == std::string::npos ? "" : s.substr(semi + 1);
        // A comma is put before both the list and the name, so that a key matches only at its
        // start. In "a=T,i=7" the text ",i=" is found at 4 of the lengthened list, and 4 + 3 - 1 =
        // 6 is where the 7 stands in the original.
        auto key = [](const std::string& k, const char* name) {
            std::string n = std::string(",") + name + "=";
            size_t at = ("," + k).find(n);
            if (at == std::string::npos)
                return std::string();
            std::string rest = k.substr(at + n.size() - 1);
            return rest.substr(0, rest.find(','));
        };
        // m=1 says that more pieces follow. It is read from this piece before keys is replaced by
        // those of the first.
        bool more = key(keys, "m") == "1";
        // Pieces after the first carry on its image: their data is appended, and the command runs
        // with the first piece's keys when the last one arrives. The base64 text is joined before
        // it is decoded.
        if (!pending_keys.empty()) {
            pending_data += data;
            if (more)
                return;
            keys = pending_keys;
            data = pending_data;
            pending_keys.clear();
        } else if (more) {
            pending_keys = keys;
            pending_data = data;
            return;
        }
        // With q=2 kitty sends neither success nor error replies, which would otherwise arrive as
        // if typed at the keyboard.
        if (key(keys, "q") != "2")
            faults.push_back("a command the terminal answers");
        std::string a = key(keys, "a"), d = key(keys, "d");
        uint32_t id = uint32_t(std::strtoul(key(keys, "i").c_str(), nullptr, 10));
        if (a == "d" && d == "A")
            images.clear();
        else if (a == "d" && (d == "I" || d == "i"))
            images.erase(id);
        else if (a == "T") {
            image im;
            // An image sent with an id already in use takes the old one's place. If its data can't
            // be decoded, the old image stays.
            if (decode(data, unsigned(std::atoi(key(keys, "c").c_str())), unsigned(std::atoi(key(keys, "r").c_str())), im))
                images[id] = std::move(im);
        } else
            faults.push_back("kitty command " + keys);
    }

    void iterm(const std::string& s)
    {
        size_t colon = s.find(':');
        auto field = [&](const char* name) {
            size_t at = s.find(std::string(name) + "=");
            // Only a field before the colon counts, since the image data follows it; a missing one
            // gives 0. Width and height are in cells here, which decode turns into pixels.
            return at < colon ? unsigned(std::atoi(s.c_str() + at + std::strlen(name) + 1)) : 0u;
        };
        image im;
        if (!decode(s.substr(colon + 1), field("width"), field("height"), im))
            return;
        // These pixels go into the same layer as sixels, so a later image simply covers what was
        // there.
        for (unsigned y = 0; y < im.h; ++y)
            for (unsigned x = 0; x < im.w; ++x)
                paint(im.x + x, im.y + y, &im.rgb[(size_t(y) * im.w + x) * 3]);
    }

    // Splits the output into sequences and hands each to its protocol. The cursor, the painted
    // pixels and the images stay between calls, so an update can be fed after the picture it
    // changes.
    void feed(const std::string& s)
    {
        for (size_t i = 0; i < s.size();) {
            auto starts = [&](const char* p) { return s.compare(i, std::strlen(p), p) == 0; };
            if (starts("\x1b[")) {
                size_t at = i + 2;
                unsigned r = number(s, at), c = 1;
                if (s[at] == ';') {
                    ++at;
                    c = number(s, at);
                }
                if (s[at] == 'H') {
                    row = r - 1;
                    col = c - 1;
                } else {
                    faults.push_back("sequence " + s.substr(i + 1, at - i));
                }
                i = at + 1;
            } else if (starts("\x1bP") || starts("\x1b_G")) {
                size_t end = s.find("\x1b\\", i);
                if (s[i + 1] == 'P')
                    sixel(s.substr(i + 2, end - i - 2));
                else
                    kitty(s.substr(i + 3, end - i - 3));
                i = end + 2;
            } else if (starts("\x1b]1337;File=")) {
                size_t end = s.find('\a', i);
                // The introducer is 12 bytes long, and this sequence ends with a BEL instead of
                // ESC \.
                iterm(s.substr(i + 12, end - i - 12));
                i = end + 1;
            } else {
                faults.push_back("a byte outside every sequence");
                // Moves on by one byte so that the loop still ends after output it does not know.
                ++i;
            }
        }
    }

    std::vector<uint8_t> screen() const
    {
        // Works on a copy, so that deleting a kitty image later uncovers the painted pixels
        // beneath it. Images are cut off at the terminal's edges.
        std::vector<uint8_t> shown = painted;
        for (const auto& [id, im] : images)
            for (unsigned y = 0; y < im.h && im.y + y < height; ++y)
                for (unsigned x = 0; x < im.w && im.x + x < width; ++x)
                    std::memcpy(&shown[(size_t(im.y + y) * width + im.x + x) * 3], &im.rgb[(size_t(y) * im.w + x) * 3], 3);
        return shown;
    }
};

// A screen of 320 x 192 in sixteen colours, speckled so that no picture of it is cheap, and
// what a program writes on it: glyphs of 8 x 16 pixels in another colour.
struct speckled {
    unsigned width = 320, height = 192;
    std::vector<uint8_t> pixels;
    uint8_t dac[256][3] = {};

    speckled()
    {
        // Entries 0 to 15 are the speckles. The rest are for what the tests draw over them, so a
        // change to one group's colours leaves the other alone.
        for (int i = 0; i < 32; ++i)
            for (int c = 0; c < 3; ++c)
                dac[i][c] = uint8_t((i * (7 + 13 * c) + 5 * c) % 64);
        pixels.resize(size_t(width) * height);
        // A fixed seed gives the same speckles on each run. The multiplication wraps at 32 bits by
        // design, and the upper bits are used because the low ones of such a generator repeat
        // quickly.
        uint32_t seed = 1;
        for (auto& p : pixels) {
            seed = seed * 1103515245 + 12345;
            p = uint8_t((seed >> 16) % 16);
        }
    }
    // Sets about a third of the pixels in a slanted pattern and leaves the others. It does not
    // check the edges: x may be at most 312 and y at most 176.
    void glyph(unsigned x, unsigned y, uint8_t colour)
    {
        for (unsigned dy = 0; dy < 16; ++dy)
            for (unsigned dx = 0; dx < 8; ++dx)
                if ((dx + dy) % 3 == 0)
                    pixels[(y + dy) * width + x + dx] = colour;
    }
    term_frame frame() const { return {width, height, pixels.data(), dac}; }
};

// Each change sent alone leaves the terminal showing what a whole picture of the frame
// shows, and costs a small part of it; a new palette over most of the screen is a whole
// picture. At one pixel a pixel the whole picture is the screen itself.
TEST(TermDraw, PixelBandsShowWhatAWholePictureShows)
{
    struct step {
        const char* name;
        void (*change)(speckled&);
        size_t share;  // the update at most 1/share of the whole picture (0: any size)
    };
    // The steps build on one another, as they all change the same screen. The colour step alters
    // entry 22, which matters only because the step before it drew glyphs in that colour.
    const step steps[] = {
        {"nothing", [](speckled&) {}, 0},
        {"a glyph", [](speckled& s) { s.glyph(16, 16, 20); }, 4},
        {"the glyph beside it", [](speckled& s) { s.glyph(24, 16, 21); }, 4},
        {"glyphs on rows apart", [](speckled& s) { s.glyph(200, 100, 22); s.glyph(40, 160, 22); s.glyph(300, 170, 23); }, 2},
        {"a colour the glyphs use", [](speckled& s) { s.dac[22][0] ^= 32; }, 2},
        {"a picture over the middle rows", [](speckled& s) {
             for (unsigned y = 64; y < 128; ++y)
                 for (unsigned x = 0; x < s.width; ++x)
                     s.pixels[y * s.width + x] = uint8_t(24 + (x / 8 + y / 8) % 8);
         }, 0},
        {"a new palette", [](speckled& s) { for (int i = 0; i < 16; ++i) s.dac[i][2] ^= 16; }, 0},
    };
    // The first place is 40 * 8 by 12 * 16 = 320 by 192 pixels, the screen's own size. The others
    // shrink it to 240 by 144 and 120 by 120, where one screen pixel need not match one shown
    // pixel. All fit in the 45 by 14 cells below.
    const term_place places[] = {{2, 1, 40, 12, 8, 16}, {0, 0, 30, 9, 8, 16}, {1, 0, 20, 12, 6, 10}};
    for (term_pixels pixels : {term_pixels::sixel, term_pixels::kitty, term_pixels::iterm}) {
        for (const term_place& place : places) {
            term_caps caps;
            caps.pixels = pixels;
            speckled s;
            term_sent sent;
            pixel_terminal seen(45, 14, place.cell_w, place.cell_h);
            seen.feed(term_draw(s.frame(), place, caps, &sent));
            for (const step& st : steps) {
                SCOPED_TRACE(std::string(term_pixels_name(pixels)) + " at " + std::to_string(place.cols) + "x" +
                             std::to_string(place.rows) + ", " + st.name);
                st.change(s);
                std::string update = term_draw(s.frame(), place, caps, &sent);
                // Drawn without sent, so it is a whole picture and does not disturb the chain of
                // updates.
                std::string whole = term_draw(s.frame(), place, caps);
                seen.feed(update);
                // A blank terminal for each step, so that nothing left over from earlier steps can
                // hide a difference from seen.
                pixel_terminal fresh(45, 14, place.cell_w, place.cell_h);
                fresh.feed(whole);
                EXPECT_EQ(seen.faults, std::vector<std::string>{});
                EXPECT_EQ(fresh.faults, std::vector<std::string>{});
                EXPECT_TRUE(seen.screen() == fresh.screen()) << "the terminal shows another picture";
                if (std::strcmp(st.name, "nothing") == 0) {
                    EXPECT_EQ(update, "");
                } else if (std::strcmp(st.name, "a new palette") == 0) {
                    // The speckles still cover most of the screen, so nearly all of it changes,
                    // and the update must be the whole picture byte for byte.
                    EXPECT_EQ(update, whole);
                } else if (st.share) {
                    EXPECT_LT(update.size() * st.share, whole.size()) << update.size() << " of " << whole.size();
                }
                if (place.cols * place.cell_w != s.width || place.rows * place.cell_h != s.height)
                    continue;
                // One pixel a pixel: the screen's own colours, to sixels' percent.
                std::vector<uint8_t> shown = fresh.screen();
                int off = 0;
                for (unsigned y = 0; y < s.height; ++y)
                    for (unsigned x = 0; x < s.width; ++x)
                        for (int c = 0; c < 3; ++c) {
                            // Widens 6 bits to 8 by repeating the top two bits at the bottom, so
                            // that 63 becomes 252 | 3 = 255 and 32 becomes 128 | 2 = 130.
                            int want = (s.dac[s.pixels[y * s.width + x]][c] << 2) | (s.dac[s.pixels[y * s.width + x]][c] >> 4);
                            int got = shown[((size_t(place.row * place.cell_h + y)) * fresh.width + place.col * place.cell_w + x) * 3 + c];
                            // One percent is 2.55 steps of 255, so a colour that went through
                            // sixel percentages can be a step or two off.
                            off += std::abs(want - got) > 2;
                        }
                EXPECT_EQ(off, 0) << "colour components off the screen's";
            }
        }
    }
}

// A hundred keys at a prompt: each replaces the kitty tiles it changed, so that the images
// the terminal holds stay the picture and the tiles of the prompt's row.
TEST(TermDraw, KittyImagesDoNotPileUp)
{
    term_caps caps;
    caps.pixels = term_pixels::kitty;
    const term_place place{0, 0, 40, 12, 8, 16};
    speckled s;
    term_sent sent;
    pixel_terminal seen(40, 13, 8, 16);
    seen.feed(term_draw(s.frame(), place, caps, &sent));
    // Tiles across the picture, rounded up so that a narrower last one counts too.
    const size_t across = (place.cols + KITTY_TILE_COLS - 1) / KITTY_TILE_COLS;
    size_t most = 0;
    for (unsigned key = 0; key < 100; ++key) {
        // The glyph steps through 38 columns, x = 8 to 304, within one row of cells (160 is 10 *
        // 16). When it comes back to a column after 38 keys its colour has moved on by 38 % 5 = 3,
        // so each key does change pixels and no update may be empty.
        s.glyph(8 * (key % 38) + 8, 160, uint8_t(20 + key % 5));
        std::string update = term_draw(s.frame(), place, caps, &sent);
        ASSERT_FALSE(update.empty()) << key;
        EXPECT_LT(update.size() * 10, term_draw(s.frame(), place, caps).size()) << key;
        seen.feed(update);
        // Taken after each key, since a pile that was cleared again later would not show at the
        // end.
        most = std::max(most, seen.images.size());
    }
    EXPECT_EQ(seen.faults, std::vector<std::string>{});
    EXPECT_LE(most, 1 + across) << "the picture and the prompt row's tiles";
    pixel_terminal fresh(40, 13, 8, 16);
    fresh.feed(term_draw(s.frame(), place, caps));
    EXPECT_TRUE(seen.screen() == fresh.screen());
    // A whole picture is a single image, which is the 1 in the limit above.
    EXPECT_EQ(fresh.images.size(), 1u);
}

TEST(TermDraw, NothingForAnEmptyScreenOrPlace)
{
    quadrants q;
    term_caps caps;
    term_frame f = q.frame();
    // The pixels are still there; a width of 0 alone has to give an empty string, and so does a
    // place without columns.
    f.width = 0;
    EXPECT_EQ(term_draw(f, {0, 0, 10, 10, 8, 16}, caps), "");
    EXPECT_EQ(term_draw(q.frame(), {0, 0, 0, 10, 8, 16}, caps), "");
}

}  // namespace
