// QELTON Graphics Library: a program's console and its life on the virtual PC, for programs
// that hold a dialogue as tagdump and tiffshow do. Replies are read with the C library's
// formatted scan from standard input, which the program's start makes the console; a key is
// read with qel_console_key.
#ifndef QEL_ALL_QEL_CONSOLE_H
#define QEL_ALL_QEL_CONSOLE_H

#ifdef __cplusplus
extern "C" {
#endif

// At the top of main: every QEL_ setting checked (a bad one is one line on standard error
// and exit status 2), QEL_ADAPTER=list answered with the card table (status 0), standard
// input made the console: each line read is then one wait for input, at which the screen is
// published and a snapshot of a graphics screen taken.
void qel_program_start(void);

// One key without echo: the byte typed, 0 for an extended key (an arrow, a function key),
// 27 (Escape) at the end of the input or once the view is closed.
int qel_console_key(void);
// A wait at the console without a read, for an answer given in advance: what the program
// wrote is out and the screen published, with a snapshot of it unless snapshot is 0.
void qel_console_wait(int snapshot);
// Nonzero once the view was closed: the input has ended, answers given in advance with it.
int qel_console_closed(void);

// Standard output flushed: nonzero when all of it was written; otherwise 0, and
// "PROGRAM: standard output: REASON" on standard error.
int qel_output_ok(const char* program);
// Why the last file that could not be opened for reading (tf_open_file) could not, in the
// system's words ("No such file or directory", "Is a directory").
const char* qel_open_error(void);

#ifdef __cplusplus
}
#endif

#endif
