#include "conversion_child.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

extern char** environ;

namespace posterink::cli {

namespace {

// How a child learns which process started it: the batch run's process ID,
// in the environment the run gives it. The value is only ever compared with
// the child's own parent, never used to signal anything, so a stray or
// forged value can at most make the child refuse to start.
constexpr char kParentVariable[] = "POSTERINK_BATCH_PARENT";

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

bool is_parent_entry(const char* entry) {
    const std::size_t length = sizeof kParentVariable - 1;
    return std::strncmp(entry, kParentVariable, length) == 0 && entry[length] == '=';
}

// Waits until the child has ended but leaves it unreaped, so that its
// process ID cannot yet be given to another process.
void wait_for_end(pid_t child) {
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
}

}  // namespace

ConversionChildren::ConversionChildren(std::string program, std::vector<std::string> options)
    : program_(std::move(program)), options_(std::move(options)) {
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!is_parent_entry(*entry)) environment_.emplace_back(*entry);
    }
    environment_.push_back(std::string(kParentVariable) + "=" + std::to_string(getpid()));
    for (std::string& entry : environment_) environment_pointers_.push_back(entry.data());
    environment_pointers_.push_back(nullptr);
}

void ConversionChildren::add(pid_t child) {
    const std::lock_guard<std::mutex> lock(mutex_);
    running_.insert(child);
    if (passed_on_ != 0) kill(child, passed_on_);
}

void ConversionChildren::remove(pid_t child) {
    const std::lock_guard<std::mutex> lock(mutex_);
    running_.erase(child);
}

void ConversionChildren::pass_on(int sig) {
    const std::lock_guard<std::mutex> lock(mutex_);
    passed_on_ = sig;
    // Every process ID here belongs to a child not yet reaped, never to a
    // stranger that inherited the number.
    for (const pid_t child : running_) kill(child, sig);
}

ChildOutcome ConversionChildren::convert(const std::string& input, const std::string& output) {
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
    std::vector<const char*> argv = {program_.c_str()};
    for (const std::string& option : options_) argv.push_back(option.c_str());
    for (const char* word : {"--", input.c_str(), output.c_str()}) argv.push_back(word);
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program_.c_str(), actions.get(), nullptr,
                                    const_cast<char* const*>(argv.data()), environment_pointers_.data());
    close(pipe_fds[1]);
    if (spawned != 0) {
        close(pipe_fds[0]);
        outcome.messages = std::string("posterink: cannot start a conversion: ") +
                           std::strerror(spawned) + "\n";
        return outcome;
    }
    add(pid);

    outcome.messages = read_all(pipe_fds[0]);
    close(pipe_fds[0]);
    if (!outcome.messages.empty() && outcome.messages.back() != '\n') outcome.messages += '\n';

    wait_for_end(pid);
    remove(pid);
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
        outcome.stopped_by = WTERMSIG(status);
        outcome.messages += std::string("posterink: conversion stopped by signal ") +
                            std::to_string(WTERMSIG(status)) + " (" +
                            strsignal(WTERMSIG(status)) + ")\n";
    }
    return outcome;
}

namespace {
bool g_started_by_batch_run = false;
}  // namespace

bool started_by_batch_run() { return g_started_by_batch_run; }

bool follow_batch_parent() {
    const char* mark = std::getenv(kParentVariable);
    if (mark == nullptr) return true;
    char* end = nullptr;
    errno = 0;
    const long parent = std::strtol(mark, &end, 10);
    const bool valid = errno == 0 && end != mark && *end == '\0' && parent > 1;
    unsetenv(kParentVariable);
    if (!valid) return true;
    g_started_by_batch_run = true;
#ifdef __linux__
    // SIGKILL, which nothing can ignore: an unnamed output vanishes with the
    // process. The signal comes when the thread that started this process
    // ends; the batch run's threads wait for their children first.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    // Had the run ended before that took effect, this process would already
    // belong to another parent.
    return getppid() == static_cast<pid_t>(parent);
}

}  // namespace posterink::cli
