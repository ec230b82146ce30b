// Runs a program with its standard error on a pseudo-terminal, as when a
// user watches it, and keeps every byte that reached the terminal.
#ifndef POSTERINK_TESTS_RUN_ON_TERMINAL_H
#define POSTERINK_TESTS_RUN_ON_TERMINAL_H

#include <string>
#include <vector>

#include "support/run_process.h"

namespace posterink::testing {

// argv[0] is the program's path. Standard input and output are /dev/null; the
// result's err holds the terminal's bytes unchanged (the terminal is in raw
// mode, so "\n" is not turned into "\r\n").
ProcessResult run_on_terminal(const std::vector<std::string>& argv);

// The same with standard input on the terminal too, where these bytes have
// been typed before the program reads them.
ProcessResult run_on_terminal(const std::vector<std::string>& argv, const std::string& typed);

// What a terminal shows after receiving these bytes: "\r" returns to the
// start of the line, "\n" begins the next, other characters overwrite. Lines
// are joined with "\n", trailing blanks dropped.
std::string terminal_screen(const std::string& bytes);

}  // namespace posterink::testing

#endif
