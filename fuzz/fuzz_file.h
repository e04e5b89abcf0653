// Fuzz input as a TIFF file the reader can open by name: one memory file, rewritten for
// every input, and library messages kept off the terminal.
#pragma once
#include "bios/bios.h"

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
