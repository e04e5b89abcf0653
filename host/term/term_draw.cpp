// The graphics screen as terminal output through libchafa: the protocol the terminal takes
// (its terminfo entry as libchafa knows it, kitty's own variable, the sixel attribute of
// the device attributes reply), the cells the picture covers, and block symbols from the
// cells libchafa chooses, only those that changed sent again; the pixel protocols are
// term_bands'.
#include "host/term/term_draw.h"

#include "host/settings.h"
#include "host/term/term_bands.h"

#include <chafa.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct pixels_name {
    const char* name;
    term_pixels pixels;
};

constexpr pixels_name pixel_names[] = {
    {"symbols", term_pixels::symbols},
    {"sixel", term_pixels::sixel},
    {"kitty", term_pixels::kitty},
    {"iterm", term_pixels::iterm},
};

// Attribute 4 of a VT200-or-later device attributes reply (ESC [ ? 62 ; ... c) is sixels.
bool da1_has_sixel(const std::string& reply)
{
    size_t at = reply.find("\x1b[?");
    if (at == std::string::npos)
        return false;
    const char* p = reply.c_str() + at + 3;
    char* end;
    long cls = std::strtol(p, &end, 10);
    if (end == p || cls < 62)
        return false;
    for (p = end; *p == ';'; p = end) {
        long attr = std::strtol(p + 1, &end, 10);
        if (end == p + 1)
            return false;
        if (attr == 4)
            return true;
    }
    return false;
}

bool env_has(char** envp, const char* name)
{
    size_t n = std::strlen(name);
    for (char** e = envp; e && *e; ++e)
        if (std::strncmp(*e, name, n) == 0 && (*e)[n] == '=' && (*e)[n + 1])
            return true;
    return false;
}

ChafaCanvasMode canvas_mode(const term_caps& caps)
{
    switch (caps.colours) {
    case term_colours::truecolour: return CHAFA_CANVAS_MODE_TRUECOLOR;
    case term_colours::c256: return CHAFA_CANVAS_MODE_INDEXED_240;
    case term_colours::c16: return CHAFA_CANVAS_MODE_INDEXED_16;
    case term_colours::mono: return CHAFA_CANVAS_MODE_FGBG_BGFG;
    }
    return CHAFA_CANVAS_MODE_TRUECOLOR;
}

// Unchanged cells between two changed ones are sent again up to this many, rather than a
// cursor move over them.
constexpr unsigned RUN_GAP = 4;

// Cells as symbols, each colour sent only when it differs from the one in force, so that a
// cell's colours are its own whatever was sent before it.
struct symbol_writer {
    std::string& out;
    term_colours colours;
    bool have_fg = false, have_bg = false;
    int32_t fg = 0, bg = 0;

    void colour(std::string& sgr, int32_t v, bool background)
    {
        char p[32];
        if (!sgr.empty())
            sgr += ';';
        if (colours == term_colours::mono)
            std::snprintf(p, sizeof p, "%d", v ? 7 : 27);
        else if (v < 0)
            std::snprintf(p, sizeof p, "%d", background ? 49 : 39);
        else if (colours == term_colours::truecolour)
            std::snprintf(p, sizeof p, "%d;2;%d;%d;%d", background ? 48 : 38, (v >> 16) & 255, (v >> 8) & 255, v & 255);
        else if (colours == term_colours::c256)
            std::snprintf(p, sizeof p, "%d;5;%d", background ? 48 : 38, v);
        else
            std::snprintf(p, sizeof p, "%d", (background ? 40 : 30) + (v < 8 ? v : v - 8 + 60));
        sgr += p;
    }

    void cell(const term_cell& c)
    {
        bool need_bg = colours != term_colours::mono;
        std::string sgr;
        if (!have_fg || fg != c.fg) {
            colour(sgr, c.fg, false);
            have_fg = true;
            fg = c.fg;
        }
        if (need_bg && (!have_bg || bg != c.bg)) {
            colour(sgr, c.bg, true);
            have_bg = true;
            bg = c.bg;
        }
        if (!sgr.empty()) {
            out += "\x1b[";
            out += sgr;
            out += 'm';
        }
        char utf8[8];
        out.append(utf8, size_t(g_unichar_to_utf8(c.ch, utf8)));
    }
};

