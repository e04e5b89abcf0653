// The pixel protocols' pictures: the screen scaled to the pixels of its cells (each pixel the
// nearest screen pixel, so that a part sent alone is exactly that part of the whole), the cells
// that changed since the last picture found, and those sent as bands of cells: a sixel image
// or an iTerm2 image placed at the band's first cell, or kitty tiles by id over the picture.
// Sixels take the DAC's colours as registers; kitty and iTerm2 take indexed PNG images of the
// colours a band uses.
#include "host/term/term_bands.h"

#include "host/display.h"
#include "host/term/term_sixel.h"

#include <png.h>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct cell_rect {
    unsigned col, row, cols, rows;  // in cells, from the picture's first
};

// One rectangle of the scaled picture.
using pixel_rect = term_rect;

// Nearest-pixel scaling to width x height: each pixel takes the screen pixel under its centre.
void scale(const term_frame& f, unsigned width, unsigned height, std::vector<uint8_t>& out)
{
    out.resize(size_t(width) * height);
    std::vector<unsigned> from(width);
    for (unsigned x = 0; x < width; ++x)
        from[x] = unsigned((uint64_t(2 * x + 1) * f.width) / (2ull * width));
    unsigned last = UINT_MAX;
    for (unsigned y = 0; y < height; ++y) {
        uint8_t* d = &out[size_t(y) * width];
        unsigned sy = unsigned((uint64_t(2 * y + 1) * f.height) / (2ull * height));
        if (sy == last) {
            std::memcpy(d, d - width, width);
            continue;
        }
        last = sy;
        const uint8_t* s = f.pixels + size_t(sy) * f.width;
        for (unsigned x = 0; x < width; ++x)
            d[x] = s[from[x]];
    }
}

// --- PNG, for kitty and iTerm2 ----------------------------------------------------------------

// libpng's failures end the image: only memory running out makes one here.
void png_failed(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void png_warned(png_structp, png_const_charp) {}

void png_append(png_structp png, png_bytep data, png_size_t n)
{
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}

void png_flushed(png_structp) {}

// r's pixels as indices of the colours it uses, in the order first met.
struct png_indexed {
    std::vector<uint8_t> rows;  // a byte a pixel
    png_color plte[256];
    int colours = 0;
};

void indexed(const pixel_rect& r, const uint8_t (*rgb)[3], png_indexed& ix)
{
    int map[256];
    std::fill(std::begin(map), std::end(map), -1);
    ix.rows.resize(size_t(r.width) * r.height);
    for (unsigned y = 0; y < r.height; ++y) {
        const uint8_t* row = r.first + size_t(y) * r.stride;
        uint8_t* d = &ix.rows[size_t(y) * r.width];
        for (unsigned x = 0; x < r.width; ++x) {
            if (map[row[x]] < 0) {
                ix.plte[ix.colours] = {rgb[row[x]][0], rgb[row[x]][1], rgb[row[x]][2]};
                map[row[x]] = ix.colours++;
            }
            d[x] = uint8_t(map[row[x]]);
        }
    }
}

// The indexed pixels of r as a PNG at the fewest bits a pixel that hold its colours, through
// png, which libpng's failures leave by a long jump.
void png_write(png_structp png, png_infop info, const pixel_rect& r, png_indexed& ix)
{
    int depth = ix.colours <= 2 ? 1 : ix.colours <= 4 ? 2 : ix.colours <= 16 ? 4 : 8;
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 6);
    // Room for all the compressed rows, so that they go out as one chunk, as few bytes as may be.
    size_t packed = ((size_t(r.width) * unsigned(depth) + 7) / 8 + 1) * r.height;
    png_set_compression_buffer_size(png, packed + packed / 1024 + 64);
    png_set_IHDR(png, info, r.width, r.height, depth, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, ix.plte, ix.colours);
    png_write_info(png, info);
    png_set_packing(png);  // a byte a pixel in, depth bits a pixel out
    for (unsigned y = 0; y < r.height; ++y)
        png_write_row(png, &ix.rows[size_t(y) * r.width]);
    png_write_end(png, nullptr);
}

