// VGA BIOS text services 02h, 03h, 09h and 13h. In text mode 3 they fill the 80 x 25 text
// screen, and the visible page is also streamed to the text output (standard output unless
// the machine is handed another stream): glyphs as UTF-8 in call order, LF CR as one line
// end, colours as ANSI only where the host turned them on, never a raw escape byte; the
// host's text colour hook hears when a colour is on. In a graphics mode the glyphs are drawn into video memory
// (gtext.cpp).
#include "bios/cp437.h"
#include "bios/video.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint8_t BEL = 0x07, BS = 0x08, LF = 0x0A, CR = 0x0D;

struct terminal {
    FILE* out = nullptr;  // nullptr: standard output
    bool ansi = false;    // colours as ANSI sequences
    int sgr = 0;          // attribute whose colours are active; 0 = the terminal's own
};

terminal g_term;

FILE* term_out()
{
    return g_term.out ? g_term.out : stdout;
}

bool term_ansi()
{
    return g_term.ansi;
}

// CGA colour order to ANSI colour order.
constexpr int ansi_of_cga[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void term_colour(uint8_t attr)
{
    if (!term_ansi() || attr == g_term.sgr)
        return;
    g_term.sgr = attr;
    if (g_hooks.text_colour)
        g_hooks.text_colour(attr != 0);
    if (attr == 0) {
        std::fputs("\x1b[0m", term_out());
        return;
    }
    int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    int fg_code = fg < 8 ? 30 + ansi_of_cga[fg] : 90 + ansi_of_cga[fg - 8];
    int bg_code = bg == 0 ? 49 : 40 + ansi_of_cga[bg];
    std::fprintf(term_out(), "\x1b[0;%d;%dm", fg_code, bg_code);
}

void term_glyph(uint8_t ch, uint8_t attr)
{
    char utf8[4];
    term_colour(attr);
    std::fwrite(utf8, 1, size_t(cp437_utf8(ch, utf8)), term_out());
}

void term_control(const char* bytes)
{
    term_colour(0);
    std::fputs(bytes, term_out());
}

// Only page 0 of the text screen reaches the terminal; graphics modes never do.
bool visible(uint8_t page)
{
    return page == 0 && !graphics_mode();
}

text_grid grid()
{
    return graphics_mode() ? gtext_grid() : text_grid{TEXT_ROWS, TEXT_COLS};
}

void scroll_up(uint8_t page)
{
    auto& screen = g_video.text[page];
    std::memmove(&screen[0][0], &screen[1][0], sizeof(screen[0]) * (TEXT_ROWS - 1));
    for (auto& cell : screen[TEXT_ROWS - 1])
        cell = 0x0720;
}

void store_cell(uint8_t page, unsigned row, unsigned col, uint8_t ch, uint8_t attr)
{
    if (graphics_mode())
        gtext_put(row, col, ch, attr);
    else if (row < TEXT_ROWS && col < TEXT_COLS)
        g_video.text[page][row][col] = uint16_t(ch | attr << 8);
}

// The teletype cursor of one string output.
struct cursor {
    uint8_t page;
    unsigned row, col;
    text_grid size = grid();

    void line_feed()
    {
        if (++row < size.rows)
            return;
        if (graphics_mode())
            gtext_scroll();
        else
            scroll_up(page);
        row = size.rows ? size.rows - 1 : 0;
    }
};

}  // namespace

void bios_set_text_output(FILE* out, bool ansi)
{
    if (g_term.sgr && g_term.ansi)
        std::fputs("\x1b[0m", term_out());
    g_term = terminal{out, ansi, 0};
}

uint16_t bios_text_cell(uint8_t page, uint8_t row, uint8_t col)
{
    if (page >= TEXT_PAGES || row >= TEXT_ROWS || col >= TEXT_COLS)
        return 0;
    return g_video.text[page][row][col];
}

void text_reset()
{
    for (auto& page : g_video.text)
        for (auto& row : page)
            for (auto& cell : row)
                cell = 0x0720;
}

void text_set_cursor(bios_regs& r)
{
    uint8_t page = reg_hi(r.bx) % TEXT_PAGES;
    g_video.cursor_row[page] = reg_hi(r.dx);
    g_video.cursor_col[page] = reg_lo(r.dx);
}

void text_get_cursor(bios_regs& r)
{
    uint8_t page = reg_hi(r.bx) % TEXT_PAGES;
    r.dx = reg_pair(g_video.cursor_row[page], g_video.cursor_col[page]);
}

void text_write_char(bios_regs& r)
{
    uint8_t page = reg_hi(r.bx) % TEXT_PAGES;
    uint8_t ch = reg_lo(r.ax), attr = reg_lo(r.bx);
    const text_grid size = grid();
    unsigned row = g_video.cursor_row[page], col = g_video.cursor_col[page];
    unsigned room = row < size.rows && col < size.cols ? (size.rows - row) * size.cols - col : 0;
    unsigned count = r.cx < room ? r.cx : room;
    for (unsigned i = 0; i < count; ++i) {
        unsigned at = row * size.cols + col + i;
        store_cell(page, at / size.cols, at % size.cols, ch, attr);
        if (visible(page))
            term_glyph(ch, attr);
    }
    if (visible(page))
        term_colour(0);
}

void text_write_string(bios_regs& r)
{
    const auto* s = static_cast<const uint8_t*>(r.es);
    if (!s)
        return;
    g_video.last_colour = r.bx;
    uint8_t mode = reg_lo(r.ax), attr = reg_lo(r.bx);
    cursor c{uint8_t(reg_hi(r.bx) % TEXT_PAGES), reg_hi(r.dx), reg_lo(r.dx)};
    const bool shown = visible(c.page);
    for (unsigned i = 0; i < r.cx; ++i) {
        uint8_t ch = s[i];
        switch (ch) {
        case BEL:
            if (shown && term_ansi())
                term_control("\a");
            break;
        case BS:
            if (c.col > 0) {
                --c.col;
                if (shown && term_ansi())
                    term_control("\b");
            }
            break;
        case LF:
            c.line_feed();
            if (shown)
                term_control("\n");
            break;
        case CR:
            c.col = 0;
            // LF CR is one line end on the terminal.
            if (shown && !(i > 0 && s[i - 1] == LF))
                term_control("\r");
            break;
        default:
            store_cell(c.page, c.row, c.col, ch, attr);
            if (shown)
                term_glyph(ch, attr);
            if (++c.col >= c.size.cols) {
                c.col = 0;
                c.line_feed();
            }
            break;
        }
    }
    if (shown)
        term_colour(0);
    if (mode & 1) {
        g_video.cursor_row[c.page] = uint8_t(c.row);
        g_video.cursor_col[c.page] = uint8_t(c.col);
    }
}