// The frame as RGB, eight bits a component.
std::vector<uint8_t> frame_rgb(const term_frame& frame)
{
    uint8_t colour[256][3];
    term_widen(frame.dac, colour);
    std::vector<uint8_t> rgb(size_t(frame.width) * frame.height * 3);
    for (size_t i = 0, n = size_t(frame.width) * frame.height; i < n; ++i)
        std::memcpy(&rgb[i * 3], colour[frame.pixels[i]], 3);
    return rgb;
}

// One cell as the canvas chose it; a monochrome terminal's colours are its own two, a cell
// either as they are or inverted.
term_cell cell_at(ChafaCanvas* canvas, unsigned x, unsigned y, bool mono)
{
    term_cell c;
    c.ch = chafa_canvas_get_char_at(canvas, gint(x), gint(y));
    gint fg, bg;
    if (mono) {
        chafa_canvas_get_colors_at(canvas, gint(x), gint(y), &fg, &bg);
        c.fg = (fg & 0xFFFFFF) < (bg & 0xFFFFFF);
        c.bg = 0;
    } else {
        chafa_canvas_get_raw_colors_at(canvas, gint(x), gint(y), &fg, &bg);
        c.fg = fg;
        c.bg = bg;
    }
    // A cell of one colour is a space in it: one byte rather than a block's three, and no gap
    // where a font's block falls short of its cell.
    if (c.ch == 0x2588) {
        c.ch = ' ';
        if (mono)
            c.fg = !c.fg;
        else
            c.bg = c.fg;
    } else if (c.ch == ' ' && !mono) {
        c.fg = c.bg;
    }
    return c;
}

// The frame's cells in block symbols at place, row by row, as libchafa chooses them.
std::vector<term_cell> symbol_cells(const term_frame& frame, const term_place& place, const term_caps& caps)
{
    std::vector<uint8_t> rgb = frame_rgb(frame);
    ChafaCanvasConfig* config = chafa_canvas_config_new();
    chafa_canvas_config_set_geometry(config, gint(place.cols), gint(place.rows));
    chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SYMBOLS);
    chafa_canvas_config_set_canvas_mode(config, canvas_mode(caps));
    chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
    if (place.cell_w && place.cell_h)
        chafa_canvas_config_set_cell_geometry(config, gint(place.cell_w), gint(place.cell_h));
    ChafaSymbolMap* symbols = chafa_symbol_map_new();
    chafa_symbol_map_add_by_tags(symbols, ChafaSymbolTags(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SOLID));
    chafa_canvas_config_set_symbol_map(config, symbols);
    ChafaCanvas* canvas = chafa_canvas_new(config);
    chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGB8, rgb.data(), gint(frame.width),
                                 gint(frame.height), gint(frame.width * 3));

    const bool mono = caps.colours == term_colours::mono;
    std::vector<term_cell> cells(size_t(place.cols) * place.rows);
    for (unsigned y = 0; y < place.rows; ++y)
        for (unsigned x = 0; x < place.cols; ++x)
            cells[size_t(y) * place.cols + x] = cell_at(canvas, x, y, mono);
    chafa_canvas_unref(canvas);
    chafa_symbol_map_unref(symbols);
    chafa_canvas_config_unref(config);
    return cells;
}

// The cells of one row that differ from sent (all of them without sent), in runs through gaps
// shorter than moving the cursor over them.
void send_row(symbol_writer& w, const term_cell* row, const term_cell* sent, const term_place& place, unsigned y)
{
    auto changed = [&](unsigned x) { return !sent || !(row[x] == sent[x]); };
    for (unsigned x = 0; x < place.cols;) {
        if (!changed(x)) {
            ++x;
            continue;
        }
        unsigned end = x + 1, last = x;
        for (; end < place.cols && end <= last + RUN_GAP; ++end)
            if (changed(end))
                last = end;
        term_cursor_to(w.out, place.col + x, place.row + y);
        for (unsigned k = x; k <= last; ++k)
            w.cell(row[k]);
        x = last + 1;
    }
}

}  // namespace