// The PNG of r; empty when libpng fails.
std::string png_image(const pixel_rect& r, const uint8_t (*rgb)[3])
{
    png_indexed ix;
    indexed(r, rgb, ix);
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_failed, png_warned);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return std::string();
    }
    png_set_write_fn(png, &out, png_append, png_flushed);
    png_write(png, info, r, ix);
    png_destroy_write_struct(&png, &info);
    return out;
}

void base64(std::string& out, const std::string& in)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t i = 0;
    for (; i + 3 <= in.size(); i += 3) {
        uint32_t v = uint32_t(uint8_t(in[i])) << 16 | uint32_t(uint8_t(in[i + 1])) << 8 | uint8_t(in[i + 2]);
        const char q[4] = {digits[v >> 18], digits[(v >> 12) & 63], digits[(v >> 6) & 63], digits[v & 63]};
        out.append(q, 4);
    }
    if (i < in.size()) {
        uint32_t v = uint32_t(uint8_t(in[i])) << 16 | (i + 1 < in.size() ? uint32_t(uint8_t(in[i + 1])) << 8 : 0);
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += i + 1 < in.size() ? digits[(v >> 6) & 63] : '=';
        out += '=';
    }
}

// Kitty: the image by id over cols x rows cells, the cursor left where it is, no reply; the
// data in pieces of at most 4096 bytes, as the protocol takes it.
void kitty_image(std::string& out, uint32_t id, const pixel_rect& r, const cell_rect& c, const uint8_t (*rgb)[3])
{
    std::string data;
    base64(data, png_image(r, rgb));
    char head[96];
    std::snprintf(head, sizeof head, "\x1b_Ga=T,f=100,i=%u,q=2,C=1,c=%u,r=%u", id, c.cols, c.rows);
    constexpr size_t PIECE = 4096;
    for (size_t at = 0;;) {
        size_t n = std::min(PIECE, data.size() - at);
        bool more = at + n < data.size();
        if (at == 0) {
            out += head;
            out += more ? ",m=1;" : ";";
        } else {
            out += more ? "\x1b_Gm=1;" : "\x1b_Gm=0;";
        }
        out.append(data, at, n);
        out += "\x1b\\";
        at += n;
        if (!more)
            break;
    }
}

void iterm_image(std::string& out, const pixel_rect& r, const cell_rect& c, const uint8_t (*rgb)[3])
{
    std::string png = png_image(r, rgb);
    char head[128];
    std::snprintf(head, sizeof head, "\x1b]1337;File=inline=1;size=%zu;width=%u;height=%u;preserveAspectRatio=0:",
                  png.size(), c.cols, c.rows);
    out += head;
    base64(out, png);
    out += '\a';
}

// The changed cells, row by row (1: changed). A pixel changed when its index did or the
// colour of its index did; false when nothing did.
bool changed_cells(const std::vector<uint8_t>& now, const std::vector<uint8_t>& was, const bool (&recoloured)[256],
                   bool any_recoloured, unsigned width, unsigned height, const term_place& place,
                   std::vector<uint8_t>& cells)
{
    cells.assign(size_t(place.cols) * place.rows, 0);
    bool any = false;
    for (unsigned y = 0; y < height; ++y) {
        const uint8_t* a = &now[size_t(y) * width];
        const uint8_t* b = &was[size_t(y) * width];
        uint8_t* row = &cells[size_t(y / place.cell_h) * place.cols];
        for (unsigned c = 0, x = 0; c < place.cols; ++c, x += place.cell_w) {
            if (row[c])
                continue;
            bool changed = std::memcmp(a + x, b + x, place.cell_w) != 0;
            for (unsigned i = 0; any_recoloured && !changed && i < place.cell_w; ++i)
                changed = recoloured[a[x + i]];
            row[c] = changed;
            any |= changed;
        }
    }
    return any;
}

