#include "conversion_child.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace posterink::cli {

namespace {

class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

std::string read_all(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            return text;
        }
    }
}

}  // namespace

ChildOutcome convert_in_child(const std::string& program, const std::string& input,
                              const std::string& output) {
    ChildOutcome outcome;
    // Close-on-exec keeps this pipe out of the children that other workers
    // start meanwhile; otherwise a read here would wait for their exit too.
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        outcome.messages = std::string("posterink: cannot start a conversion: ") +
                           std::strerror(errno) + "\n";
        return outcome;
    }

    FileActions actions;
    posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), pipe_fds[1], 2);

    // "--" lets input names that begin with '-' through as file names.
    const char* const argv[] = {program.c_str(), "--", input.c_str(), output.c_str(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), actions.get(), nullptr,
                                    const_cast<char* const*>(argv), environ);
    close(pipe_fds[1]);
    if (spawned != 0) {
        close(pipe_fds[0]);
        outcome.messages = std::string("posterink: cannot start a conversion: ") +
                           std::strerror(spawned) + "\n";
        return outcome;
    }

    outcome.messages = read_all(pipe_fds[0]);
    close(pipe_fds[0]);
    if (!outcome.messages.empty() && outcome.messages.back() != '\n') outcome.messages += '\n';

    int status = 0;
    pid_t waited = 0;
    do {
        waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0) {
        outcome.messages += std::string("posterink: cannot wait for a conversion: ") +
                            std::strerror(errno) + "\n";
    } else if (WIFEXITED(status)) {
        outcome.converted = WEXITSTATUS(status) == 0;
    } else if (WIFSIGNALED(status)) {
        outcome.messages += std::string("posterink: conversion stopped by signal ") +
                            std::to_string(WTERMSIG(status)) + " (" +
                            strsignal(WTERMSIG(status)) + ")\n";
    }
    return outcome;
}

}  // namespace posterink::cli