const char* term_pixels_name(term_pixels p)
{
    for (const auto& n : pixel_names)
        if (n.pixels == p)
            return n.name;
    return "symbols";
}

bool term_choose(const char* graphics, char** envp, const std::string& da1, term_caps& caps,
                 std::string& why)
{
    ChafaTermInfo* info = chafa_term_db_detect(chafa_term_db_get_default(), envp);
    caps = term_caps{};
    if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT))
        caps.colours = term_colours::truecolour;
    else if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_256))
        caps.colours = term_colours::c256;
    else if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_16))
        caps.colours = term_colours::c16;
    else
        caps.colours = term_colours::mono;

    if (graphics && *graphics && std::strcmp(graphics, "auto") != 0) {
        chafa_term_info_unref(info);
        for (const auto& n : pixel_names) {
            if (std::strcmp(graphics, n.name) == 0) {
                caps.pixels = n.pixels;
                return true;
            }
        }
        why = term_graphics_refusal(graphics);
        return false;
    }
    if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1) ||
        env_has(envp, "KITTY_WINDOW_ID"))
        caps.pixels = term_pixels::kitty;
    else if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE))
        caps.pixels = term_pixels::iterm;
    else if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_SIXELS) || da1_has_sixel(da1))
        caps.pixels = term_pixels::sixel;
    chafa_term_info_unref(info);
    return true;
}

term_place term_fit(unsigned width, unsigned height, const term_size& size, const term_caps& caps)
{
    term_place p;
    unsigned cols = std::max(1u, size.cols);
    unsigned rows = std::max(1u, size.rows);
    if (caps.pixels != term_pixels::symbols && rows > 1)
        --rows;
    // A terminal that does not report its pixels is taken to have cells twice as tall as wide.
    bool known = size.width_px >= size.cols && size.height_px >= size.rows && size.cols && size.rows;
    p.cell_w = known ? size.width_px / size.cols : 8;
    p.cell_h = known ? size.height_px / size.rows : 16;
    gint w = gint(cols), h = gint(rows);
    chafa_calc_canvas_geometry(gint(std::max(1u, width)), gint(std::max(1u, height)), &w, &h,
                               float(p.cell_w) / float(p.cell_h), TRUE, FALSE);
    p.cols = std::clamp(unsigned(w), 1u, cols);
    p.rows = std::clamp(unsigned(h), 1u, rows);
    p.col = (cols - p.cols) / 2;
    p.row = (rows - p.rows) / 2;
    return p;
}

std::string term_draw(const term_frame& frame, const term_place& place, const term_caps& caps, term_sent* shown)
{
    std::string out;
    if (!frame.pixels || !frame.dac || !frame.width || !frame.height || !place.cols || !place.rows)
        return out;
    if (caps.pixels != term_pixels::symbols)
        return term_draw_pixels(frame, place, caps.pixels, shown);
    std::vector<term_cell> cells = symbol_cells(frame, place, caps);
    const term_place* was = shown ? &shown->place : nullptr;
    bool known = was && shown->pixels == term_pixels::symbols && was->col == place.col && was->row == place.row &&
                 was->cols == place.cols && was->rows == place.rows && shown->cells.size() == cells.size();
    symbol_writer w{out, caps.colours};
    for (unsigned y = 0; y < place.rows; ++y)
        send_row(w, &cells[size_t(y) * place.cols], known ? &shown->cells[size_t(y) * place.cols] : nullptr, place,
                 y);
    if (!out.empty())
        out += "\x1b[0m";  // the next picture starts from the default attributes
    if (shown) {
        *shown = term_sent{};
        shown->place = place;
        shown->cells = std::move(cells);
    }
    return out;
}
