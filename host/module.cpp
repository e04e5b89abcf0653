// The module loader. A module is code run inside the program, so it is taken only from
// where the build or the install put it, best first: beside the shared library that holds
// this loader, then the configured library folder, then the library folder beside the
// program as /proc/self/exe names it. Never the current folder, the name the program was
// started by, or a relative path. Each place is resolved to an absolute path once, then
// walked from / folder by folder on descriptors, never through a link: every folder and
// the module itself must belong to root or this user and be writable by no one else (a
// sticky folder such as /tmp may be passed through: others can add names there, not
// replace ours). The module is loaded from the descriptor it was checked on, so the file
// checked is the file loaded. A place that fails is skipped (one line under QEL_TRACE=1)
// and the search goes on: nothing planted hides or replaces the installed module. Each
// module is opened with its symbols kept to itself.
#include "host/module.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <link.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#ifndef QEL_LIBDIR_FROM_BINDIR
#define QEL_LIBDIR_FROM_BINDIR "../lib"
#endif
#ifndef QEL_INSTALL_LIBDIR
#define QEL_INSTALL_LIBDIR "/usr/local/lib"
#endif
// Set where the modules come in a distribution's packages: the package of qel_NAME.so is
// this and NAME, named when the module is missing.
#ifndef QEL_MODULE_PACKAGE
#define QEL_MODULE_PACKAGE ""
#endif

namespace {

std::string folder_of(const std::string& path)
{
    return path.substr(0, path.rfind('/'));
}

std::string program_path()
{
    char exe[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0 || exe[0] != '/')
        return "";
    exe[n] = 0;
    return exe;
}

// The file mapped at addr as the kernel names it: absolute, its links resolved, whatever
// name the dynamic linker was handed (LD_LIBRARY_PATH may be relative, and the program may
// have changed folder since). "" when there is none.
std::string object_at(const void* addr)
{
    FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps)
        return "";
    const auto at = reinterpret_cast<unsigned long>(addr);
    std::string found;
    char* line = nullptr;
    size_t room = 0;
    while (::getline(&line, &room, maps) > 0) {
        unsigned long lo = 0, hi = 0;
        int name = 0;
        if (std::sscanf(line, "%lx-%lx %*s %*s %*s %*s %n", &lo, &hi, &name) < 2 || at < lo || at >= hi)
            continue;
        found = line + name;
        found.erase(found.find_last_not_of('\n') + 1);
        if (found.empty() || found[0] != '/' || found.ends_with(" (deleted)"))
            found.clear();
        break;
    }
    std::free(line);
    std::fclose(maps);
    return found;
}

// The folders qel_all/ may be in, best first, each absolute. In a program linked with the
// archives the loader is part of the program itself, which has no library beside it. The
// folder beside the program comes last: a program copied where others may write (/tmp)
// would search a folder anyone can make.
int places(std::string (&at)[4])
{
    int n = 0;
    const std::string exe = program_path();
    const std::string holder = object_at(reinterpret_cast<const void*>(&module_symbol));
    if (!holder.empty() && holder != exe)
        at[n++] = folder_of(holder);
    if (QEL_INSTALL_LIBDIR[0] == '/')
        at[n++] = QEL_INSTALL_LIBDIR;
    if (!exe.empty()) {
        at[n++] = folder_of(exe) + "/" QEL_LIBDIR_FROM_BINDIR;
        at[n++] = folder_of(exe) + "/../lib";  // the build tree
    }
    return n;
}

// Whether a file or folder can be trusted; false with why when someone other than root and
// this user could change it. A sticky folder on the way lets others add names beside ours
// but not rename or remove ours; the module's own folder must not take others' names at all.
bool trusted(const struct stat& st, bool on_the_way, std::string& why)
{
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        why = "owned by uid " + std::to_string(unsigned(st.st_uid)) + ", neither root nor this user";
    else if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(on_the_way && (st.st_mode & S_ISVTX)))
        why = "writable by group or others";
    else
        return true;
    return false;
}

// Why the folder at path could not be opened, from errno.
std::string unopened(const std::string& path)
{
    const int e = errno;
    if (e == ELOOP || e == ENOTDIR)
        return "folder " + path + " is a link";
    return "cannot open folder " + path + ": " + std::strerror(e);
}

