// Runs a program to completion and keeps what it printed.
#ifndef POSTERINK_TESTS_RUN_PROCESS_H
#define POSTERINK_TESTS_RUN_PROCESS_H

#include <string>
#include <vector>

namespace posterink::testing {

struct ProcessResult {
    int exit_code = -1;  // -1 if it did not exit normally
    std::string out;
    std::string err;
};

// argv[0] is the program's path; nothing is read from standard input.
ProcessResult run_process(const std::vector<std::string>& argv);

}  // namespace posterink::testing

#endif
