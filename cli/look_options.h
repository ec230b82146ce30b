// The options that tune the look and the threads of one conversion.
#ifndef POSTERINK_CLI_LOOK_OPTIONS_H
#define POSTERINK_CLI_LOOK_OPTIONS_H

#include <cstdint>
#include <optional>
#include <string>

#include "entry/pipeline.h"
#include "posterink.h"

namespace posterink::cli {

constexpr int kMaxThreads = 1024;
constexpr std::int32_t kMaxSmoothingRadius = 15;
constexpr std::int32_t kMaxOutlineRadius = 50;
// The largest Sobel magnitude bytes can give is 1020 * sqrt(2), about 1442.5.
constexpr std::int32_t kMaxEdgeThreshold = 1442;
// Past a few hundred a Gaussian of colour or distance is flat over any window.
constexpr double kMaxSigma = 1000.0;

struct LookChoice {
    LookParameters look;         // the library's look unless an option says otherwise
    bool scale_with_size = false;
    std::optional<int> threads;  // unset: the form's own default
};

// A whole number from low to high, digits only.
std::optional<int> whole_number(const std::string& text, int low, int high);

// Each records one option's value in choice. `shown` is the option as it was
// written ("--levels", "-t"), for the message; a flag's value is empty.
// Returns the problem in one line ("'--levels' wants a whole number from 2 to
// 256, not 'x'") when the value is out of range or not a number, and changes
// nothing then.
using LookProblem = std::optional<std::string>;
LookProblem set_levels(LookChoice& choice, const std::string& value, const std::string& shown);
LookProblem set_smoothing_radius(LookChoice& choice, const std::string& value,
                                 const std::string& shown);
LookProblem set_sigma_space(LookChoice& choice, const std::string& value,
                            const std::string& shown);
LookProblem set_sigma_color(LookChoice& choice, const std::string& value,
                            const std::string& shown);
LookProblem set_edge_threshold(LookChoice& choice, const std::string& value,
                               const std::string& shown);
LookProblem set_outline(LookChoice& choice, const std::string& value, const std::string& shown);
LookProblem set_no_outline(LookChoice& choice, const std::string& value,
                           const std::string& shown);
LookProblem set_darken(LookChoice& choice, const std::string& value, const std::string& shown);
LookProblem set_scale_with_size(LookChoice& choice, const std::string& value,
                                const std::string& shown);
LookProblem set_threads(LookChoice& choice, const std::string& value, const std::string& shown);

// The look for a picture of width x height: with scale_with_size, the
// smoothing radius and spatial sigma and the outline width grow by
// sqrt(pixels / 1 megapixel) above one megapixel (the radius capped at
// kMaxSmoothingRadius), so that a large photograph keeps the proportions a
// 1-megapixel one has; otherwise the look as chosen.
LookParameters look_for_size(const LookChoice& choice, std::int32_t width, std::int32_t height);

// The same look as the library's in-memory API takes it.
posterink_look public_look(const LookParameters& look);

}  // namespace posterink::cli

#endif
