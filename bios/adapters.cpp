// The adapter profiles: a well-behaved VBE 1.2 card and the quirky cards the graphics
// library had to live with. One row a card; everything else reads g_adapter.
#include "bios/video.h"

#include <cstring>

namespace {

// Builds an 8-bit packed-pixel mode: bits, planes, memory model and the 8x16 cell keep the
// defaults of vbe_mode. One byte holds one pixel, so a line takes as many bytes as it has pixels,
// 1024 for mode 105h.
constexpr vbe_mode svga(uint16_t number, uint16_t width, uint16_t height)
{
    vbe_mode m;
    m.number = number;
    m.width = width;
    m.height = height;
    m.bytes_per_line = width;
    return m;
}

// The base that the other profiles copy and then alter, so a change here reaches them all. Fields
// not set here keep the adapter_profile defaults, such as 32 units of 64 KB for the 2 MB. The
// order of the modes matters too, since char103 picks one by index.
constexpr adapter_profile vbe12()
{
    adapter_profile p;
    p.name = "vbe12";
    p.about = "VBE 1.2, 2 MB, 64 KB window A read/write, 64 KB granularity";
    p.oem = "PERIDOT Virtual SVGA BIOS, VBE 1.2";
    p.modes[0] = svga(0x100, 640, 400);
    p.modes[1] = svga(0x101, 640, 480);
    p.modes[2] = svga(0x103, 800, 600);
    p.modes[3] = svga(0x105, 1024, 768);
    p.modes[4] = svga(0x107, 1280, 1024);
    p.mode_count = 5;
    return p;
}

constexpr adapter_profile gran4k()
{
    auto p = vbe12();
    p.name = "gran4k";
    p.about = "as vbe12, window positions in 4 KB steps";
    // Window positions count in this unit, so the byte at 64 KB is position 16 here and position 1
    // on vbe12.
    p.granularity_kb = 4;
    return p;
}

constexpr adapter_profile splitwin()
{
    auto p = vbe12();
    p.name = "splitwin";
    p.about = "as vbe12, read-only window A and write-only window B, both at A000h";
    // In a window attribute bit 0 means present, bit 1 readable and bit 2 writable: 03h is present
    // and readable, 05h present and writable.
    p.win_a_attr = 0x03;
    p.win_b_attr = 0x05;
    p.seg_b = 0xA000;
    return p;
}

constexpr adapter_profile noext()
{
    auto p = vbe12();
    p.name = "noext";
    p.about = "VBE 1.0, mode information without the extended fields";
    p.version = 0x0100;
    p.oem = "PERIDOT Virtual SVGA BIOS, VBE 1.0";
    p.extended = false;
    return p;
}

constexpr adapter_profile notext()
{
    auto p = vbe12();
    p.name = "notext";
    p.about = "as vbe12, no BIOS text output in the VESA modes";
    p.text = false;
    return p;
}

constexpr adapter_profile planar4()
{
    auto p = vbe12();
    p.name = "planar4";
    p.about = "as vbe12, with the 16-colour planar mode 102h in the list";
    vbe_mode m = svga(0x102, 800, 600);
    // Each plane holds one bit of a pixel, so 800 pixels take 800 / 8 = 100 bytes a line.
    m.bytes_per_line = 100;
    m.bits = 4;
    m.planes = 4;
    m.memory_model = 3;
    // Goes in after the five modes of vbe12, at index 5, and leaves the count at 6.
    p.modes[p.mode_count++] = m;
    return p;
}

constexpr adapter_profile novbe()
{
    auto p = vbe12();
    p.name = "novbe";
    p.about = "plain VGA BIOS, no VESA extensions: 4Fxxh is not answered";
    p.vbe = false;
    return p;
}

constexpr adapter_profile infofail()
{
    auto p = vbe12();
    p.name = "infofail";
    p.about = "as vbe12, but controller information (4F00h) fails with status 1";
    p.info_status = 1;
    return p;
}

constexpr adapter_profile char103()
{
    auto p = vbe12();
    p.name = "char103";
    p.about = "as vbe12, mode 103h reports 8x14 character cells but draws 8x16";
    // Index 2 is mode 103h in the list that vbe12 fills.
    p.modes[2].char_h = 14;
    p.modes[2].font_h = 16;
    return p;
}

}  // namespace

extern constinit const adapter_profile adapter_table[] = {
    vbe12(), gran4k(), splitwin(), noext(), notext(), planar4(), novbe(), infofail(), char103(),
};
extern const int adapter_count = int(sizeof adapter_table / sizeof adapter_table[0]);

// Initialised at compile time, so constructors that run before main already find the default card
// here.
constinit adapter_profile g_adapter = vbe12();

void bios_use_adapter(const adapter_profile& p)
{
    // The profile is copied, so the caller's need not outlive the call, and the corrections below
    // leave it untouched.
    g_adapter = p;
    // A count outside 0 to 12 empties the list instead of being clamped.
    if (g_adapter.mode_count < 0 || g_adapter.mode_count > ADAPTER_MAX_MODES)
        g_adapter.mode_count = 0;
    if (g_adapter.win_size_kb > 64)
        g_adapter.win_size_kb = 64;  // the sink is one 64 KB window
    // Comes last, so that the machine starts with the corrected profile.
    machine_power_on();
}

const adapter_profile* bios_find_adapter(const char* name)
{
    // The match is exact, case included, and name must not be null.
    for (int i = 0; i < adapter_count; ++i)
        if (std::strcmp(adapter_table[i].name, name) == 0)
            return &adapter_table[i];
    return nullptr;
}

bool bios_select_adapter(const char* name)
{
    const adapter_profile* p = bios_find_adapter(name);
    if (p)
        bios_use_adapter(*p);
    return p != nullptr;
}

const adapter_profile& bios_adapter()
{
    return g_adapter;
}

void bios_list_adapters(FILE* out)
{
    for (int i = 0; i < adapter_count; ++i) {
        const adapter_profile& p = adapter_table[i];
        std::fprintf(out, "%-9s %s%s; modes", p.name, p.about, i == 0 ? " (default)" : "");
        for (int m = 0; m < p.mode_count; ++m)
            std::fprintf(out, " %Xh", p.modes[m].number);
        std::fprintf(out, "\n");
    }
}
