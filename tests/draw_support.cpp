/*
 * Sets up a card and mode for a drawing test, then judges what was drawn in one of two ways.
 * store_log and window_guard register an observer of the window calls and take a nonzero byte as a
 * store, so drawing in colour 0 goes unseen by them. ref_screen repeats the shapes on its own copy
 * of video memory, and the diff functions hold that copy against the real memory and globals. A
 * test runs draw_setup first, builds the log, guard or reference next and draws last, because
 * these read the memory size, its contents or the window position when built.
 */
#include "tests/draw_support.h"

#include "bios/windows.h"
#include "qel_all/qel_all.h"
#include "kit/cards.h"
#include "tests/support.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

void window_path_begin(window_path path)
{
    const bool fast = path == window_path::fast;
    bios_window_fast(fast);
    // Anything else that slows the sets would leave the fast cases off the fast path.
    ASSERT_EQ(g_windows.slow, fast ? 0 : BIOS_FAST_OFF) << "something watches the calls (QEL_TRACE?)";
}

void window_path_end()
{
    bios_window_fast(true);
}

// googletest finds this overload by argument type, and window_path_name builds the case names from
// it, so the words must stay valid in a test name: letters, digits and underscores.
void PrintTo(window_path path, std::ostream* out)
{
    *out << (path == window_path::fast ? "fast" : "observed");
}

std::string window_path_name(const ::testing::TestParamInfo<window_path>& info)
{
    return ::testing::PrintToString(info.param);
}

std::vector<adapter_profile> draw_cards()
{
    return {
        card("vbe12"),  card("gran4k"), card("splitwin"), card_write_b000(), card_window("win4k", 4),
        card_window("win1k", 1),
    };
}

std::vector<draw_geometry> draw_geometries()
{
    std::vector<draw_geometry> out;
    for (const adapter_profile& c : draw_cards()) {
        for (int i = 0; i < c.mode_count; ++i) {
            // The mode number is printed in hexadecimal, so mode 0x101 gives a name ending in
            // "101h".
            char name[64];
            std::snprintf(name, sizeof name, "%s %Xh", c.name, c.modes[i].number);
            out.push_back({name, c, c.modes[i].number});
        }
    }
    return out;
}

std::vector<adapter_profile> wide_window_cards()
{
    return {card("vbe12"), card("gran4k"), card("splitwin")};
}

void draw_setup(const adapter_profile& c, uint16_t mode)
{
    reset_machine();
    bios_use_adapter(c);
    // A failed assertion leaves only this function: the clearing below is then skipped and the
    // caller runs on unless it checks for the failure.
    ASSERT_EQ(qel_init(mode), 0) << c.name << " " << std::hex << mode;
    std::memset(bios_vram(), 0, bios_vram_size());
    COLOR = 0;
    X_NOW = Y_NOW = 0;
}

namespace {

void observe(const bios_regs& in, const bios_regs&, void* ctx)
{
    auto* log = static_cast<store_log*>(ctx);
    // Function 4F05h with BH = 0 sets a window. BL is not looked at, so setting the read window
    // adds an entry just as setting the write window does.
    if (in.ax != 0x4F05 || reg_hi(in.bx) != 0) {
        ++log->other_calls;
        return;
    }
    // The bytes found now were stored under the previous position, so they must be collected
    // before the new bank is appended.
    log->collect();
    // DX counts granules: with 4 KB granularity, DX = 16 is byte 65536, which is bank 1 when
    // WinBytes is 65536.
    const uint32_t position = uint32_t(in.dx) * bios_adapter().granularity_kb * 1024;
    log->banks.push_back({int32_t(position / WinBytes), {}});
}

}  // namespace

// The counters are sized for the card in use at this moment, so the adapter must be chosen before
// the log is built.
store_log::store_log() : times(bios_vram_size())
{
    bios_set_observer(observe, this);
}

store_log::~store_log()
{
    bios_set_observer(nullptr, nullptr);
}

