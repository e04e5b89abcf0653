// Snapshots: the published frame of a graphics mode as an 8-bit indexed PNG. The pixels are
// the palette indices of the visible screen from the display start (4F07h), the PNG palette
// the DAC with each 6-bit component widened to 8 bits. A file is written unnamed in its
// folder and linked into place at the end, or, where the folder has no unnamed files or /proc
// cannot link them, under a temporary name, created exclusively, that the end by a signal
// removes; either way it takes a name without replacing anything, so it is whole or absent
// and never written through a link. Numbering continues after the highest NNNN.png already
// in the folder.
#include "host/display.h"
#include "bios/hooks.h"
#include "host/snapshot.h"
#include "host/settings.h"

#include <png.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex g_lock;                 // numbering, from the program and the view's key
std::atomic<bool> g_failed{false}; // a snapshot could not be written
bool g_armed = false;

struct numbering {
    std::string dir;
    unsigned last = 0;
};
numbering g_numbers[2];  // QEL_SNAPSHOT_DIR, and the current folder for the view's key

pid_t g_armed_by = 0;  // a forked child's exit takes no snapshot of its parent's screen

void at_exit()
{
    if (g_armed && ::getpid() == g_armed_by && bios_screen_view().graphics)
        snapshot_take();
}

// The highest number of a NNNN.png in dir (four digits or more), 0 if none.
unsigned highest(const char* dir)
{
    unsigned top = 0;
    DIR* d = ::opendir(dir);
    if (!d)
        return 0;
    while (const dirent* e = ::readdir(d)) {
        const char* n = e->d_name;
        size_t digits = std::strspn(n, "0123456789");
        if (digits >= 4 && digits <= 9 && std::strcmp(n + digits, ".png") == 0) {
            auto v = unsigned(std::strtoul(n, nullptr, 10));
            top = v > top ? v : top;
        }
    }
    ::closedir(d);
    return top;
}

// libpng's failures come back as false, reported once by the caller with errno's reason.
void png_failed(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void png_warned(png_structp, png_const_charp) {}

bool png_out(FILE* f, const display_frame& fr)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_failed, png_warned);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, fr.width, fr.height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[256];
    for (int i = 0; i < 256; ++i) {
        const uint8_t* reg = fr.dac[i];
        palette[i] = {dac_widen(reg[0]), dac_widen(reg[1]), dac_widen(reg[2])};
    }
    png_set_PLTE(png, info, palette, 256);
    png_write_info(png, info);
    for (uint32_t y = 0; y < fr.height; ++y)
        png_write_row(png, const_cast<uint8_t*>(fr.pixels + size_t(y) * fr.width));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The snapshot on its way, for an end by a signal to remove: the temporary name it is
// written under where it cannot be written unnamed. Set and cleared under g_lock; the end
// handler reads it without one, so the name is complete before the flag says so.
char g_temp[4096];
volatile sig_atomic_t g_temp_set = 0;

// The frame as a PNG into fd, which stays open; false with errno set.
bool png_into(int fd, const display_frame& fr)
{
    int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    FILE* f = copy >= 0 ? ::fdopen(copy, "wb") : nullptr;
    if (!f) {
        int e = errno;
        if (copy >= 0)
            ::close(copy);
        errno = e;
        return false;
    }
    errno = 0;
    bool ok = png_out(f, fr);
    ok = std::fflush(f) == 0 && ok;
    int e = errno ? errno : EIO;
    ok = std::fclose(f) == 0 && ok;
    if (!ok)
        errno = e;
    return ok;
}

// A snapshot written but not yet in place: an unnamed file of the folder (fd), which no
// ending can leave behind, or the file at the temporary name in g_temp (fd -1).
struct pending {
    int fd = -1;
};

