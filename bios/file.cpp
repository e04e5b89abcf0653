// File handle calls over POSIX: open, read, lseek, close. Offsets are the DOS run time's
// signed 32-bit longs, so an offset of 2 GB or more fails as it did there.
#include "bios/file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

int16_t dos_open(const char* path)
{
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 || fd > 0x7FFF) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return int16_t(fd);
}

int32_t dos_read(int16_t handle, void* buf, uint16_t n)
{
    if (handle < 0)
        return -1;
    auto* p = static_cast<char*>(buf);
    uint32_t got = 0;
    while (got < n) {
        ssize_t r = ::read(handle, p + got, n - got);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return got ? int32_t(got) : -1;
        }
        if (r == 0)
            break;
        got += uint32_t(r);
    }
    return int32_t(got);
}

int32_t dos_lseek(int16_t handle, int32_t offset, int origin)
{
    if (handle < 0)
        return -1;
    off_t pos = ::lseek(handle, off_t(offset), origin);
    if (pos < 0 || pos > 0x7FFFFFFF)
        return -1;
    return int32_t(pos);
}

int32_t dos_tell(int16_t handle)
{
    return dos_lseek(handle, 0, SEEK_CUR);
}

int dos_close(int16_t handle)
{
    if (handle < 0)
        return -1;
    return ::close(handle);
}
