// The console: the single-key read of the programs, and where their input comes from.
#pragma once
#include <sys/types.h>

// One key without echo: the byte typed, or 27 (Escape) at the end of the input.
int console_key();

// A console wait: what the program wrote is out, and the screen published (with a
// snapshot of it taken, unless snapshot is false).
void console_wait(bool snapshot = true);

// The view was closed: the input has ended, and the answers given in advance with it.
bool console_closed();

// Standard input becomes the console: our programs' start does it, so that their stdio reads
// come through it. A program of the library's users keeps its own standard input.
void console_install();

// Within the host: the console as the C library's standard input reads it, a line at a time,
// and its position (the bytes handed out so far).
ssize_t console_stdin_read(char* buf, size_t size);
long long console_stdin_position();
// Within the host: the C library's standard input made to read the console, as the platform
// allows (host/stdin.cpp on Linux; host/web/stdin.cpp in the page, whose standard input
// cannot be replaced, but reads through it).
void console_stdin_install();
