// Standard input's buffer under the console: blocks read whole and handed out a line at a
// time, never more, so that the bytes after a line stay for the next read; the line end after
// a key skipped. How long to wait for a block, and for what else, is the console's.
#pragma once
#include <cstddef>
#include <sys/types.h>

// What the bytes waiting go on with: nothing (a new line starts), a line of which a line read
// handed out only the start (the next read goes on with it: no new wait), or the line whose
// first byte a key read took (its rest is the next reply: a wait of its own).
enum class input_rest { none, line, key };

struct input_buffer {
    static constexpr size_t SIZE = 64 * 1024;
    // A line holds at most this many bytes, its line end not counted; a longer one (the
    // zeros of /dev/zero) ends the program rather than be read on without end.
    static constexpr size_t LINE_MAX_BYTES = 4096;

    char bytes[SIZE];
    size_t at = 0, len = 0;  // bytes read from standard input and not yet handed out
    input_rest rest = input_rest::none;
    size_t line = 0;         // bytes of the current line handed out so far
    bool no_stdin = false;   // the program was started without a standard input

    bool empty() const { return at == len; }
};
extern input_buffer g_input;

// Returns once standard input has bytes to read; false when the input has ended otherwise.
using input_wait = bool (*)();

// Standard input's next block into the empty buffer, after each wait; false at the end of the
// input. A read error ends the program with status 2.
bool input_refill(input_wait wait);
// Up to one line into buf, never more; 0 at the end of the input. The bytes handed out, with
// the line end where the line is whole; a line past LINE_MAX_BYTES ends the program.
size_t input_line(char* buf, size_t size, input_wait wait);
// After a key on a line of its own, its line end: the reply is the next line.
void input_line_end(input_wait wait);
