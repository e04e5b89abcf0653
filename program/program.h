// What the two programs share: the file name answer, the end status and the options both
// take. Built into each program; nothing of it is in the libraries.
#pragma once
#include <cstddef>
#include <getopt.h>

enum class name_read { ok, too_long, end };

// The answer at a file name prompt into name (size bytes with its end): given, a name of the
// command line, taken whole; else one whitespace-delimited word of standard input. A longer
// word is read to its end and refused, so none of it is taken as the next answer; the
// whitespace after a word stays for the next read.
name_read program_name(const char* given, char* name, size_t size);

// The status of the program's end; a standard output that could not be written overrides
// it with 2, as what a script reads is then cut short.
int program_finish(const char* program, int status);

// The options both programs take, the end of each one's table; a program's own options
// take values from PROGRAM_OWN_OPTION on.
enum { PROGRAM_EXTENDED = 256, PROGRAM_PAGE, PROGRAM_VERSION, PROGRAM_OWN_OPTION };
#define PROGRAM_OPTIONS                                                  \
    {"extended", no_argument, nullptr, PROGRAM_EXTENDED},                \
        {"page", required_argument, nullptr, PROGRAM_PAGE},              \
        {"help", no_argument, nullptr, 'h'},                             \
        {"version", no_argument, nullptr, PROGRAM_VERSION},              \
    {                                                                    \
        nullptr, 0, nullptr, 0                                           \
    }

// Each option of argv to each(c, optarg) until it returns false, getopt's messages naming
// the program by its own name as every other line of ours does; the index of the first
// argument that is no option comes back.
template <class Each>
int program_options(int argc, char** argv, const char* program, const option* options, Each each)
{
    char* const invoked = argv[0];
    argv[0] = const_cast<char*>(program);
    for (int c; (c = getopt_long(argc, argv, "h", options, nullptr)) != -1;)
        if (!each(c))
            break;
    argv[0] = invoked;
    return optind;
}