// Bands of the changed cells: rows in a run, each band as wide as its rows' changes, a run
// broken where a row's changes lie so far off the band's that one image would mostly resend
// cells that did not change.
std::vector<cell_rect> bands_of(const std::vector<uint8_t>& cells, const term_place& place)
{
    std::vector<cell_rect> bands;
    size_t area = 0;  // of the band's rows' own spans
    bool open = false;
    for (unsigned r = 0; r < place.rows; ++r) {
        const uint8_t* row = &cells[size_t(r) * place.cols];
        unsigned lo = 0, hi = place.cols;
        while (lo < place.cols && !row[lo])
            ++lo;
        if (lo == place.cols) {
            open = false;
            continue;
        }
        while (!row[hi - 1])
            --hi;
        if (open) {
            cell_rect& b = bands.back();
            unsigned l = std::min(b.col, lo), h = std::max(b.col + b.cols, hi);
            if (size_t(h - l) * (b.rows + 1) * 2 <= (area + (hi - lo)) * 3) {
                b.col = l;
                b.cols = h - l;
                ++b.rows;
                area += hi - lo;
                continue;
            }
        }
        bands.push_back({lo, r, hi - lo, 1});
        area = hi - lo;
        open = true;
    }
    return bands;
}

pixel_rect pixels_of(const std::vector<uint8_t>& image, unsigned width, const term_place& place, const cell_rect& c)
{
    return {&image[size_t(c.row) * place.cell_h * width + size_t(c.col) * place.cell_w], width,
            c.cols * place.cell_w, c.rows * place.cell_h};
}

void send(std::string& out, term_pixels pixels, const pixel_rect& r, const cell_rect& c, const term_place& place,
          const uint8_t (*rgb)[3], uint32_t kitty_id)
{
    term_cursor_to(out, place.col + c.col, place.row + c.row);
    if (pixels == term_pixels::sixel)
        term_sixel(out, r, rgb);
    else if (pixels == term_pixels::kitty)
        kitty_image(out, kitty_id, r, c, rgb);
    else
        iterm_image(out, r, c, rgb);
}

// The cell size a place without one takes: a cell twice as tall as wide.
term_place with_cell_size(const term_place& given)
{
    term_place place = given;
    if (!place.cell_w || !place.cell_h) {
        place.cell_w = 8;
        place.cell_h = 16;
    }
    return place;
}

// Whether shown is this protocol's picture of the same cells and pixels, so that the cells
// that changed can be found.
bool same_picture(const term_sent& shown, term_pixels pixels, const term_place& place, unsigned width,
                  unsigned height, size_t size)
{
    const term_place& was = shown.place;
    return shown.pixels == pixels && was.col == place.col && was.row == place.row && was.cols == place.cols &&
           was.rows == place.rows && shown.width == width && shown.height == height && shown.image.size() == size;
}

// The cells that changed since shown, and whether the whole picture goes out in their place;
// false when nothing changed.
bool changes_since(const term_sent& shown, const std::vector<uint8_t>& image, const uint8_t (*rgb)[3],
                   unsigned width, unsigned height, const term_place& place, std::vector<uint8_t>& cells,
                   bool& whole)
{
    bool recoloured[256], any_recoloured = false;
    for (int i = 0; i < 256; ++i)
        any_recoloured |= recoloured[i] = std::memcmp(rgb[i], shown.palette[i], 3) != 0;
    if (!changed_cells(image, shown.image, recoloured, any_recoloured, width, height, place, cells))
        return false;
    unsigned rows = 0;
    for (unsigned r = 0; r < place.rows; ++r)
        rows += std::any_of(&cells[size_t(r) * place.cols], &cells[size_t(r + 1) * place.cols],
                            [](uint8_t c) { return c != 0; });
    // A new palette over most of the picture: one picture costs less than its pieces.
    whole = any_recoloured && rows * 2 > place.rows;
    return true;
}

