// The viewer's command line: answers to its prompts typed in advance, and the lines on
// standard error for the files it cannot show.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

enum class command { dialogue, help, version, wrong };

// Reads the options and the files; after a wrong option its reason is on standard error.
command answers_read(int argc, char** argv);
void answers_usage(FILE* to);

// The reader's switches: the extended mode, and the directory of the chain shown (1: the
// first).
bool answer_extended();
uint32_t answer_page();

// The mode given, once: false when none was, or it has been taken.
bool answer_mode(unsigned long& mode);
// Whether a file of the command line is left (none once the window is closed); its pass of
// the loop then takes the key and the origin from the command line too.
bool answers_left();
void answer_origin(int& x, int& y);
// The next file of the command line, or nullptr when none is left.
const char* answer_file();
// An answer taken from the command line stands for a wait at the console: the screen is
// published and recorded as that wait would have done.
void answered();

// "tiffshow: NAME: REASON" on standard error, for a file not shown.
void report(const char* name, const std::string& reason);
// What the libraries write from now on, until reason_collected gives it on one line.
void reason_collect();
std::string reason_collected();
