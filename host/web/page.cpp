// The page as the display: the frame published at each wait goes to the page's canvas
// (page.js draws a graphics mode from its pixels and DAC, the text screen from what the
// program wrote, as a terminal shows it), and the page's keys are the console's. The page
// is the terminal and the view at once, so the console takes every key and line from it
// (its descriptor is standard input's) and echoes lines on its screen. A wait for a key
// sleeps through Asyncify on the page's one thread.
#include "bios/bios.h"
#include "bios/cp437.h"
#include "bios/hooks.h"
#include "host/display.h"
#include "host/settings.h"
#include "host/web/page.h"

#include <emscripten.h>

#include <cstring>
#include <unistd.h>
#include <vector>

extern "C" {
// library.js: the next key typed into the page, waiting at most wait_ms (-1: until one
// comes): a code page 437 byte, KEY_EXTENDED, KEY_NONE or KEY_CLOSED; line says what waits.
int qel_page_key(int wait_ms, int line);
// library.js: the text last written by the BIOS string output before a line is read: the
// prompt it answers.
void qel_page_prompt(const char* text, int length);
// library.js: a published frame for the canvas, its pixels as the canvas takes them (RGBA, a
// word each; none in text mode) and its colour registers.
void qel_page_frame(int graphics, int mode, unsigned width, unsigned height, const uint32_t* rgba,
                    const uint8_t* dac);
}

namespace {

bool g_line = false;

// The last string the program wrote through the BIOS (13h), kept for the line read after it.
char g_written[80];
int g_written_length = 0;

void written(const bios_regs& in, const bios_regs&, void*)
{
    if (reg_hi(in.ax) != 0x13 || !in.es)
        return;
    g_written_length = in.cx < sizeof g_written ? in.cx : int(sizeof g_written);
    std::memcpy(g_written, in.es, size_t(g_written_length));
}

// The page draws only while the program waits (it runs on the page's one thread, so
// nothing it drew meanwhile could be seen): at each wait, the frame the wait published.
void show()
{
    static unsigned shown = 0;
    static std::vector<uint32_t> rgba;
    const display_frame* f = display_frame_lock();
    if (f->serial != shown) {
        shown = f->serial;
        uint32_t colour[256];
        for (int i = 0; i < 256; ++i)
            colour[i] = 0xFF000000u | uint32_t(dac_widen(f->dac[i][2])) << 16 | uint32_t(dac_widen(f->dac[i][1])) << 8 |
                        dac_widen(f->dac[i][0]);
        const size_t n = size_t(f->width) * f->height;
        rgba.resize(n);
        for (size_t i = 0; i < n; ++i)
            rgba[i] = colour[f->pixels[i]];
        qel_page_frame(f->graphics, f->mode, f->width, f->height, rgba.data(), &f->dac[0][0]);
    }
    display_frame_unlock();
}

// A key typed ahead is taken at once, with nothing shown: the screen is shown where the
// program waits.
int key(int wait_ms)
{
    int k = qel_page_key(0, g_line);
    if (k != KEY_NONE || wait_ms == 0)
        return k;
    show();
    return qel_page_key(wait_ms, g_line);
}

const display_backend g_page{
    "page",
    nullptr,
    nullptr,
    [] { return true; },
    key,
    [] { return int(STDIN_FILENO); },
    nullptr,
    nullptr,
};

}  // namespace

void page_line_wait(bool line)
{
    if (line && !g_line)
        qel_page_prompt(g_written, g_written_length);
    g_line = line;
}

const display_backend& display()
{
    return g_page;
}

// From the first mode set on, the page hears which prompt a line answers.
void display_settle()
{
    static bool watching = false;
    if (!watching) {
        watching = true;
        bios_set_observer(written, nullptr);
    }
}

void display_check() {}

// QEL_DISPLAY does not reach a page; whatever it says, the page shows the screen.
bool display_usable(const char*, std::string&)
{
    return true;
}

// For page.js: the screen as the program left it, at its end.
extern "C" EMSCRIPTEN_KEEPALIVE void qel_page_show()
{
    display_publish();
    show();
}

// For page.js: the glyphs of the text screen and the characters they stand for.
extern "C" EMSCRIPTEN_KEEPALIVE const uint8_t* qel_page_font()
{
    return &bios_font_glyphs(16)[0][0];
}

extern "C" EMSCRIPTEN_KEEPALIVE const uint16_t* qel_page_cp437()
{
    return cp437_unicode;
}
