/*
 * Starts programs with posix_spawn, waits for them and returns their output. run_process sends
 * both output streams to files in a TempDir and reads them after the child has ended, so a child
 * that prints a lot cannot block on a full pipe. The posterink variants only put words in front of
 * the arguments before calling it.
 */
#include "support/run_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "support/test_files.h"

namespace posterink::testing {

namespace {
std::string slurp(const std::string& path) {
    const Bytes bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}
}  // namespace

pid_t spawn_program(const std::vector<std::string>& argv, posix_spawn_file_actions_t& actions) {
    std::vector<char*> args;
    // posix_spawn wants non-const pointers. They point into argv's strings, which must outlive the
    // call.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    // Destroyed before the result is checked, so the actions are released on the throwing path
    // too.
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

int wait_for_exit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        // A signal may interrupt the wait, which is then repeated; other errors give -1.
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ProcessResult run_process(const std::vector<std::string>& argv) {
    TempDir dir;
    const std::string out = dir.file("stdout");
    const std::string err = dir.file("stderr");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t pid = spawn_program(argv, actions);

    ProcessResult result;
    result.exit_code = wait_for_exit(pid);
    result.out = slurp(out);
    result.err = slurp(err);
    return result;
}

ProcessResult run_posterink(std::vector<std::string> args) {
    args.insert(args.begin(), POSTERINK_CLI);
    return run_process(args);
}

namespace {
const char kSetpriv[] = "/usr/bin/setpriv";
}  // namespace

bool can_run_unprivileged() { return geteuid() != 0 || access(kSetpriv, X_OK) == 0; }

ProcessResult run_posterink_unprivileged(std::vector<std::string> args) {
    args.insert(args.begin(), POSTERINK_CLI);
    if (geteuid() == 0) {
        const std::string id = std::to_string(kOrdinaryUserId);
        // Goes in front of the command's path, making setpriv the program started. The "--" ends
        // its own options, so the command's arguments are not taken for them.
        args.insert(args.begin(), {kSetpriv, "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"});
    }
    return run_process(args);
}

}  // namespace posterink::testing
