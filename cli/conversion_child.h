// Runs conversions in child processes: this same program in its single-file
// form, with each child's standard error kept for the caller. The children
// of a batch run end with it, however it ends.
#ifndef POSTERINK_CLI_CONVERSION_CHILD_H
#define POSTERINK_CLI_CONVERSION_CHILD_H

#include <sys/types.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace posterink::cli {

struct ChildOutcome {
    bool converted = false;
    int stopped_by = 0;  // the signal that ended the child, 0 if it exited
    // Everything the child printed on standard error, as whole lines; when the
    // child could not be started or did not exit normally, a line saying so.
    std::string messages;
};

class ConversionChildren {
public:
    // program is the path of the posterink executable; options go on every
    // child's command line before the file names.
    ConversionChildren(std::string program, std::vector<std::string> options);
    ConversionChildren(const ConversionChildren&) = delete;
    ConversionChildren& operator=(const ConversionChildren&) = delete;

    // Converts input into output in a child and waits for it. Safe to call
    // from several threads at once.
    ChildOutcome convert(const std::string& input, const std::string& output);

    // Sends sig to every child running now, and to any started from now on.
    void pass_on(int sig);

private:
    void add(pid_t child);
    void remove(pid_t child);

    const std::string program_;
    const std::vector<std::string> options_;
    std::vector<std::string> environment_;
    std::vector<char*> environment_pointers_;
    std::mutex mutex_;
    std::set<pid_t> running_;  // started and not yet reaped
    int passed_on_ = 0;
};

// To be called first thing in every run of the program. In a conversion
// that a batch run started, arranges for this process to end as soon as that
// run ends (where the system can), and returns false when the run has
// already ended. Returns true in every other process.
bool follow_batch_parent();

// Whether follow_batch_parent found this process to be a batch run's conversion.
bool started_by_batch_run();

}  // namespace posterink::cli

#endif
