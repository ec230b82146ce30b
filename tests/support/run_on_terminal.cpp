/*
 * Gives a child process a pseudo-terminal as its standard error, and as its input when there is
 * text to type, then collects what arrives at the master end. The terminal is set to raw mode
 * before the child starts; afterwards the parent drops its own terminal end, reads until the
 * child's side is closed, and only then collects the exit status. terminal_screen works separately
 * on such bytes and replays them into lines.
 */
#include "support/run_on_terminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace posterink::testing {

namespace {

// Sole owner of a descriptor. reset can be called early and again by the destructor, since it
// leaves -1 behind.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

}  // namespace

ProcessResult run_on_terminal(const std::vector<std::string>& argv) {
    return run_on_terminal(argv, std::string());
}

ProcessResult run_on_terminal(const std::vector<std::string>& argv, const std::string& typed) {
    const bool input = !typed.empty();
    Fd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (master.get() < 0 || grantpt(master.get()) != 0 || unlockpt(master.get()) != 0) {
        throw std::runtime_error("no pseudo-terminal");
    }
    char name[128];
    if (ptsname_r(master.get(), name, sizeof name) != 0) throw std::runtime_error("ptsname failed");
    // Close-on-exec keeps this descriptor out of the child; the copies made by dup2 stay open
    // there.
    Fd terminal(open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (terminal.get() < 0) throw std::runtime_error("cannot open the pseudo-terminal");
    termios mode{};
    tcgetattr(terminal.get(), &mode);
    // Raw mode also turns off echo, so typed bytes do not come back mixed with the program's
    // output.
    cfmakeraw(&mode);
    tcsetattr(terminal.get(), TCSANOW, &mode);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input) {
        posix_spawn_file_actions_adddup2(&actions, terminal.get(), 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, terminal.get(), 2);
    const pid_t pid = spawn_program(argv, actions);
    // What is typed waits in the terminal until the program reads it.
    if (input && write(master.get(), typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) {
        throw std::runtime_error("cannot type on the pseudo-terminal");
    }
    // Once the child holds the only other end, reading stops when it exits.
    terminal.reset();

    ProcessResult result;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(master.get(), buffer, sizeof buffer);
        if (n > 0) {
            result.err.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            // Linux reports EIO on the master once the last terminal end is closed, so a read
            // error is the usual end here.
            break;
        }
    }
    result.exit_code = wait_for_exit(pid);
    return result;
}

std::string terminal_screen(const std::string& bytes) {
    std::vector<std::string> lines(1);
    std::size_t column = 0;
    for (const char c : bytes) {
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            lines.emplace_back();
            column = 0;
        } else {
            std::string& line = lines.back();
            // Returning to the line start erases nothing: "abc\rX" becomes "Xbc". column never
            // passes the line's length, so appending is enough otherwise.
            if (column < line.size()) {
                line[column] = c;
            } else {
                line.push_back(c);
            }
            ++column;
        }
    }
    std::string screen;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (i > 0) screen += '\n';
        screen += line;
    }
    return screen;
}

}  // namespace posterink::testing
