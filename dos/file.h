// The C run time's file handle calls, as the TIFF reader uses them: on Linux descriptors,
// needing nothing of the machine or the host.
#pragma once
#include <cstdint>

// Read only; -1 on failure, and for a file that opens but cannot be read as one (a
// folder, a FIFO, a socket, a character device).
int16_t dos_open(const char* path);
int32_t dos_read(int16_t handle, void* buf, uint16_t n);     // bytes read, or -1
// Reads n bytes as dos_read would and hands back where they lie in the handle's buffer,
// valid until the next call on the handle, instead of copying them; nullptr, with nothing
// read, when all n cannot be had that way (then dos_read tells what there is).
const uint8_t* dos_read_in_place(int16_t handle, uint16_t n);
int32_t dos_lseek(int16_t handle, int32_t offset, int origin); // new position, or -1
int32_t dos_tell(int16_t handle);                            // position, or -1
int dos_close(int16_t handle);                               // 0, or -1
// Why the last dos_open that failed did, in the host's words ("No such file or directory",
// "Is a directory").
const char* dos_open_error();

// Whether files opened from now on are read through the buffer (the fast path) or with the
// plain calls alone, which then answer no read in place. For tests, which read both ways;
// on at start.
extern bool g_dos_buffered;
inline void dos_buffered(bool on)
{
    g_dos_buffered = on;
}