void forget_temp()
{
    g_temp_set = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

// Where an unnamed file is linked from: its entry in /proc.
void proc_entry(int fd, char (&name)[32])
{
    std::snprintf(name, sizeof name, "/proc/self/fd/%d", fd);
}

// The frame into a new unnamed file of dir where its file system has them and /proc shows
// it to link, else into a new file at a temporary name beside path, created exclusively so
// never through a link. False, nothing left, with errno set.
bool write_temp(const display_frame& fr, const char* dir, const std::string& path, pending& out)
{
    out.fd = dir ? ::open(dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666) : -1;  // the umask applies
    if (out.fd >= 0) {
        char entry[32];
        proc_entry(out.fd, entry);
        if (::access(entry, F_OK) != 0) {
            ::close(out.fd);
            out.fd = -1;
        }
    }
    if (out.fd >= 0) {
        if (png_into(out.fd, fr))
            return true;
        int e = errno;
        ::close(out.fd);
        out.fd = -1;
        errno = e;
        return false;
    }
    std::string tmp = path + ".XXXXXX";
    if (tmp.size() >= sizeof g_temp) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(g_temp, tmp.c_str(), tmp.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_temp_set = 1;
    int fd = ::mkostemp(g_temp, O_CLOEXEC);  // O_EXCL: never through a link
    if (fd < 0) {
        int e = errno;
        forget_temp();
        errno = e;
        return false;
    }
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    bool ok = png_into(fd, fr);
    int e = errno;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(g_temp);
        forget_temp();
        errno = e;
    }
    return ok;
}

// The snapshot as path: replacing what is there, or only where nothing is (EEXIST then).
bool place(const pending& p, const std::string& path, bool replace)
{
    if (p.fd >= 0) {
        char entry[32];
        proc_entry(p.fd, entry);
        return ::linkat(AT_FDCWD, entry, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
    }
    if (replace)
        return ::rename(g_temp, path.c_str()) == 0;
    if (::renameat2(AT_FDCWD, g_temp, AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if (::link(g_temp, path.c_str()) != 0)  // a folder without the exclusive rename
        return false;
    ::unlink(g_temp);
    return true;
}

// The pending snapshot given up, or its file closed once it is in place.
void settle(pending& p)
{
    if (p.fd >= 0) {
        ::close(p.fd);
        p.fd = -1;
        return;
    }
    if (g_temp_set)
        ::unlink(g_temp);  // gone already where it was renamed into place
    forget_temp();
}

void report(const std::string& path, int e, char* message, size_t size)
{
    g_failed = true;
    std::fprintf(stderr, "%s: cannot write the snapshot %s: %s\n", program_invocation_short_name, path.c_str(),
                 std::strerror(e));
    if (message)
        std::snprintf(message, size, "snapshot %s not written: %s", path.c_str(), std::strerror(e));
}

// The published frame into dir as the next NNNN.png; false, reported, when it cannot be.
bool numbered(numbering& n, const char* dir, char* message, size_t size)
{
    std::lock_guard<std::mutex> hold(g_lock);
    const display_frame* fr = display_frame_lock();
    bool ok = false;
    if (fr->graphics && fr->width > 0 && fr->height > 0) {
        if (n.dir != dir) {
            n.dir = dir;
            n.last = 0;
        }
        unsigned top = highest(dir);
        n.last = top > n.last ? top : n.last;
        char name[32];
        std::snprintf(name, sizeof name, "/%04u.png", n.last + 1);
        std::string path = dir + std::string(name);
        pending p;
        if (!write_temp(*fr, dir, path, p)) {
            report(path, errno, message, size);
        } else {
            // Someone else's file at the name: the next number, never theirs.
            for (int tries = 0; !(ok = place(p, path, false)) && errno == EEXIST && tries < 1000; ++tries) {
                std::snprintf(name, sizeof name, "/%04u.png", ++n.last + 1);
                path = dir + std::string(name);
            }
            int e = errno;
            settle(p);
            if (ok) {
                ++n.last;
                if (message)
                    std::snprintf(message, size, "snapshot %s", path.c_str());
            } else {
                report(path, e, message, size);
            }
        }
    } else if (message) {
        std::snprintf(message, size, "no snapshot: not a graphics mode");
    }
    display_frame_unlock();
    return ok;
}

}  // namespace

bool snapshot_dir_usable(const char* dir, std::string& why)
{
    struct stat st;
    if (::stat(dir, &st) != 0)
        why = std::strerror(errno);
    else if (!S_ISDIR(st.st_mode))
        why = "not a folder";
    else if (::access(dir, W_OK | X_OK) != 0)
        why = "cannot write there";
    else
        return true;
    return false;
}

bool snapshot_to(const char* path)
{
    if (!bios_screen_view().graphics)
        return false;
    display_publish();
    std::lock_guard<std::mutex> hold(g_lock);
    const display_frame* fr = display_frame_lock();
    // Under a temporary name: an unnamed file cannot take the place of one that is there.
    pending p;
    bool written = write_temp(*fr, nullptr, path, p);
    bool ok = written && place(p, path, true);
    int e = errno;
    if (written)
        settle(p);
    display_frame_unlock();
    if (!ok)
        report(path, e, nullptr, 0);
    return ok;
}

void snapshot_abandon()
{
    if (g_temp_set)
        ::unlink(g_temp);
}

bool snapshot_take()
{
    const char* dir = setting_snapshot_dir();
    if (!dir || !bios_screen_view().graphics)
        return false;
    display_publish();
    return numbered(g_numbers[0], dir, nullptr, 0);
}

bool snapshot_key(char* message, size_t size)
{
    const char* dir = setting_snapshot_dir();
    return numbered(g_numbers[dir ? 0 : 1], dir ? dir : ".", message, size);
}

void snapshot_arm()
{
    if (!setting_snapshot_dir())
        return;
    g_armed = true;
    g_armed_by = ::getpid();
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(at_exit);
    }
}

bool snapshot_exit()
{
    if (!g_armed || !bios_screen_view().graphics)
        return true;
    g_armed = false;  // taken: the handler at exit has nothing to add
    return snapshot_take();
}

bool snapshots_written()
{
    return !g_failed;
}
