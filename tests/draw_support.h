// Drawing tests: a mode set up on a card, what each window position received, and a
// painter that draws the same shapes straight into a linear copy of video memory.
#pragma once
#include "bios/adapter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// The two ways a window set runs; the drawing suites run each case both ways. fast: nothing
// watches, so int10 answers the sets from the windows' state and no call can be seen: the
// cases check video memory and where the write window stands. observed: the inline answer
// off, every set through the dispatcher, where the cases' observers see the calls.
enum class window_path { fast, observed };
constexpr window_path WINDOW_PATHS[] = {window_path::fast, window_path::observed};

// Puts the window sets on the path, checking that nothing else watches them; the fast path
// is the one left behind when the case ends (window_path_end).
void window_path_begin(window_path path);
void window_path_end();

// A suite's fixture: each case runs once on each path, as "Suite.Case/fast" and ".../observed".
struct window_paths : ::testing::TestWithParam<window_path> {
    void SetUp() override { window_path_begin(GetParam()); }
    void TearDown() override { window_path_end(); }
    bool fast() const { return GetParam() == window_path::fast; }
};
std::string window_path_name(const ::testing::TestParamInfo<window_path>& info);
void PrintTo(window_path path, std::ostream* out);

// A card and a mode on it.
struct draw_geometry {
    std::string name;  // "card mode"
    adapter_profile card;
    uint16_t mode;
};

// The cards drawing is checked on: the default card, 4 KB positions, separate read and write
// windows (one segment, and two), and windows of 4 KB and of 1 KB, the last shorter than most
// scan lines.
std::vector<adapter_profile> draw_cards();
// Every card with every 256-colour mode it lists.
std::vector<draw_geometry> draw_geometries();
// The default card's window geometry on three cards that keep it: 64 KB, any granularity.
std::vector<adapter_profile> wide_window_cards();

// Powers the card on, sets the mode with qel_init and resets the drawing state; video memory
// is cleared.
void draw_setup(const adapter_profile& card, uint16_t mode);

// While alive, takes at every window call the bytes stored since the last one (every byte
// that is not 0, cleared again): the stores of one window position, as window offsets.
// A store before any window call counts against bank -1.
struct store_log {
    struct run {
        int64_t first, last;  // window offsets, both included
        bool operator==(const run&) const = default;
    };
    struct bank_stores {
        int32_t bank;
        std::vector<run> runs;
        bool operator==(const bank_stores&) const = default;
    };
    std::vector<bank_stores> banks;  // one entry per window call, in call order
    std::vector<uint8_t> times;      // per video address: how many positions stored it
    size_t other_calls = 0;          // int 10h calls that were not a window set

    store_log();
    ~store_log();
    store_log(const store_log&) = delete;
    store_log& operator=(const store_log&) = delete;

    // Takes the stores after the last window call; call once the drawing is done.
    void finish();
    // The banks in call order.
    std::vector<int32_t> calls() const;
    // Addresses stored more than once, and how many were stored at all.
    size_t stored_twice() const;
    size_t stored() const;

    void collect();  // (observer) the stores since the last call
};

// n bytes (up to 64 KB) that end where an inaccessible page begins: reading one byte past
// them ends the test. They hold 1, 2, 3, ... from the start.
const uint8_t* guarded_row(uint32_t n);

// While alive, keeps the bytes of video memory just before and just after the write window
// at 0 and checks them at the next window call: a store there is a store outside the window
// (shapes are drawn in colours other than 0). Only what lies in the card's memory is watched.
struct window_guard {
    static constexpr uint32_t BAND = 2048;
    struct band {
        uint32_t from = 0, count = 0;
        uint8_t held[BAND];  // what the band held before it was cleared
    } bands[2];
    std::string outside;  // the first stores found outside
    size_t calls = 0;

    window_guard();
    ~window_guard();
    window_guard(const window_guard&) = delete;
    window_guard& operator=(const window_guard&) = delete;

    void check();                      // the bands of the last window; restores them
    void guard(uint32_t position);     // (observer) bands around a window at that position
};

// "bank 0: 65280-65535; bank 1: 0-383", for comparisons that read well when they fail.
std::string describe(const std::vector<store_log::bank_stores>& banks);

// Video memory as the shapes should leave it, drawn pixel by pixel at y * BytesPerScanLine + x,
// where the window of that address's bank shows it (what lands past the card's memory is
// dropped), and where the write window then stands. Read from the globals qel_init set.
struct ref_screen {
    std::vector<uint8_t> mem;
    uint32_t window;  // the write window's position: that of the bank last drawn in
    int32_t x_now = -1, y_now = -1;  // where the last line or rectangle left the current position (-1: none)

    ref_screen();  // a copy of video memory and the write window's position now
    static uint32_t position(uint16_t bank);  // where a window set for the bank puts the window
    void put(uint64_t addr, uint8_t c);
    void pixel(uint16_t x, uint16_t y, uint8_t c);
    void span(uint16_t x0, uint16_t x1, uint16_t y, const uint8_t* row);   // raster line
    void h_line(uint16_t y, uint16_t x0, uint16_t x1, uint8_t c);
    void v_line(uint16_t x, uint16_t y0, uint16_t y1, uint8_t c);
    void line(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint8_t c);
    void rect(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint8_t c);
    void rect_fill(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint8_t c);  // within scan lines
    void fixed_span(uint16_t x0, uint16_t x1, uint16_t y, const uint8_t* row);      // _x raster lines
    // The stores of window calls as describe() writes them, in colour c.
    void stores(const std::string& banks, uint8_t c);
};

// Where video memory differs from the expectation: "" or the first differences.
std::string vram_diff(const std::vector<uint8_t>& expected);
// The same, and the write window's position and the current position against the reference's.
std::string drawn_diff(const ref_screen& want);
// The write window's position and the current position alone, for where video memory is
// taken by a store log.
std::string ended_diff(const ref_screen& want);

// The points (x, y) of video memory that hold colour c, in address order, as "x,y" strings.
std::vector<std::string> points_of(uint8_t c);