// Scans all of video memory, not just the window, so a store below the current bank's start shows
// up as a negative offset. Clearing each byte found is what lets the next scan see only newer
// stores.
void store_log::collect()
{
    uint8_t* vram = bios_vram();
    const int64_t base = banks.empty() ? 0 : int64_t(banks.back().bank) * WinBytes;
    std::vector<run> runs;
    static const uint8_t zero[4096] = {};
    for (uint32_t a = 0; a < times.size(); ++a) {
        // Skips untouched 4096-byte blocks with one comparison, as this scan runs at every window
        // call. The size test keeps the comparison inside video memory, and the loop's own
        // increment supplies the last step of the skip.
        if (a % sizeof zero == 0 && a + sizeof zero <= times.size() && !std::memcmp(vram + a, zero, sizeof zero)) {
            a += sizeof zero - 1;
            continue;
        }
        if (!vram[a])
            continue;
        vram[a] = 0;
        ++times[a];
        const int64_t at = int64_t(a) - base;
        // Extends the open run when the offset follows directly: bytes at 5, 6 and 9 give the runs
        // 5-6 and 9-9.
        if (!runs.empty() && runs.back().last + 1 == at)
            runs.back().last = at;
        else
            runs.push_back({at, at});
    }
    if (banks.empty()) {
        if (!runs.empty())
            banks.push_back({-1, runs});
    } else {
        // This replaces the runs rather than adding to them, so a second collect with no window
        // call in between loses the first one's result.
        banks.back().runs = runs;
    }
}

void store_log::finish()
{
    collect();
    bios_set_observer(nullptr, nullptr);
}

std::vector<int32_t> store_log::calls() const
{
    std::vector<int32_t> out;
    for (const bank_stores& b : banks)
        out.push_back(b.bank);
    return out;
}

// Counts addresses found nonzero in more than one collection. Two stores to an address under the
// same window position count as one.
size_t store_log::stored_twice() const
{
    size_t n = 0;
    for (uint8_t t : times)
        n += t > 1;
    return n;
}

size_t store_log::stored() const
{
    size_t n = 0;
    for (uint8_t t : times)
        n += t > 0;
    return n;
}

// The mapping is made once and shared: every row ends at the same address, so a later call
// overwrites the bytes of an earlier row.
const uint8_t* guarded_row(uint32_t n)
{
    static uint8_t* area = [] {
        const size_t page = size_t(sysconf(_SC_PAGESIZE)), size = 65536 + page;
        void* p = mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::runtime_error("mmap failed");
        auto* a = static_cast<uint8_t*>(p);
        mprotect(a + size, page, PROT_NONE);
        return a + size;  // the end of the accessible bytes
    }();
    uint8_t* row = area - n;
    // The values run from 1 to 255 and start again at 1, never 0, so that each copied byte is
    // recognisable as a store.
    for (uint32_t i = 0; i < n; ++i)
        row[i] = uint8_t(1 + i % 255);
    return row;
}

std::string describe(const std::vector<store_log::bank_stores>& banks)
{
    std::string out;
    for (const store_log::bank_stores& b : banks) {
        out += (out.empty() ? "bank " : "; bank ") + std::to_string(b.bank) + ":";
        for (const store_log::run& r : b.runs)
            out += " " + std::to_string(r.first) + (r.first == r.last ? "" : "-" + std::to_string(r.last));
    }
    return out;
}

namespace {

void guard_window(const bios_regs& in, const bios_regs&, void* ctx)
{
    if (in.ax == 0x4F05 && reg_hi(in.bx) == 0)
        static_cast<window_guard*>(ctx)->guard(uint32_t(in.dx) * bios_adapter().granularity_kb * 1024);
}

}  // namespace

window_guard::window_guard()
{
    bios_set_observer(guard_window, this);
}

// The last check puts the held bytes back into video memory. What it finds goes away with the
// object, so call check() before reading outside.
window_guard::~window_guard()
{
    bios_set_observer(nullptr, nullptr);
    check();
}

void window_guard::check()
{
    uint8_t* vram = bios_vram();
    static const uint8_t zero[BAND] = {};
    for (band& b : bands) {
        // The length limit is tested once per band, so a band that has begun reporting lists all
        // its stores.
        if (std::memcmp(vram + b.from, zero, b.count) != 0 && outside.size() < 400) {
            for (uint32_t i = 0; i < b.count; ++i)
                if (vram[b.from + i])
                    outside += "store at " + std::to_string(b.from + i) + " outside the window; ";
        }
        std::memcpy(vram + b.from, b.held, b.count);
        // An empty band makes a repeated check harmless: nothing is compared or copied back.
        b.count = 0;
    }
}

void window_guard::guard(uint32_t position)
{
    // The old bands must be restored before new ones are taken, or the new bands could save
    // cleared bytes as the real contents.
    check();
    ++calls;
    uint8_t* vram = bios_vram();
    const uint64_t size = bios_vram_size(), end = uint64_t(position) + WinBytes;
    auto keep = [&](band& b, uint64_t from, uint64_t to) {
        to = std::min(to, size);
        if (from >= to)
            return;
        b.from = uint32_t(from);
        b.count = uint32_t(to - from);
        std::memcpy(b.held, vram + from, b.count);
        std::memset(vram + from, 0, b.count);
    };
    // With a 64 KB window at 65536 the bands are 63488-65535 and 131072-133119. A window at 0 has
    // no band before it, and keep cuts off what lies past the card's memory.
    keep(bands[0], position > BAND ? position - BAND : 0, position);
    keep(bands[1], end, end + BAND);
}

