// The module loader. Modules are found relative to the program, never by a build path, so
// an installed copy loads its own; each is opened with its symbols kept to itself.
#include "bios/module.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <string>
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
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string program_folder()
{
    char exe[4096];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return "";
    exe[n] = 0;
    return folder_of(exe);
}

// Where qel_all/NAME.so may be, best first.
void candidates(std::string (&at)[4])
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&candidates), &info) && info.dli_fname && *info.dli_fname)
        at[0] = folder_of(info.dli_fname);
    std::string bin = program_folder();
    if (!bin.empty()) {
        at[1] = bin + "/" QEL_LIBDIR_FROM_BINDIR;
        at[2] = bin + "/../lib";  // the build tree
    }
    at[3] = QEL_INSTALL_LIBDIR;
}

}  // namespace

void* module_symbol(const char* module, const char* symbol, char* why, size_t size)
{
    std::string at[4];
    candidates(at);
    std::string tried;
    for (const std::string& dir : at) {
        if (dir.empty())
            continue;
        std::string path = dir + "/qel_all/" + module + ".so";
        if (::access(path.c_str(), F_OK) != 0) {
            tried += tried.empty() ? path : ", " + path;
            continue;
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
