// The options that tune the look and the threads of one conversion.
#ifndef POSTERINK_CLI_LOOK_OPTIONS_H
#define POSTERINK_CLI_LOOK_OPTIONS_H

#include <cstdint>
#include <optional>
#include <string>

#include "entry/pipeline.h"
#include "posterink.h"

namespace posterink::cli {

// The look's knobs take the ranges of the library's knob table
// (posterink_knob_info), so the tool accepts exactly what the library does.
constexpr int kMaxThreads = 1024;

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
// A named style's knobs in place of the look so far.
LookProblem set_style(LookChoice& choice, const std::string& value, const std::string& shown);
// "original" or "smoothed".
LookProblem set_edges_from(LookChoice& choice, const std::string& value, const std::string& shown);
LookProblem set_blur_edges(LookChoice& choice, const std::string& value, const std::string& shown);
LookProblem set_thin_edges(LookChoice& choice, const std::string& value, const std::string& shown);
LookProblem set_edge_share(LookChoice& choice, const std::string& value, const std::string& shown);
// "square" or "round".
LookProblem set_brush(LookChoice& choice, const std::string& value, const std::string& shown);
LookProblem set_smooth_outlines(LookChoice& choice, const std::string& value,
                                const std::string& shown);
LookProblem set_full_range(LookChoice& choice, const std::string& value, const std::string& shown);
// A number of colours from the picture, 2 to 64, or 0 for levels per channel.
LookProblem set_colours(LookChoice& choice, const std::string& value, const std::string& shown);
// Colours as RRGGBB (an optional '#' each), separated by commas, 1 to 64.
LookProblem set_palette(LookChoice& choice, const std::string& value, const std::string& shown);
LookProblem set_threads(LookChoice& choice, const std::string& value, const std::string& shown);

// The look for a picture of width x height: with scale_with_size, the
// smoothing radius and spatial sigma and the outline width grow by
// sqrt(pixels / 1 megapixel) above one megapixel (each held to its knob's
// range), so that a large photograph keeps the proportions a
// 1-megapixel one has; otherwise the look as chosen.
LookParameters look_for_size(const LookChoice& choice, std::int32_t width, std::int32_t height);

// The same look as the library's in-memory API takes it.
posterink_look public_look(const LookParameters& look);

}  // namespace posterink::cli

#endif
