// File handle calls over POSIX. Regular files are read through a 128 KB buffer with
// pread, so a row read costs a memcpy rather than a system call; every result and
// position is what plain open, read, lseek and close would give. Offsets are the DOS
// run time's signed 32-bit longs, so an offset of 2 GB or more fails as it did there.
#include "dos/file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint32_t BUFFER = 128 * 1024;
constexpr uint32_t FIRST_FILL = 4 * 1024;
constexpr int SLOTS = 4;

// A fill lands at the same offset within a cache line as its bytes have in the file: the
// kernel's copy is slow on some processors when its target lies a few bytes past its
// source in the page.
constexpr uint32_t LINE = 64;

struct stream {
    int fd = -1;
    int64_t pos = 0;    // the handle's file position
    int64_t start = 0;  // file offset of the first byte held
    int64_t size = 0;   // the file's size at open
    uint32_t len = 0;   // bytes held
    uint32_t fill = 0;  // bytes asked for by the last fill
    uint32_t skew = 0;  // where in data the first byte held lies: start mod LINE
    alignas(LINE) uint8_t data[BUFFER + LINE];
};

stream g_streams[SLOTS];
int g_open_errno = 0;

}  // namespace

bool g_dos_buffered = true;

namespace {

stream* stream_of(int16_t handle)
{
    for (auto& s : g_streams)
        if (s.fd == handle && handle >= 0)
            return &s;
    return nullptr;
}

// Up to n bytes, through interruptions and short reads: from the offset at, or from the
// file's own position when at is negative. -1 only when nothing was read.
ssize_t read_full(int fd, uint8_t* dst, size_t n, int64_t at)
{
    size_t got = 0;
    while (got < n) {
        ssize_t r = at < 0 ? ::read(fd, dst + got, n - got) : ::pread(fd, dst + got, n - got, off_t(at + int64_t(got)));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return got ? ssize_t(got) : -1;
        }
        if (r == 0)
            break;
        got += size_t(r);
    }
    return ssize_t(got);
}

bool holds(const stream& s, int64_t pos, uint32_t n)
{
    return pos >= s.start && pos + n <= s.start + s.len;
}

// Fills the buffer from the position on. A file that fits the buffer is read whole at once.
// Otherwise small fills for the seeks and short reads of a directory, and whole ones once
// the reads run on from one fill into the next, as strips do, or where they will (rows:
// rows are read in place only from strips). No fill asks past the size seen at open, so the
// last one needs no second call to find the end; past that size a fill asks again. Returns
// the bytes held from the position on, or -1.
ssize_t fill(stream& s, bool rows = false)
{
    bool runs_on = s.len && s.pos > s.start && s.pos <= s.start + s.len;
    int64_t from = s.size <= BUFFER && s.pos < s.size ? 0 : s.pos;
    s.fill = s.size <= BUFFER || runs_on || rows ? BUFFER : FIRST_FILL;
    if (from < s.size && s.size - from < s.fill)
        s.fill = uint32_t(s.size - from);
    s.skew = uint32_t(from % LINE);
    ssize_t r = read_full(s.fd, s.data + s.skew, s.fill, from);
    if (r < 0) {
        s.len = 0;
        return -1;
    }
    s.start = from;
    s.len = uint32_t(r);
    // A file that shrank below the position holds nothing there.
    return s.pos < from + r ? ssize_t(from + r - s.pos) : 0;
}

int32_t buffered_read(stream& s, uint8_t* dst, uint16_t n)
{
    uint32_t got = 0;
    while (got < n) {
        if (s.pos >= s.start && s.pos < s.start + s.len) {
            auto at = uint32_t(s.pos - s.start);
            uint32_t take = s.len - at < n - got ? s.len - at : n - got;
            std::memcpy(dst + got, s.data + s.skew + at, take);
            got += take;
            s.pos += take;
            continue;
        }
        ssize_t r = fill(s);
        if (r < 0)
            return got ? int32_t(got) : -1;
        if (r == 0)
            break;
    }
    return int32_t(got);
}

}  // namespace

