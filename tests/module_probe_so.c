/* A module that leaves a mark where it ran: at load, before anyone asks it for anything,
   it creates its own file name with ".ran" added, beside itself, and, where PROBE_RAN names
   a folder, a file there named by its inode, "INODE.ran", which no rename of the module
   can move. Its file is the one the kernel mapped, whatever name the loader was handed. */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>

const char probe_answer[] = "probe";

static void touch(const char* name)
{
    FILE* f = fopen(name, "w");
    if (f)
        fclose(f);
}

__attribute__((constructor)) static void mark(void)
{
    FILE* maps = fopen("/proc/self/maps", "re");
    if (!maps)
        return;
    const unsigned long at = (unsigned long)probe_answer;
    char line[8192], path[4096], name[4200];
    unsigned long lo, hi, inode;
    int found = 0;
    while (!found && fgets(line, sizeof line, maps))
        found = sscanf(line, "%lx-%lx %*s %*s %*s %lu %4095s", &lo, &hi, &inode, path) == 4 && at >= lo && at < hi;
    fclose(maps);
    if (!found)
        return;
    if (snprintf(name, sizeof name, "%s.ran", path) < (int)sizeof name)
        touch(name);
    const char* ran = getenv("PROBE_RAN");
    if (ran && snprintf(name, sizeof name, "%s/%lu.ran", ran, inode) < (int)sizeof name)
        touch(name);
}
