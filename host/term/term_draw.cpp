// The graphics screen as terminal output through libchafa: the protocol the terminal takes
// (its terminfo entry as libchafa knows it, kitty's own variable, the sixel attribute of
// the device attributes reply), the cells the picture covers, and the drawing itself.
#include "host/term/term_draw.h"

#include "host/display.h"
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

ChafaTermInfo* drawing_info()
{
    // Every sequence libchafa can emit; the protocol was chosen already.
    static ChafaTermInfo* info = chafa_term_db_get_fallback_info(chafa_term_db_get_default());
    return info;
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

void cursor_to(std::string& out, unsigned col, unsigned row)
{
    char seq[32];
    std::snprintf(seq, sizeof seq, "\x1b[%u;%uH", row + 1, col + 1);
    out += seq;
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
    uint8_t colour[256][3];
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c)
            colour[i][c] = dac_widen(frame.dac[i][c]);
    std::vector<uint8_t> rgb(size_t(frame.width) * frame.height * 3);
    for (size_t i = 0, n = size_t(frame.width) * frame.height; i < n; ++i)
        std::memcpy(&rgb[i * 3], colour[frame.pixels[i]], 3);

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
    GString* printed = chafa_canvas_print(canvas, drawing_info());

    // Row by row, each from its own first cell, so the picture can stand anywhere.
    // Every row starts from the default attributes, so one can be sent without the others.
    const term_place* was = shown ? &shown->place : nullptr;
    bool known = was && shown->pixels == term_pixels::symbols && was->col == place.col && was->row == place.row &&
                 was->cols == place.cols && was->rows == place.rows && shown->rows.size() == place.rows;
    if (shown && !known) {
        *shown = term_sent{};
        shown->place = place;
        shown->rows.assign(place.rows, std::string());
    }
    const char* s = printed->str;
    for (unsigned row = 0; row < place.rows && *s; ++row) {
        const char* nl = std::strchr(s, '\n');
        size_t n = nl ? size_t(nl - s) : std::strlen(s);
        std::string cells(s, n);
        s += n + (nl ? 1 : 0);
        if (known && shown->rows[row] == cells)
            continue;
        cursor_to(out, place.col, place.row + row);
        out += "\x1b[0m";
        out += cells;
        out += "\x1b[0m";
        if (shown)
            shown->rows[row] = std::move(cells);
    }
    g_string_free(printed, TRUE);
    chafa_canvas_unref(canvas);
    chafa_symbol_map_unref(symbols);
    chafa_canvas_config_unref(config);
    return out;
}
