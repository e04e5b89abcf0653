// Bytes as drawing calls on one card and mode: the first byte picks the card and mode,
// then each call is an operation byte and its 16-bit coordinates. Every store must land in
// video memory or the scratch sink behind it: the memory past the sink and the real-mode
// space are watched, and a raster line reads its row from the very end of a heap block.
#include "bios/adapter.h"
#include "bios/video.h"
#include "qel_all/qel_all.h"
#include "kit/cards.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct geometry {
    adapter_profile card;
    uint16_t mode;
};

// Every card of the table with every mode it lists, and window shapes the table lacks:
// windows of 4 KB and 1 KB (shorter than a scan line), a write window at B000h, and a card
// with less memory than its largest modes need.
std::vector<geometry> geometries()
{
    std::vector<adapter_profile> cards(adapter_table, adapter_table + adapter_count);
    for (const adapter_profile& p : {card_window("win4k", 4), card_window("win1k", 1), card_write_b000(), card_memory(8)})
        cards.push_back(p);
    std::vector<geometry> out;
    for (const adapter_profile& c : cards)
        for (int i = 0; i < c.mode_count; ++i)
            out.push_back({c, c.modes[i].number});
    return out;
}

struct reader {
    const uint8_t* p;
    size_t n;

    bool more() const { return n > 0; }
    uint8_t byte()
    {
        if (n == 0)
            return 0;
        --n;
        return *p++;
    }
    uint16_t word() { return uint16_t(byte() | byte() << 8); }
};

constexpr uint32_t GUARD = 2 * SINK_SIZE;  // a window past the sink, and one more
constexpr uint32_t ROW_MAX = 0x10000;      // the longest span of 16-bit columns

uint8_t* g_row;  // ROW_MAX bytes on the heap: a span of n reads its last n

const uint8_t* row_for(uint16_t a, uint16_t b)
{
    uint32_t n = uint32_t(a < b ? b - a : a - b) + 1;
    return g_row + ROW_MAX - n;
}

bool zero(const uint8_t* p, size_t n)
{
    static const uint8_t zeros[GUARD] = {};
    for (size_t at = 0; at < n; at += GUARD) {
        size_t k = n - at < GUARD ? n - at : GUARD;
        if (std::memcmp(p + at, zeros, k) != 0)
            return false;
    }
    return true;
}

void fault(const char* what, int op)
{
    std::fprintf(stderr, "fuzz_drawing: operation %d wrote %s\n", op, what);
    std::abort();
}

uint8_t g_real_copy[REAL_SIZE];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static FILE* sink = std::fopen("/dev/null", "w");
    bios_set_text_output(sink, 0);  // the mode report and any text stay off the terminal
    g_row = static_cast<uint8_t*>(std::malloc(ROW_MAX));
    for (uint32_t i = 0; i < ROW_MAX; ++i)
        g_row[i] = uint8_t(i * 7 + 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::vector<geometry> all = geometries();
    reader in{data, size};
    const geometry& g = all[in.byte() % all.size()];
    bios_use_adapter(g.card);
    // Power-on clears the memory this card has; what a larger card left behind it goes too.
    static uint32_t used_end = 0;
    const uint32_t end = g_windows.size + SINK_SIZE;
    if (used_end > end)
        std::memset(g_vram + end, 0, used_end - end);
    used_end = end;
    // The window state as at program start, so no input inherits the last one's mode.
    WinBytes = ReadWinBaseAddr = WriteWinBaseAddr = 0;
    BytesPerScanLine = ReadWin = WriteWin = 0;
    X_NOW = Y_NOW = 0;
    COLOR = 0;
    qel_init(uint16_t(g.mode | QEL_NO_TEXT_OK));
    std::memcpy(g_real_copy, g_real, REAL_SIZE);
    const uint8_t* past_sink = g_vram + g_windows.size + SINK_SIZE;
    const size_t tail = VRAM_MAX - g_windows.size;

    for (int op = 0; in.more() && op < 256; ++op) {
        uint8_t code = in.byte();
        uint16_t a = in.word(), b = in.word(), c = in.word();
        switch (code % 16) {
        case 0: qel_set_color(a); break;
        case 1: qel_move_to(a, b); break;
        case 2: qel_set_pixel(a, b); break;
        case 3: qel_raster_line(a, b, c, row_for(a, b)); break;
        case 4: qel_raster_line_x(a, b, c, row_for(a, b)); break;
        case 5: qel_raster_line_xx(a, b, c, row_for(a, b)); break;
        case 6: qel_line_to(a, b); break;
        case 7: qel_line_to_x(a, b); break;
        case 8: qel_h_line(a, b, c); break;
        case 9: qel_h_line_x(a, b, c); break;
        case 10: qel_v_line(a, b, c); break;
        case 11: qel_v_line_x(a, b, c); break;
        case 12: qel_rect(a, b); break;
        case 13: qel_rect_fill(a, b); break;
        case 14: qel_rect_fill_x(a, b); break;
        case 15: qel_move_to(a, b); qel_rect_fill(uint16_t(a + (c & 0xFF)), uint16_t(b + (c >> 8))); break;
        }
        if (!zero(past_sink, tail < GUARD ? tail : GUARD))
            fault("past the scratch sink", op);
    }
    if (!zero(past_sink, tail))
        fault("past the scratch sink", -1);
    if (std::memcmp(g_real_copy, g_real, REAL_SIZE) != 0)
        fault("real-mode memory", -1);
    return 0;
}
