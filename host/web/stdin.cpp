// Descriptor 0 of the page's programs is the console. The C library of the page keeps its
// own standard input, which reads descriptor 0 through the WASI read and seek calls; those
// two are taken here before they reach the page's file system, so that scanf and getchar read
// the console's lines, and ftell tells its position, as they do on Linux. Every other
// descriptor goes on to the file system.
#include "host/console.h"
#include "host/web/page.h"

#include <cstddef>
#include <cstdint>

namespace {

struct wasi_iovec {
    uint8_t* buf;
    size_t len;
};

constexpr uint16_t WASI_ESPIPE = 70;
constexpr int WASI_WHENCE_CUR = 1;

}  // namespace

extern "C" {

uint16_t page_fs_read(int fd, const wasi_iovec* iov, size_t n, size_t* got)
    __attribute__((import_module("wasi_snapshot_preview1"), import_name("fd_read")));
uint16_t page_fs_seek(int fd, int64_t offset, int whence, uint64_t* at)
    __attribute__((import_module("wasi_snapshot_preview1"), import_name("fd_seek")));

// stdio asks for its caller's bytes first and its buffer after: one line of the console
// into the first that has room.
uint16_t __wasi_fd_read(int fd, const wasi_iovec* iov, size_t n, size_t* got)
{
    if (fd != 0)
        return page_fs_read(fd, iov, n, got);
    *got = 0;
    for (size_t i = 0; i < n; ++i) {
        if (iov[i].len == 0)
            continue;
        page_line_wait(true);
        ssize_t r = console_stdin_read(reinterpret_cast<char*>(iov[i].buf), iov[i].len);
        page_line_wait(false);
        *got = r > 0 ? size_t(r) : 0;
        break;
    }
    return 0;
}

// The one seek stdio makes of standard input: where the console stands.
uint16_t __wasi_fd_seek(int fd, int64_t offset, int whence, uint64_t* at)
{
    if (fd != 0)
        return page_fs_seek(fd, offset, whence, at);
    if (offset != 0 || whence != WASI_WHENCE_CUR)
        return WASI_ESPIPE;
    *at = uint64_t(console_stdin_position());
    return 0;
}

}  // extern "C"

// The C library's standard input stays in place: its reads of descriptor 0 come here.
void console_stdin_install() {}
