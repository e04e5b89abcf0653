// The one way a test starts a program: input piped in, both outputs kept, a bound on the
// time it may take, and a sanitizer report always a failure of the test.
#pragma once
#include <string>
#include <vector>

// Room for more ways to run (a pseudo-terminal, say) as fields here.
struct run_options {
    std::string dir = {};                // working folder; empty: the test's own
    std::string input = {};              // written to standard input, which then ends
    std::vector<std::string> args = {};  // after the program's name
    std::vector<std::string> env = {};   // "NAME=value", over the test's own environment
    int timeout_seconds = 60;            // then the process and all it started are killed
};

// Status 124 after a timeout, 86 after a sanitizer report, -1 for a death by signal
// (signal then names it); either of the first two has already failed the test.
struct run_result {
    std::string out, err;
    int status = -1;
    int signal = 0;
};

run_result run_program(const std::string& program, const run_options& options = {});

// A shell command line, run by /bin/sh -c with the same options.
run_result run_shell(const std::string& command, const run_options& options = {});
