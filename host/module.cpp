// The module loader. A module is code run inside the program, so it is taken only from
// where the build or the install put it, each place an absolute path with its links
// resolved: beside the shared library that holds this loader, from the program's own
// folder as /proc/self/exe names it, then the configured library folder. Never the
// current folder, the name the program was started by, or a relative path: a folder
// someone else controls would run their code. Each module is opened with its symbols
// kept to itself.
#include "host/module.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#ifndef QEL_LIBDIR_FROM_BINDIR
#define QEL_LIBDIR_FROM_BINDIR "../lib"
#endif
#ifndef QEL_INSTALL_LIBDIR
#define QEL_INSTALL_LIBDIR "/usr/local/lib"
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
// archives the loader is part of the program itself, which has no library beside it.
int places(std::string (&at)[4])
{
    int n = 0;
    const std::string exe = program_path();
    const std::string holder = object_at(reinterpret_cast<const void*>(&module_symbol));
    if (!holder.empty() && holder != exe)
        at[n++] = folder_of(holder);
    if (!exe.empty()) {
        at[n++] = folder_of(exe) + "/" QEL_LIBDIR_FROM_BINDIR;
        at[n++] = folder_of(exe) + "/../lib";  // the build tree
    }
    if (QEL_INSTALL_LIBDIR[0] == '/')
        at[n++] = QEL_INSTALL_LIBDIR;
    return n;
}

// Why a module that is there must not be loaded, or "": someone other than root and this
// user could have changed it.
std::string refusal(const struct stat& st)
{
    char why[96] = "";
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        std::snprintf(why, sizeof why, "owned by uid %u, neither root nor this user", unsigned(st.st_uid));
    else if (st.st_mode & (S_IWGRP | S_IWOTH))
        std::snprintf(why, sizeof why, "writable by group or others");
    return why;
}

}  // namespace

void* module_symbol(const char* module, const char* symbol, char* why, size_t size)
{
    std::string at[4];
    const int n = places(at);
    std::string tried, seen[4];
    for (int i = 0; i < n; ++i) {
        std::string dir = std::filesystem::path(at[i] + "/qel_all").lexically_normal();
        if (char* real = ::realpath(dir.c_str(), nullptr)) {
            dir = real;
            std::free(real);
        }
        bool again = false;
        for (int j = 0; j < i; ++j)
            again |= seen[j] == dir;
        seen[i] = dir;
        if (again)
            continue;
        const std::string path = dir + "/" + module + ".so";
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) {
            tried += tried.empty() ? path : ", " + path;
            continue;
        }
        if (std::string no = refusal(st); !no.empty()) {
            std::snprintf(why, size, "refusing %s: %s", path.c_str(), no.c_str());
            return nullptr;
        }
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            std::snprintf(why, size, "cannot load %s: %s", path.c_str(), ::dlerror());
            return nullptr;
        }
        void* sym = ::dlsym(handle, symbol);
        if (!sym)
            std::snprintf(why, size, "%s has no %s", path.c_str(), symbol);
        return sym;
    }
    std::snprintf(why, size, "no %s.so module (looked for %s)", module, tried.c_str());
    return nullptr;
}
