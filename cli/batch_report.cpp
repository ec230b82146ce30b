#include "batch_report.h"

#include <unistd.h>

#include <cerrno>

#include "image/shown_name.h"

namespace posterink::cli {

namespace {

// One write call per report, so that nothing else written to the same
// terminal lands inside it.
void write_stderr(const std::string& text) {
    const char* at = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = write(STDERR_FILENO, at, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        at += n;
        left -= static_cast<std::size_t>(n);
    }
}

// Every line of a child's messages naming its input once: a line that names
// it already ("Error: INPUT: ...", "Error: cannot open input INPUT: ...")
// as it is, any other error as "Error: INPUT: ...", anything else after
// "INPUT: ". The input is named as every message shows names, so a name with
// a line break cannot break a line in two (the child's own messages show it
// so too).
std::string attributed(const std::string& input_name, const std::string& messages) {
    static const std::string kError = "Error: ";
    const std::string input = shown_name(input_name);
    std::string text;
    std::size_t start = 0;
    while (start < messages.size()) {
        std::size_t end = messages.find('\n', start);
        if (end == std::string::npos) end = messages.size();
        const std::string line = messages.substr(start, end - start);
        if (line.rfind(kError + input + ": ", 0) == 0 || line.find("input " + input) != std::string::npos) {
            text += line;
        } else if (line.rfind(kError, 0) == 0) {
            text += kError + input + ": " + line.substr(kError.size());
        } else {
            text += input + ": " + line;
        }
        text += '\n';
        start = end + 1;
    }
    return text;
}

}  // namespace

BatchReport::BatchReport(std::size_t total, bool live, std::optional<std::size_t> skipped)
    : total_(total), live_(live), skipped_(skipped), done_(skipped.value_or(0)) {
    if (live_) write_stderr(draw_progress());
}

void BatchReport::finished(const std::string& input, const ChildOutcome& outcome) {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++done_;
    if (!outcome.converted) ++failed_;
    std::string text;
    if (!outcome.messages.empty()) {
        text += erase_progress();
        text += attributed(input, outcome.messages);
    }
    if (live_) text += draw_progress();
    write_stderr(text);
}

void BatchReport::summarise(bool interrupted) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const std::size_t skipped = skipped_.value_or(0);
    std::string text = erase_progress();
    text += interrupted ? "posterink: interrupted: " : "posterink: ";
    text += std::to_string(done_ - failed_ - skipped) + " of " + std::to_string(total_) +
            " converted, " + std::to_string(failed_) + " failed";
    if (skipped_) text += ", " + std::to_string(skipped) + " skipped (already there)";
    if (interrupted || done_ < total_) text += ", " + std::to_string(total_ - done_) + " not done";
    // The next step: the outputs in place are complete, so the same command
    // told to keep them converts only the rest.
    if (interrupted && done_ < total_) text += "; the same command with --keep-existing finishes the job";
    write_stderr(text + "\n");
}

std::size_t BatchReport::failed() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
}

std::size_t BatchReport::not_done() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return total_ - done_;
}

std::string BatchReport::progress_text() const {
    return "posterink: " + std::to_string(done_) + " of " + std::to_string(total_) + " done, " +
           std::to_string(failed_) + " failed";
}

// Back to the start of the line, blanks over the old progress, back again:
// plain characters that any terminal understands.
std::string BatchReport::erase_progress() {
    if (shown_width_ == 0) return {};
    const std::size_t width = shown_width_;
    shown_width_ = 0;
    return "\r" + std::string(width, ' ') + "\r";
}

std::string BatchReport::draw_progress() {
    const std::string text = progress_text();
    // Rewriting in place needs only "\r" as long as the line never shrinks;
    // the counts only grow, so it never does.
    const std::string drawn = "\r" + text;
    shown_width_ = text.size();
    return drawn;
}

}  // namespace posterink::cli
