/*
 * Reads a file name from the command line or standard input into a caller's buffer, and settles
 * the exit status.
 */
#include "program/program.h"

#include "qel_all/qel_console.h"

#include <cctype>
#include <cstdio>
#include <cstring>

name_read program_name(const char* given, char* name, size_t size)
{
    if (given) {
        if (std::strlen(given) >= size)
            return name_read::too_long;
        std::strcpy(name, given);
        return name_read::ok;
    }
    size_t n = 0;
    int c = std::getchar();
    while (c != EOF && std::isspace(c))
        c = std::getchar();
    if (c == EOF)
        return name_read::end;
    // n counts on past the buffer without storing: "abcd" with size 4 stores three characters,
    // reaches 4 and is refused.
    for (; c != EOF && !std::isspace(c); c = std::getchar())
        if (n + 1 < size)
            name[n++] = char(c);
        else
            ++n;
    if (c != EOF)
        std::ungetc(c, stdin);
    if (n >= size)
        return name_read::too_long;
    name[n] = '\0';
    return name_read::ok;
}

int program_finish(const char* program, int status)
{
    return qel_output_ok(program) ? status : 2;
}
