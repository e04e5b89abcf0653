// The terminal's capabilities: from the environment and QEL_TERMINAL_GRAPHICS, and, where
// those leave it to symbols on its own, from its answer to the device attributes query (its
// sixel attribute). The answer comes in among whatever is typed meanwhile: those bytes stay
// for the key reads.
#include "host/term/term.h"
#include "host/tty_out.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

extern char** environ;

namespace {

// The terminal's device attributes, asked once: its sixel attribute. Keys typed meanwhile
// stay for the key reads.
std::string device_attributes()
{
    if (!isatty(STDIN_FILENO))
        return "";
    tty_write(g_term.tty, "\x1b[c", 3, nullptr);
    std::string reply;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        int c = left.count() > 0 ? tty_byte(int(left.count())) : NO_BYTE;
        if (c < 0) {
            g_term.closed = c == NO_MORE;
            g_term.keys.insert(g_term.keys.end(), reply.begin(), reply.end());
            return "";
        }
        if (reply.empty() && c != ESC) {
            g_term.keys.push_back(uint8_t(c));
            continue;
        }
        reply += char(c);
        bool done = reply.size() > 2 && c >= 0x40 && c <= 0x7E;
        if (done && c == 'c' && reply[2] == '?')
            return reply;
        if (done || (reply.size() == 2 && reply[1] != '[') || reply.size() > 64) {
            g_term.keys.insert(g_term.keys.end(), reply.begin(), reply.end());
            reply.clear();
        }
    }
}

}  // namespace

void choose_caps()
{
    if (g_term.chosen)
        return;
    g_term.chosen = true;
    const char* graphics = g_host->terminal_graphics;
    bool detect = !*graphics || std::strcmp(graphics, "auto") == 0;
    std::string refusal;
    term_choose(graphics, environ, "", g_term.caps, refusal);
    if (detect && g_term.caps.pixels == term_pixels::symbols)
        term_choose(graphics, environ, device_attributes(), g_term.caps, refusal);
}