// The folder dir (absolute, its links resolved) opened by walking down from /, each folder
// opened without following a link and checked on its descriptor. why says what failed;
// walking goes on past an untrusted folder, so that a place with no module in it is told
// from one refused. -1 when a folder is missing or cannot be opened (why then empty for
// missing).
int open_folder(const std::string& dir, std::string& why)
{
    int at = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (at < 0) {
        why = unopened("/");
        return -1;
    }
    std::string walked;
    for (size_t from = 1;; ) {
        struct stat st;
        const bool last = from > dir.size();
        if (::fstat(at, &st) != 0) {
            why = unopened(walked.empty() ? "/" : walked);
            ::close(at);
            return -1;
        }
        if (std::string no; !trusted(st, !last, no) && why.empty())
            why = "folder " + (walked.empty() ? "/" : walked) + " " + no;
        if (last)
            return at;
        size_t to = dir.find('/', from);
        if (to == std::string::npos)
            to = dir.size();
        const std::string name = dir.substr(from, to - from);
        walked += "/" + name;
        const int next = ::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            why = errno == ENOENT ? "" : unopened(walked);
            ::close(at);
            return -1;
        }
        ::close(at);
        at = next;
        from = to + 1;
    }
}

// The module file in the folder dir, opened and checked on its descriptor: -1 with why
// empty when there is none, -1 with why when refused.
int open_module(const std::string& dir, const std::string& file, std::string& why)
{
    const int at = open_folder(dir, why);
    if (at < 0)
        return -1;
    int fd = -1;
    if (!why.empty()) {
        // Not opened where others rule: a pipe there would hold the program up.
        struct stat st;
        if (::fstatat(at, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
            why.clear();
    } else if ((fd = ::openat(at, file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)) < 0) {
        const int e = errno;
        why = e == ENOENT ? "" : e == ELOOP ? "a link" : std::string("cannot open it: ") + std::strerror(e);
    } else if (struct stat st; ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "not a regular file";
    } else {
        trusted(st, false, why);
    }
    ::close(at);
    if (fd >= 0 && !why.empty()) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

// The symbol from the module open on fd, loaded through that descriptor. The dynamic
// linker keeps the name it was handed, /proc/self/fd/N: the descriptor stays open as long
// as the module is loaded (for the program's life), unless the module was loaded already.
void* load(int fd, const std::string& path, const char* symbol, std::string& why)
{
    char name[32];
    std::snprintf(name, sizeof name, "/proc/self/fd/%d", fd);
    void* handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = ::dlerror();
        why = "cannot load " + path + ": " + (error ? error : "unknown error");
        ::close(fd);
        return nullptr;
    }
    struct link_map* map = nullptr;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || std::strcmp(map->l_name, name) != 0)
        ::close(fd);
    void* sym = ::dlsym(handle, symbol);
    if (!sym)
        why = path + " has no " + symbol;
    return sym;
}

// What to install for a missing module, where the packages say: "; install PACKAGE".
std::string package_of(const char* module)
{
    const std::string name = module;
    if (!*QEL_MODULE_PACKAGE || !name.starts_with("qel_"))
        return "";
    return "; install " QEL_MODULE_PACKAGE + name.substr(4);
}

}  // namespace

void* module_symbol(const char* module, const char* symbol, bool traced, std::string& why)
{
    std::string at[4];
    const int n = places(at);
    const std::string file = std::string(module) + ".so";
    std::string tried, refused, seen[4];
    for (int i = 0; i < n; ++i) {
        std::string dir = std::filesystem::path(at[i] + "/qel_all").lexically_normal();
        char* real = ::realpath(dir.c_str(), nullptr);
        const bool there = real;
        if (real) {
            dir = real;
            std::free(real);
        }
        bool again = false;
        for (int j = 0; j < i; ++j)
            again |= seen[j] == dir;
        seen[i] = dir;
        if (again)
            continue;
        const std::string path = dir + "/" + file;
        std::string no;
        const int fd = there ? open_module(dir, file, no) : -1;
        if (fd >= 0)
            return load(fd, path, symbol, why);
        if (no.empty()) {
            tried += tried.empty() ? path : ", " + path;
            continue;
        }
        if (traced)
            std::fprintf(stderr, "module skipped %s: %s\n", path.c_str(), no.c_str());
        refused += (refused.empty() ? "refusing " : "; refusing ") + path + ": " + no;
    }
    if (!refused.empty())
        why = refused;
    else
        why = "no " + file + " module (looked for " + tried + ")" + package_of(module);
    return nullptr;
}
