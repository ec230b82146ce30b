// The options that tune the look and the threads of one conversion.
#ifndef POSTERINK_CLI_LOOK_OPTIONS_H
#define POSTERINK_CLI_LOOK_OPTIONS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "entry/pipeline.h"

namespace posterink::cli {

constexpr int kMaxThreads = 1024;
constexpr std::int32_t kMaxSmoothingRadius = 15;
constexpr std::int32_t kMaxOutlineRadius = 50;
// The largest Sobel magnitude bytes can give is 1020 * sqrt(2), about 1442.5.
constexpr std::int32_t kMaxEdgeThreshold = 1442;
// Past a few hundred a Gaussian of colour or distance is flat over any window.
constexpr double kMaxSigma = 1000.0;

struct LookChoice {
    LookParameters look;              // the library's look unless an option says otherwise
    bool scale_with_size = false;
    std::optional<int> threads;       // unset: the form's own default
    // The options as given, in a canonical spelling, for conversions that
    // run as processes of their own.
    std::vector<std::string> words;
};

// Whether NAME (with its dashes, "--levels") is an option of this group, and
// whether it takes a value.
bool is_look_option(const std::string& name);
bool look_option_takes_value(const std::string& name);

// Records one option of this group. Returns the problem in one line
// ("'--levels' wants a whole number from 2 to 256, not 'x'") when the value
// is out of range or not a number; nothing is changed then.
std::optional<std::string> apply_look_option(const std::string& name, const std::string& value,
                                             LookChoice& choice);

// The look for a picture of width x height: with scale_with_size, the
// smoothing radius and spatial sigma and the outline width grow by
// sqrt(pixels / 1 megapixel) above one megapixel (the radius capped at
// kMaxSmoothingRadius), so that a large photograph keeps the proportions a
// 1-megapixel one has; otherwise the look as chosen.
LookParameters look_for_size(const LookChoice& choice, std::int32_t width, std::int32_t height);

// The lines of --help that list these options.
extern const char kLookOptionsHelp[];

}  // namespace posterink::cli

#endif