ref_screen::ref_screen() : mem(bios_vram(), bios_vram() + bios_vram_size()), window(g_windows.pos[WriteWin]) {}

// The window position is the bank's product with the window size kept to 16 bits.
uint32_t ref_screen::position(uint16_t bank)
{
    // With WinSize 64 and a granularity of 4, bank 3 is 192 KB, granule 48, byte 196608. Bank 1024
    // wraps to 0 KB and so lands at 0. A zero WinGranularity takes the bank number as the granule.
    const auto kb = uint16_t(bank * WinSize);
    return (WinGranularity ? kb / WinGranularity : bank) * bios_adapter().granularity_kb * 1024u;
}

// Video addresses of 65536 banks and more alias: the bank number is 16 bits wide.
void ref_screen::put(uint64_t addr, uint8_t c)
{
    // The window moves even when the byte is then dropped for lying past the card's memory.
    window = position(uint16_t(addr / WinBytes));
    const uint64_t at = uint64_t(window) + addr % WinBytes;
    if (at < mem.size())
        mem[at] = c;
}

void ref_screen::pixel(uint16_t x, uint16_t y, uint8_t c)
{
    put(uint64_t(y) * BytesPerScanLine + x, c);
}

void ref_screen::span(uint16_t x0, uint16_t x1, uint16_t y, const uint8_t* row)
{
    // row[0] belongs to the left end whichever way round the ends are given, and row must hold hi
    // - lo + 1 bytes.
    const uint16_t lo = std::min(x0, x1), hi = std::max(x0, x1);
    for (uint32_t i = 0; i <= uint32_t(hi - lo); ++i)
        put(uint64_t(y) * BytesPerScanLine + lo + i, row[i]);
}

void ref_screen::h_line(uint16_t y, uint16_t x0, uint16_t x1, uint8_t c)
{
    // The counter is wider than the coordinates: a 16-bit one would wrap at 65535 and never pass
    // the end.
    for (uint32_t x = std::min(x0, x1); x <= std::max(x0, x1); ++x)
        put(uint64_t(y) * BytesPerScanLine + x, c);
}

void ref_screen::v_line(uint16_t x, uint16_t y0, uint16_t y1, uint8_t c)
{
    for (uint32_t y = std::min(y0, y1); y <= std::max(y0, y1); ++y)
        put(uint64_t(y) * BytesPerScanLine + x, c);
}

// Bresenham in coordinates: the minor axis steps where the error term is 0 or more.
void ref_screen::line(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint8_t c)
{
    x_now = x1, y_now = y1;
    // A line of a single point stores nothing and leaves the window alone, but the current
    // position has already moved.
    if (x0 == x1 && y0 == y1)
        return;
    int64_t x = x0, y = y0;
    const int64_t dx = std::abs(int64_t(x1) - x0), dy = std::abs(int64_t(y1) - y0);
    const int64_t sx = x1 < x0 ? -1 : 1, sy = y1 < y0 ? -1 : 1;
    const bool y_major = dy > dx;
    const int64_t M = y_major ? dy : dx, m = y_major ? dx : dy;
    // From (0,0) to (4,2), M is 4, m is 2 and e starts at 0, giving (0,0), (1,1), (2,1), (3,2),
    // (4,2). Equal distances count as x-major.
    int64_t e = 2 * m - M;
    for (int64_t i = 0; i <= M; ++i) {
        put(uint64_t(y) * BytesPerScanLine + uint64_t(x), c);
        if (e >= 0) {
            (y_major ? x : y) += y_major ? sx : sy;
            e -= 2 * M;
        }
        (y_major ? y : x) += y_major ? sy : sx;
        e += 2 * m;
    }
}

void ref_screen::rect(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint8_t c)
{
    x_now = x1, y_now = y1;
    // The order of the sides decides where the window ends: v_line goes downwards for either order
    // of its ends, so the last store is at x0 on the lower edge.
    h_line(y0, x0, x1, c);
    v_line(x1, y0, y1, c);
    h_line(y1, x1, x0, c);
    v_line(x0, y1, y0, c);
}

