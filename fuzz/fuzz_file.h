// Fuzz input as a TIFF file the reader can open by name: one memory file, rewritten for
// every input, and library messages kept off the terminal.
#pragma once
#include "bios/bios.h"
#include "tifflb/tifflb.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

inline const char* fuzz_file(const uint8_t* data, size_t size)
{
    static int fd = -1;
    static std::string path;
    if (fd < 0) {
        fd = memfd_create("fuzz.tif", 0);
        path = "/proc/self/fd/" + std::to_string(fd);
        static FILE* sink = std::fopen("/dev/null", "w");
        bios_set_text_output(sink, 0);
    }
    if (ftruncate(fd, 0) != 0 || (size && pwrite(fd, data, size, 0) != ssize_t(size)))
        std::abort();
    return path.c_str();
}

// The file's first directory and, when it is accepted, the picture drawn at an origin taken
// from the input's size (near the corner, in the middle, and at the far end of the
// coordinates, where rows must not wrap), then the prime colours picked from its palette.
inline void fuzz_show(const char* path, size_t size)
{
    tf_open_file(path);
    if (tf_get_file_info() == 0) {
        tf_set_defaults();
        if (tf_read_ifd() == 0) {
            static const int16_t origins[][2] = {{0, 0}, {300, 200}, {-100, -50}, {1000, 760}};
            const auto& o = origins[size % 4];
            tf_display_image(o[0], o[1]);
            tf_set_prime_colors();
        }
    }
    tf_close_file();
}
