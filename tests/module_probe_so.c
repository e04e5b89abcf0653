/* A module that leaves a mark where it ran: at load, before anyone asks it for anything,
   it creates its own file name with ".ran" added, beside itself. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>

const char probe_answer[] = "probe";

__attribute__((constructor)) static void mark(void)
{
    Dl_info info;
    char name[4096];
    if (!dladdr(probe_answer, &info) || !info.dli_fname)
        return;
    if (snprintf(name, sizeof name, "%s.ran", info.dli_fname) >= (int)sizeof name)
        return;
    FILE* f = fopen(name, "w");
    if (f)
        fclose(f);
}
