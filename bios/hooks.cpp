// The machine's side of its host: the hooks it was given, the switch that has drawing
// reported, and the view of the screen.
#include "bios/hooks.h"
#include "bios/video.h"

#include <cstring>

bios_hooks g_hooks;

void bios_set_hooks(const bios_hooks& hooks)
{
    g_hooks = hooks;
}

void bios_watch_drawing(bool on)
{
    bios_watch(BIOS_WATCH_FRAMES, on);
}

bios_screen bios_screen_view()
{
    const bool graphics = graphics_mode();
    return {g_video.mode, graphics, graphics ? g_video.shown->width : 0u, graphics ? g_video.shown->height : 0u,
            g_video.dac, g_video.last_colour};
}

const uint8_t* bios_visible_row(uint32_t y, uint8_t* scratch)
{
    const vbe_mode& m = *g_video.shown;
    const uint64_t at = (uint64_t(g_video.start_y) + y) * m.bytes_per_line + g_video.start_x;
    if (at + m.width <= g_windows.size)
        return g_vram + at;
    std::memset(scratch, 0, m.width);
    if (at < g_windows.size)
        std::memcpy(scratch, g_vram + at, size_t(g_windows.size - at));
    return scratch;
}

const uint8_t (*bios_font_glyphs(uint8_t cell_h))[16]
{
    return font_for(cell_h).glyph;
}
