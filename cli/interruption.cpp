#include "interruption.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace posterink::cli {

namespace {

// A signal handler may touch only lock-free atomics and call only
// async-signal-safe functions: it notes the signal and writes one byte into
// a pipe, whose other end the waiting thread reads. No lock, no allocation.
constexpr int kStopSignals[3] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> g_signal{0};
int g_wake_fds[2] = {-1, -1};
static_assert(std::atomic<int>::is_always_lock_free);

void write_byte(unsigned char byte) {
    while (write(g_wake_fds[1], &byte, 1) < 0 && errno == EINTR) {
    }
}

void on_signal(int sig) {
    const int saved_errno = errno;
    int none = 0;
    if (g_signal.compare_exchange_strong(none, sig)) write_byte(static_cast<unsigned char>(sig));
    errno = saved_errno;
}

}  // namespace

bool stops_a_run(int sig) { return sig == SIGINT || sig == SIGTERM || sig == SIGHUP; }

void hold_stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : kStopSignals) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

Interruption::Interruption() {
    // At most two bytes are ever in the pipe (the signal and the notice), so
    // neither the handler nor notify() can block on it.
    g_signal = 0;
    if (pipe2(g_wake_fds, O_CLOEXEC) != 0) {
        g_wake_fds[0] = g_wake_fds[1] = -1;
        return;
    }
    for (int i = 0; i < 3; ++i) {
        struct sigaction action {};
        action.sa_handler = on_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        if (sigaction(kStopSignals[i], nullptr, &previous_[i]) != 0) continue;
        if (previous_[i].sa_handler == SIG_IGN) continue;
        installed_[i] = sigaction(kStopSignals[i], &action, nullptr) == 0;
    }
}

Interruption::~Interruption() {
    for (int i = 0; i < 3; ++i) {
        if (installed_[i]) sigaction(kStopSignals[i], &previous_[i], nullptr);
    }
    if (g_wake_fds[0] < 0) return;
    close(g_wake_fds[0]);
    close(g_wake_fds[1]);
    g_wake_fds[0] = g_wake_fds[1] = -1;
}

int Interruption::signal() const { return g_signal.load(); }

int Interruption::wait() {
    unsigned char byte = 0;
    if (g_wake_fds[0] < 0) return 0;
    while (read(g_wake_fds[0], &byte, 1) < 0 && errno == EINTR) {
    }
    return byte;
}

void Interruption::notify() {
    if (g_wake_fds[1] >= 0) write_byte(0);
}

}  // namespace posterink::cli
