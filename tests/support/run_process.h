// Runs a program to completion and keeps what it printed.
#ifndef POSTERINK_TESTS_RUN_PROCESS_H
#define POSTERINK_TESTS_RUN_PROCESS_H

#include <spawn.h>
#include <sys/types.h>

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

// The posterink command of this build with these arguments.
ProcessResult run_posterink(std::vector<std::string> args);

// An ordinary user for the superuser's runs, so that permission bits bind
// there too ("nobody" on most systems).
constexpr uid_t kOrdinaryUserId = 65534;

// Whether run_posterink_unprivileged can run here: as an ordinary user
// already, or as the superuser with setpriv to drop to kOrdinaryUserId.
bool can_run_unprivileged();

// The posterink command run as an ordinary user (see can_run_unprivileged).
ProcessResult run_posterink_unprivileged(std::vector<std::string> args);

// Starts argv (argv[0] is the program's path) with these file actions, then
// destroys them; throws if the program cannot be started.
pid_t spawn_program(const std::vector<std::string>& argv, posix_spawn_file_actions_t& actions);

// Waits for the child and returns its exit status, -1 if it did not exit
// normally.
int wait_for_exit(pid_t pid);

}  // namespace posterink::testing

#endif
