// The signals that stop a batch run early: SIGINT (Ctrl-C), SIGTERM (kill)
// and SIGHUP (the terminal went away). While an Interruption lives, the first
// of them to arrive is noted and wakes wait(); the others are then ignored.
// A signal that was ignored when the program started stays ignored, as
// nohup and shells running jobs in the background expect.
#ifndef POSTERINK_CLI_INTERRUPTION_H
#define POSTERINK_CLI_INTERRUPTION_H

#include <signal.h>

namespace posterink::cli {

// Whether sig is one of the signals above.
bool stops_a_run(int sig);

// Holds the signals above back for good in the calling thread: for a
// conversion whose outcome is settled, so that a signal reaching it while it
// winds down cannot make a batch run count it as stopped.
void hold_stop_signals();

class Interruption {
public:
    // Only one may live at a time. Should no pipe be had, the signals keep
    // their usual effect and wait() returns at once.
    Interruption();
    ~Interruption();  // puts the previous handling of the signals back
    Interruption(const Interruption&) = delete;
    Interruption& operator=(const Interruption&) = delete;

    // The signal that arrived, or 0. Safe from any thread.
    int signal() const;

    // Blocks until a signal arrives or notify() is called, and returns the
    // signal, or 0 for the notice. Each signal and notice wakes it once.
    int wait();

    // Wakes wait(); safe from any thread.
    void notify();

private:
    struct sigaction previous_[3];  // one for each of the signals, in the order above
    bool installed_[3] = {};
};

}  // namespace posterink::cli

#endif
