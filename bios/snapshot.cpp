// Snapshots: the visible screen of a graphics mode as an 8-bit indexed PNG. The pixels are
// the palette indices in video memory from the display start (4F07h), the PNG palette the
// DAC with each 6-bit component widened to 8 bits.
#include "bios/display.h"
#include "bios/video.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// snapshot_mode turns down wider modes, so a row of the picture fits in g_row.
constexpr uint32_t ROW_MAX = 4096;
uint8_t g_row[ROW_MAX];
unsigned g_taken = 0;
// Keeps at_exit registered once, however many graphics modes are set.
bool g_armed = false;

const char* snapshot_dir()
{
    const char* dir = std::getenv("QEL_SNAPSHOT_DIR");
    return dir && *dir ? dir : nullptr;
}

bool snapshot_mode(const vbe_mode& m)
{
    return m.memory_model == 4 && m.bits == 8 && m.width > 0 && m.height > 0 && m.width <= ROW_MAX;
}

void at_exit()
{
    // Asked again at exit, since the program may have gone back to text mode after arming; then no
    // snapshot is taken.
    if (graphics_mode())
        bios_snapshot();
}

}  // namespace

bool bios_snapshot_to(const char* path)
{
    if (!graphics_mode() || !snapshot_mode(*g_video.shown))
        return false;
    const vbe_mode& m = *g_video.shown;
    FILE* f = std::fopen(path, "wb");
    if (!f) {
        std::fprintf(stderr, "bios: cannot write the snapshot %s: %s\n", path, std::strerror(errno));
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports an error by jumping back here, so a failure in any later png_ call frees the
    // structures and closes the file in this branch. A null info comes here too, without reaching
    // setjmp.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        std::fclose(f);
        std::fprintf(stderr, "bios: cannot write the snapshot %s\n", path);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, m.width, m.height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[256];
    for (int i = 0; i < 256; ++i) {
        const uint8_t* reg = g_video.dac[i];
        // The top two bits are repeated at the bottom so that the full range is reached: 63 gives
        // 252 + 3 = 255, 32 gives 128 + 2 = 130, and 0 stays 0.
        palette[i] = {uint8_t(reg[0] << 2 | reg[0] >> 4), uint8_t(reg[1] << 2 | reg[1] >> 4),
                      uint8_t(reg[2] << 2 | reg[2] >> 4)};
    }
    png_set_PLTE(png, info, palette, 256);
    png_write_info(png, info);
    for (uint32_t y = 0; y < m.height; ++y)
        png_write_row(png, const_cast<uint8_t*>(visible_row(y, g_row)));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes what stdio still buffers, so a full disk may show only here.
    return std::fclose(f) == 0;
}

bool bios_snapshot()
{
    const char* dir = snapshot_dir();
    if (!dir || !graphics_mode())
        return false;
    char path[4096];
    // snprintf returns the length it needed, so a result of the buffer's size or more means the
    // path was cut.
    if (std::snprintf(path, sizeof path, "%s/%04u.png", dir, ++g_taken) >= int(sizeof path)) {
        std::fprintf(stderr, "bios: QEL_SNAPSHOT_DIR is too long\n");
        return false;
    }
    return bios_snapshot_to(path);
}

void snapshot_arm()
{
    // Without a folder g_armed stays false, so a later mode set can still arm it.
    if (g_armed || !snapshot_dir())
        return;
    g_armed = true;
    std::atexit(at_exit);
}