void ref_screen::rect_fill(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint8_t c)
{
    x_now = x1, y_now = y1;
    const uint64_t B = BytesPerScanLine;
    // Cuts the right edge at the scan line: with 640 bytes per line, x = 700 stops at 639. A line
    // length of 0 draws nothing.
    const uint64_t right = std::min<uint64_t>(std::max(x0, x1), B ? B - 1 : 0);
    for (uint64_t y = std::min(y0, y1); y <= std::max(y0, y1); ++y)
        for (uint64_t x = std::min(x0, x1); x <= right && B; ++x)
            put(y * B + x, c);
}

// 1024-byte lines, 64 KB banks at A000h: the write window moves to bank y / 64 where the span
// begins inside it; stores land only where A000h is the write window, and only as far as the
// window reaches.
void ref_screen::fixed_span(uint16_t x0, uint16_t x1, uint16_t y, const uint8_t* row)
{
    const uint32_t lo = std::min(x0, x1), hi = std::min<uint32_t>(std::max(x0, x1), 1023);
    const uint32_t at = uint32_t(y % 64) * 1024;
    if (lo > 1023 || at + lo >= WinBytes)
        return;
    // The window is set before the segment test, so a card whose write window lies elsewhere is
    // still expected to have moved it.
    window = position(uint16_t(y / 64));
    if (WriteWinBaseAddr != 0xA0000000)
        return;
    for (uint32_t x = lo; x <= hi && at + x < WinBytes; ++x)
        put(uint64_t(y / 64) * WinBytes + at + x, row[x - lo]);
}

// "bank 0: 65530-65535; bank 1: 0-4": each offset of each run at its bank, bank after bank.
void ref_screen::stores(const std::string& banks, uint8_t c)
{
    std::string text = banks;
    std::replace(text.begin(), text.end(), ';', ' ');
    std::istringstream in(text);
    int64_t bank = -1;
    for (std::string word; in >> word;) {
        if (word == "bank") {
            in >> bank;
            in.ignore(1);  // ':'
            if (bank < 0) {
                ADD_FAILURE() << "no window call for stores in " << banks;
                return;
            }
            // A bank listed without any runs still moves the window, as the call itself did.
            window = position(uint16_t(bank));
            continue;
        }
        const size_t dash = word.find('-');
        const int64_t first = std::stoll(word.substr(0, dash));
        const int64_t last = dash == std::string::npos ? first : std::stoll(word.substr(dash + 1));
        for (int64_t at = first; at <= last; ++at)
            put(uint64_t(bank) * WinBytes + uint64_t(at), c);
    }
}

std::string vram_diff(const std::vector<uint8_t>& expected)
{
    std::string out;
    const uint8_t* vram = bios_vram();
    int shown = 0;
    // Stops after eight differences to keep the failure message short; the coordinates come from
    // dividing by BytesPerScanLine, which must not be 0.
    for (size_t a = 0; a < expected.size() && shown < 8; ++a) {
        if (vram[a] == expected[a])
            continue;
        char line[96];
        std::snprintf(line, sizeof line, "address %zu (%zu, %zu): expected %u, got %u\n", a,
                      a % BytesPerScanLine, a / BytesPerScanLine, expected[a], vram[a]);
        out += line;
        ++shown;
    }
    return out;
}

std::string drawn_diff(const ref_screen& want)
{
    std::string out;
    if (std::memcmp(bios_vram(), want.mem.data(), want.mem.size()) != 0)
        out = vram_diff(want.mem);
    return out + ended_diff(want);
}

std::string ended_diff(const ref_screen& want)
{
    std::string out;
    if (g_windows.pos[WriteWin] != want.window)
        out += "write window at " + std::to_string(g_windows.pos[WriteWin]) + ", expected at " +
               std::to_string(want.window) + "\n";
    // A negative x_now means that no line or rectangle was drawn on the reference, so the current
    // position is not compared.
    if (want.x_now >= 0 && (X_NOW != want.x_now || Y_NOW != want.y_now))
        out += "current position " + std::to_string(X_NOW) + "," + std::to_string(Y_NOW) + ", expected " +
               std::to_string(want.x_now) + "," + std::to_string(want.y_now) + "\n";
    return out;
}

std::vector<std::string> points_of(uint8_t c)
{
    std::vector<std::string> out;
    const uint8_t* vram = bios_vram();
    for (uint32_t a = 0; a < bios_vram_size(); ++a)
        if (vram[a] == c)
            out.push_back(std::to_string(a % BytesPerScanLine) + "," + std::to_string(a / BytesPerScanLine));
    return out;
}
