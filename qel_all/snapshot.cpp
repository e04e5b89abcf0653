// Snapshots as a program asks after them: the machine writes them and names each failure;
// whether to report one in the exit status is the program's choice.
#include "qel_all/qel_all.h"

#include "host/snapshot.h"

int qel_exit_snapshot(void)
{
    return snapshot_exit() ? 1 : 0;
}

int qel_snapshots_written(void)
{
    return snapshots_written() ? 1 : 0;
}
