// Standard input's buffer: the read and its failures, the line and its bound.
#include "host/input_buffer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// Reads standard input in blocks into one shared buffer and hands it out by the line. Both readers
// refill only when the buffer is empty, and a false from the caller's wait counts as the end of
// the input. A read error or an overlong line ends the program with status 2.
input_buffer g_input;

namespace {

[[noreturn]] void read_failed(int e)
{
    std::fflush(stdout);
    std::fprintf(stderr, "%s: cannot read standard input: %s\n", program_invocation_short_name, std::strerror(e));
    std::exit(2);
}

[[noreturn]] void line_too_long()
{
    std::fflush(stdout);
    std::fprintf(stderr, "%s: standard input: a line longer than %zu bytes\n", program_invocation_short_name,
                 input_buffer::LINE_MAX_BYTES);
    std::exit(2);
}

}  // namespace

// A non-blocking descriptor too: a read that would wait waits again.
bool input_refill(input_wait wait)
{
    input_buffer& b = g_input;
    if (b.no_stdin)
        read_failed(EBADF);
    // Reset before the wait, so that the buffer still counts as empty when the input ends.
    b.at = b.len = 0;
    for (;;) {
        if (!wait())
            return false;
        ssize_t n = ::read(STDIN_FILENO, b.bytes, input_buffer::SIZE);
        if (n > 0) {
            b.len = size_t(n);
            return true;
        }
        if (n == 0)
            return false;
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            read_failed(errno);
    }
}

size_t input_line(char* buf, size_t size, input_wait wait)
{
    input_buffer& b = g_input;
    if (b.empty() && !input_refill(wait))
        return 0;
    // size must be at least 1: with n at 0, buf[n - 1] below would lie before buf.
    size_t avail = b.len - b.at < size ? b.len - b.at : size;
    const void* nl = std::memchr(b.bytes + b.at, '\n', avail);
    size_t n = nl ? size_t(static_cast<const char*>(nl) - (b.bytes + b.at)) + 1 : avail;
    std::memcpy(buf, b.bytes + b.at, n);
    b.at += n;
    const bool partial = buf[n - 1] != '\n';
    b.rest = partial ? input_rest::line : input_rest::none;
    // Adds up over partial reads: 4096 bytes and a newline count as 4096 and pass; one byte more
    // ends the program.
    b.line += partial ? n : n - 1;
    if (b.line > input_buffer::LINE_MAX_BYTES)
        line_too_long();
    if (!partial)
        b.line = 0;
    return n;
}

void input_line_end(input_wait wait)
{
    input_buffer& b = g_input;
    b.rest = input_rest::none;
    if (b.empty() && !input_refill(wait))
        return;
    // A carriage return is skipped only with the newline after it.
    if (b.bytes[b.at] == '\r' && b.at + 1 < b.len && b.bytes[b.at + 1] == '\n')
        ++b.at;
    if (b.bytes[b.at] == '\n')
        ++b.at;
}
