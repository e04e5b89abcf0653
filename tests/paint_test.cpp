// Random shapes on every card and mode against the reference painter: video memory holds
// exactly the shape and nothing else changed, the write window stands where the shape's last
// store put it, no store falls outside the window (where the calls are observed), and no
// coordinates from 0 to 65535 make a store outside video memory and the window sink.
#include "bios/video.h"
#include "qel_all/qel_all.h"
#include "tests/draw_support.h"
#include "tests/support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

struct row_bytes {
    uint8_t b[65536];
    row_bytes()
    {
        for (size_t i = 0; i < sizeof b; ++i)
            b[i] = uint8_t(1 + (i * 7) % 251);
    }
};
const row_bytes ROW;

struct args {
    uint16_t a, b, c, d;
    uint8_t colour;
};

// One drawing operation and what the reference painter makes of it. Shapes from the current
// position start at (a, b) and end at (c, d).
struct shape {
    const char* name;
    void (*draw)(const args&);
    void (*paint)(ref_screen&, const args&);
    bool moves;  // ends with the current position at (c, d)
};

const shape shapes[] = {
    {"qel_set_pixel", [](const args& p) { qel_set_pixel(p.a, p.b); },
     [](ref_screen& r, const args& p) { r.pixel(p.a, p.b, p.colour); }, false},
    {"qel_raster_line", [](const args& p) { qel_raster_line(p.a, p.b, p.c, ROW.b); },
     [](ref_screen& r, const args& p) { r.span(p.a, p.b, p.c, ROW.b); }, false},
    {"qel_raster_line_x", [](const args& p) { qel_raster_line_x(p.a, p.b, p.c, ROW.b); },
     [](ref_screen& r, const args& p) { r.fixed_span(p.a, p.b, p.c, ROW.b); }, false},
    {"qel_raster_line_xx", [](const args& p) { qel_raster_line_xx(p.a, p.b, p.c, ROW.b); },
     [](ref_screen& r, const args& p) { r.fixed_span(p.a, p.b, p.c, ROW.b); }, false},
    {"qel_h_line", [](const args& p) { qel_h_line(p.a, p.b, p.c); },
     [](ref_screen& r, const args& p) { r.h_line(p.a, p.b, p.c, p.colour); }, false},
    {"qel_h_line_x", [](const args& p) { qel_h_line_x(p.a, p.b, p.c); },
     [](ref_screen& r, const args& p) { r.h_line(p.a, p.b, p.c, p.colour); }, false},
    {"qel_v_line", [](const args& p) { qel_v_line(p.a, p.b, p.c); },
     [](ref_screen& r, const args& p) { r.v_line(p.a, p.b, p.c, p.colour); }, false},
    {"qel_v_line_x", [](const args& p) { qel_v_line_x(p.a, p.b, p.c); },
     [](ref_screen& r, const args& p) { r.v_line(p.a, p.b, p.c, p.colour); }, false},
    {"qel_line_to", [](const args& p) { qel_move_to(p.a, p.b), qel_line_to(p.c, p.d); },
     [](ref_screen& r, const args& p) { r.line(p.a, p.b, p.c, p.d, p.colour); }, true},
    {"qel_line_to_x", [](const args& p) { qel_move_to(p.a, p.b), qel_line_to_x(p.c, p.d); },
     [](ref_screen& r, const args& p) { r.line(p.a, p.b, p.c, p.d, p.colour); }, true},
    {"qel_rect", [](const args& p) { qel_move_to(p.a, p.b), qel_rect(p.c, p.d); },
     [](ref_screen& r, const args& p) { r.rect(p.a, p.b, p.c, p.d, p.colour); }, true},
    {"qel_rect_fill", [](const args& p) { qel_move_to(p.a, p.b), qel_rect_fill(p.c, p.d); },
     [](ref_screen& r, const args& p) { r.rect_fill(p.a, p.b, p.c, p.d, p.colour); }, true},
    {"qel_rect_fill_x", [](const args& p) { qel_move_to(p.a, p.b), qel_rect_fill_x(p.c, p.d); },
     [](ref_screen& r, const args& p) { r.rect_fill(p.a, p.b, p.c, p.d, p.colour); }, true},
};

