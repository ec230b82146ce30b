// The look of one conversion and its threads. The look's options are read by
// the library (posterink_look_parse_words), as every front end reads them;
// the tool adds what only a file conversion has: threads and a look that
// grows with the picture.
#ifndef POSTERINK_CLI_LOOK_OPTIONS_H
#define POSTERINK_CLI_LOOK_OPTIONS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "posterink.h"

namespace posterink::cli {

constexpr int kMaxThreads = 1024;

struct LookChoice {
    LookChoice() { posterink_look_default(&look); }
    posterink_look look;         // the library's look unless an option says otherwise
    bool scale_with_size = false;
    std::optional<int> threads;  // unset: the form's own default; 0: one per core
};

// A whole number from low to high, digits only.
std::optional<int> whole_number(const std::string& text, int low, int high);

// Each records one option's value in choice. `shown` is the option as it was
// written ("--threads", "-t"), for the message; a flag's value is empty.
// Returns the problem in one line ("'-t' wants a number of threads from 0 to
// 1024, not 'x'") and changes nothing then.
using LookProblem = std::optional<std::string>;
LookProblem set_scale_with_size(LookChoice& choice, const std::string& value,
                                const std::string& shown);
LookProblem set_threads(LookChoice& choice, const std::string& value, const std::string& shown);

// The look for a picture of width x height: with scale_with_size, the
// smoothing radius and spatial sigma and the outline width grow by
// sqrt(pixels / 1 megapixel) above one megapixel (each held to its knob's
// range), so that a large photograph keeps the proportions a
// 1-megapixel one has; otherwise the look as chosen.
posterink_look look_for_size(const LookChoice& choice, std::int32_t width, std::int32_t height);

// Every spelling of the look's options ("--levels", "--no-outline",
// "--smooth"), from the library's knob table, for "did you mean".
std::vector<std::string> look_option_names();

}  // namespace posterink::cli

#endif
