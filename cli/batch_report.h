// What a batch run shows on standard error: each failure with the input it
// concerns, a progress line on a terminal, and a closing summary.
#ifndef POSTERINK_CLI_BATCH_REPORT_H
#define POSTERINK_CLI_BATCH_REPORT_H

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

#include "conversion_child.h"

namespace posterink::cli {

class BatchReport {
public:
    // With live set, a line "posterink: D of T done, F failed" is kept at the
    // bottom of the terminal and rewritten in place as files finish. skipped,
    // set when inputs whose output is already there are left alone, counts
    // those as done from the start, and the summary says how many they were.
    BatchReport(std::size_t total, bool live, std::optional<std::size_t> skipped = std::nullopt);
    BatchReport(const BatchReport&) = delete;
    BatchReport& operator=(const BatchReport&) = delete;

    // Safe to call from several threads at once; each call's lines reach the
    // terminal together, never mixed with another call's.
    void finished(const std::string& input, const ChildOutcome& outcome);

    // Replaces the progress line with "posterink: C of T converted, F failed",
    // followed by ", S skipped (already there)" when inputs were skipped and
    // by ", N not done" when some inputs were neither converted, failed nor
    // skipped (not started, or stopped by a signal). After an interruption
    // the line begins "posterink: interrupted: " and always says N.
    void summarise(bool interrupted);

    std::size_t failed() const;
    std::size_t not_done() const;

private:
    std::string progress_text() const;
    std::string erase_progress();
    std::string draw_progress();

    const std::size_t total_;
    const bool live_;
    const std::optional<std::size_t> skipped_;
    mutable std::mutex mutex_;
    std::size_t done_ = 0;
    std::size_t failed_ = 0;
    std::size_t shown_width_ = 0;  // characters of progress now on the terminal
};

}  // namespace posterink::cli

#endif
