// The module loader alone, as a program: module_probe NAME loads qel_all/NAME.so from
// wherever the loader looks and prints the file it loaded, or the reason on standard error.
#include "host/module.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: module_probe NAME\n");
        return 2;
    }
    std::string why;
    const char* trace = std::getenv("QEL_TRACE");
    const bool traced = trace && std::strcmp(trace, "1") == 0;
    void* answer = module_symbol(argv[1], "probe_answer", traced, why);
    Dl_info info{};
    if (!answer || !::dladdr(answer, &info) || !info.dli_fname) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    // The loader may have handed over a descriptor's name: the file it stands for.
    char file[PATH_MAX];
    std::printf("%s\n", ::realpath(info.dli_fname, file) ? file : info.dli_fname);
    return 0;
}