void send_whole(std::string& out, term_pixels pixels, const std::vector<uint8_t>& image, unsigned width,
                const term_place& place, const uint8_t (*rgb)[3])
{
    if (pixels == term_pixels::kitty)
        out += "\x1b_Ga=d,d=A,q=2\x1b\\";  // the pictures before this one, with their data
    cell_rect all{0, 0, place.cols, place.rows};
    send(out, pixels, pixels_of(image, width, place, all), all, place, rgb, KITTY_PICTURE_ID);
}

// Kitty's tiles, each replacing the one sent before at its place, so that their number stays
// that of the tiles of the picture however many frames go by.
void send_kitty_tiles(std::string& out, const std::vector<uint8_t>& cells, const std::vector<uint8_t>& image,
                      unsigned width, const term_place& place, const uint8_t (*rgb)[3])
{
    unsigned across = (place.cols + KITTY_TILE_COLS - 1) / KITTY_TILE_COLS;
    for (unsigned r = 0; r < place.rows; ++r) {
        for (unsigned t = 0; t < across; ++t) {
            unsigned c0 = t * KITTY_TILE_COLS, c1 = std::min(place.cols, c0 + KITTY_TILE_COLS);
            const uint8_t* row = &cells[size_t(r) * place.cols];
            if (std::none_of(row + c0, row + c1, [](uint8_t c) { return c != 0; }))
                continue;
            uint32_t id = KITTY_PICTURE_ID + 1 + r * across + t;
            char drop[64];
            std::snprintf(drop, sizeof drop, "\x1b_Ga=d,d=I,i=%u,q=2\x1b\\", id);
            out += drop;
            cell_rect tile{c0, r, c1 - c0, 1};
            send(out, term_pixels::kitty, pixels_of(image, width, place, tile), tile, place, rgb, id);
        }
    }
}

void remember(term_sent& shown, const term_place& given, term_pixels pixels, unsigned width, unsigned height,
              std::vector<uint8_t>&& image, const uint8_t (*rgb)[3])
{
    shown.place = given;
    shown.pixels = pixels;
    shown.cells.clear();
    shown.width = width;
    shown.height = height;
    shown.image = std::move(image);
    std::memcpy(shown.palette, rgb, sizeof shown.palette);
}

}  // namespace

void term_widen(const uint8_t (*dac)[3], uint8_t (*rgb)[3])
{
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c)
            rgb[i][c] = dac_widen(dac[i][c]);
}

void term_cursor_to(std::string& out, unsigned col, unsigned row)
{
    char seq[32];
    std::snprintf(seq, sizeof seq, "\x1b[%u;%uH", row + 1, col + 1);
    out += seq;
}

std::string term_draw_pixels(const term_frame& frame, const term_place& given, term_pixels pixels, term_sent* shown)
{
    const term_place place = with_cell_size(given);
    const unsigned width = place.cols * place.cell_w, height = place.rows * place.cell_h;
    uint8_t rgb[256][3];
    term_widen(frame.dac, rgb);
    std::vector<uint8_t> image;
    scale(frame, width, height, image);

    std::string out;
    std::vector<uint8_t> cells;
    bool whole = true;
    if (shown && same_picture(*shown, pixels, place, width, height, image.size()) &&
        !changes_since(*shown, image, rgb, width, height, place, cells, whole))
        return out;
    if (whole)
        send_whole(out, pixels, image, width, place, rgb);
    else if (pixels == term_pixels::kitty)
        send_kitty_tiles(out, cells, image, width, place, rgb);
    else
        for (const cell_rect& b : bands_of(cells, place))
            send(out, pixels, pixels_of(image, width, place, b), b, place, rgb, 0);
    if (shown)
        remember(*shown, given, pixels, width, height, std::move(image), rgb);
    return out;
}