std::string show(const shape& s, const args& p)
{
    return std::string(s.name) + "(" + std::to_string(p.a) + ", " + std::to_string(p.b) + ", " +
           std::to_string(p.c) + ", " + std::to_string(p.d) + ") colour " + std::to_string(p.colour);
}

struct Paint : window_paths {};
INSTANTIATE_TEST_SUITE_P(, Paint, ::testing::ValuesIn(WINDOW_PATHS), window_path_name);

// Draws count random shapes, each checked against the reference straight away; the window
// guard watches where the calls are observed.
template <class Coord>
void paint_random(const draw_geometry& g, int count, uint32_t seed, bool observed, Coord coord)
{
    std::mt19937 rng(seed);
    draw_setup(g.card, g.mode);
    ref_screen want;
    for (int i = 0; i < count; ++i) {
        const shape& s = shapes[rng() % std::size(shapes)];
        const uint16_t a = coord(rng, true), b = coord(rng, false), c = coord(rng, s.moves), d = coord(rng, false);
        args p{a, b, c, d, uint8_t(1 + rng() % 255)};
        qel_set_color(p.colour);
        if (observed) {
            window_guard guard;
            s.draw(p);
            guard.check();
            ASSERT_EQ(guard.outside, "") << g.name << ", shape " << i << ": " << show(s, p);
        } else {
            s.draw(p);
        }
        s.paint(want, p);
        ASSERT_EQ(drawn_diff(want), "") << g.name << ", shape " << i << ": " << show(s, p);
        if (s.moves) {
            ASSERT_EQ(X_NOW, p.c) << show(s, p);
            ASSERT_EQ(Y_NOW, p.d) << show(s, p);
        }
    }
}

TEST_P(Paint, RandomShapesMatchTheReferenceOnEveryCard)
{
    uint32_t seed = 1;
    for (const draw_geometry& g : draw_geometries()) {
        SCOPED_TRACE(g.name);
        const vbe_mode* m = nullptr;
        for (int i = 0; i < g.card.mode_count; ++i)
            if (g.card.modes[i].number == g.mode)
                m = &g.card.modes[i];
        ASSERT_NE(m, nullptr);
        // Mostly on the screen, some past its right and bottom edges.
        const uint16_t w = uint16_t(m->width + m->width / 8), h = uint16_t(m->height + 16);
        paint_random(g, 300, seed++, !fast(), [w, h](std::mt19937& rng, bool across) {
            return uint16_t(rng() % (across ? w : h));
        });
    }
}

// Far coordinates, both ends of the range among them: what lies in video memory matches the
// reference; what lies past it goes to the sink and no further.
TEST_P(Paint, NoCoordinatesStoreOutsideVideoMemoryOrTheSink)
{
    uint32_t seed = 1000;
    for (const draw_geometry& g : draw_geometries()) {
        SCOPED_TRACE(g.name);
        draw_setup(g.card, g.mode);
        uint8_t* beyond = bios_vram() + bios_vram_size() + SINK_SIZE;
        const size_t beyond_size = VRAM_MAX - bios_vram_size();
        std::memset(beyond, 0xCC, beyond_size);
        paint_random(g, 40, seed++, !fast(), [](std::mt19937& rng, bool) {
            const auto r = uint32_t(rng());
            return uint16_t(r % 8 == 0 ? 0 : r % 8 == 1 ? 65535 : r >> 16);
        });
        for (size_t i = 0; i < beyond_size; ++i)
            ASSERT_EQ(beyond[i], 0xCC) << "store " << i << " bytes past the sink";
    }
}

}  // namespace
