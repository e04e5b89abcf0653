// A program's console and its life, as the header promises them to any program: the host's
// start and console, the machine's output check and the file calls' reason, in C.
#include "qel_all/qel_console.h"

#include "bios/bios.h"
#include "dos/file.h"
#include "host/console.h"
#include "host/host.h"

void qel_program_start(void)
{
    host_program_start();
}

int qel_console_key(void)
{
    return console_key();
}

void qel_console_wait(int snapshot)
{
    console_wait(snapshot != 0);
}

int qel_console_closed(void)
{
    return console_closed() ? 1 : 0;
}

int qel_output_ok(const char* program)
{
    return bios_output_ok(program) ? 1 : 0;
}

const char* qel_open_error(void)
{
    return dos_open_error();
}