namespace {

// Why a file that opened is no file to read: a folder; a FIFO, which cannot seek; a
// character device, which reads nothing, or without end, or waits for a terminal.
// Regular files and block devices (a disk holds a file system's bytes) are read.
const char* not_a_file(const struct stat& st)
{
    if (S_ISDIR(st.st_mode))
        return "Is a directory";
    if (S_ISFIFO(st.st_mode))
        return "Is a FIFO";
    if (S_ISCHR(st.st_mode))
        return "Is a character device";
    if (S_ISSOCK(st.st_mode))
        return "Is a socket";
    return nullptr;
}

const char* g_open_why = nullptr;  // the reason of the last refusal, when not errno's

}  // namespace

int16_t dos_open(const char* path)
{
    // Opened without waiting (a FIFO with no writer, a serial line without carrier) and
    // never as the controlling terminal, then refused if it is no file.
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    g_open_why = nullptr;
    if (fd < 0) {
        g_open_errno = errno;
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        g_open_errno = errno;
        ::close(fd);
        return -1;
    }
    if (const char* why = not_a_file(st)) {
        g_open_why = why;
        ::close(fd);
        return -1;
    }
    if (fd > 0x7FFF) {
        ::close(fd);
        g_open_errno = EMFILE;  // no DOS handle can hold it
        return -1;
    }
    // A regular file reads alike with or without waiting, so only a block device needs the
    // flag taken off: two calls fewer for every picture.
    const bool regular = S_ISREG(st.st_mode);
    if (!regular) {
        int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0)
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    if (regular && g_dos_buffered) {
        for (auto& s : g_streams) {
            if (s.fd < 0) {
                s.fd = fd;
                s.pos = s.start = 0;
                s.size = st.st_size;
                s.len = 0;
                break;
            }
        }
    }
    return int16_t(fd);
}

int32_t dos_read(int16_t handle, void* buf, uint16_t n)
{
    if (handle < 0)
        return -1;
    auto* dst = static_cast<uint8_t*>(buf);
    if (stream* s = stream_of(handle))
        return buffered_read(*s, dst, n);
    return int32_t(read_full(handle, dst, n, -1));
}

namespace {

// n bytes at the position, held: where they lie in the buffer; the position moves past them.
const uint8_t* take(stream& s, uint16_t n)
{
    const uint8_t* at = s.data + s.skew + (s.pos - s.start);
    s.pos += n;
    return at;
}

// Bytes that run past the buffer's end are read again from their start by the fill. Out of
// line and called last: a row that lies in the buffer, as nearly every one does, then costs
// no register saved, nothing stored behind the row the caller has just drawn.
[[gnu::noinline]] const uint8_t* fill_and_take(stream& s, uint16_t n)
{
    return fill(s, true) >= n && holds(s, s.pos, n) ? take(s, n) : nullptr;
}

}  // namespace

const uint8_t* dos_read_in_place(int16_t handle, uint16_t n)
{
    stream* s = stream_of(handle);
    if (!s || n == 0)
        return nullptr;
    if (holds(*s, s->pos, n)) [[likely]]
        return take(*s, n);
    return fill_and_take(*s, n);
}

int32_t dos_lseek(int16_t handle, int32_t offset, int origin)
{
    if (handle < 0)
        return -1;
    stream* s = stream_of(handle);
    if (!s) {
        off_t pos = ::lseek(handle, off_t(offset), origin);
        return pos < 0 || pos > 0x7FFFFFFF ? -1 : int32_t(pos);
    }
    int64_t base;
    switch (origin) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = s->pos; break;
    case SEEK_END: {
        struct stat st;
        if (::fstat(s->fd, &st) != 0)
            return -1;
        base = st.st_size;
        break;
    }
    default: return -1;
    }
    int64_t pos = base + offset;
    if (pos < 0 || pos > 0x7FFFFFFF)
        return -1;  // lseek refuses a negative position; a DOS long cannot hold a larger one
    s->pos = pos;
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
    if (stream* s = stream_of(handle))
        s->fd = -1;
    return ::close(handle);
}

const char* dos_open_error()
{
    return g_open_why ? g_open_why : std::strerror(g_open_errno);
}
