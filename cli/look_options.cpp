/*
 * Turns option text into settings of a LookChoice and derives the look to use for a picture of a
 * given size. The set_ functions return a message on bad input and nothing on success. Limits and
 * option names are drawn from the library's knob table, so they follow that table without being
 * repeated here.
 */
#include "look_options.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace posterink::cli {
namespace {

// The library's description of the knob called name. Every name here is one
// of the table's.
const posterink_knob& knob(const char* name) {
    static const posterink_knob kNone = {name, "", "", POSTERINK_KNOB_INTEGER, 0, 0, 0, nullptr, 0,
                                         nullptr};
    const int count = posterink_knob_count();
    for (int i = 0; i < count; ++i) {
        const posterink_knob* k = posterink_knob_info(i);
        if (std::strcmp(k->name, name) == 0) return *k;
    }
    return kNone;
}

std::int32_t highest(const char* name) { return static_cast<std::int32_t>(knob(name).maximum); }

std::string dashed(const char* name) {
    std::string option = name;
    std::replace(option.begin(), option.end(), '_', '-');
    return option;
}

}  // namespace

// Accepts digits only, so a sign, a space or an empty text gives nothing; low and high themselves
// are allowed. high must stay below about a tenth of the int range, because the saturated value is
// still multiplied by ten. With high 64, "999" goes 9, 65, 65 and is refused.
std::optional<int> whole_number(const std::string& text, int low, int high) {
    if (text.empty()) return std::nullopt;
    // Saturating at high + 1 keeps any number of digits from overflowing.
    const int too_large = high + 1;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = std::min(value * 10 + (c - '0'), too_large);
    }
    if (value < low || value == too_large) return std::nullopt;
    return value;
}

// Takes no value; the two unnamed strings give it the same parameters as set_threads.
LookProblem set_scale_with_size(LookChoice& choice, const std::string&, const std::string&) {
    choice.scale_with_size = true;
    return std::nullopt;
}

// On a bad value choice is left untouched and the message names the option as given in shown.
LookProblem set_threads(LookChoice& choice, const std::string& value, const std::string& shown) {
    const std::optional<int> threads = whole_number(value, 0, kMaxThreads);
    if (!threads) {
        return "'" + shown + "' wants a number of threads from 0 (one per core) to " +
               std::to_string(kMaxThreads) + ", not '" + value + "'";
    }
    choice.threads = threads;
    return std::nullopt;
}

posterink_look look_for_size(const LookChoice& choice, std::int32_t width, std::int32_t height) {
    posterink_look look = choice.look;
    // Converting before multiplying keeps large pictures from overflowing 32 bits.
    const double megapixels = static_cast<double>(width) * static_cast<double>(height) / 1e6;
    if (!choice.scale_with_size || megapixels <= 1.0) return look;
    // Radii and widths are lengths, so they grow with the picture's side, not its area: 4000 by
    // 3000 is 12 megapixels, the factor is about 3.46, and a radius of 5 becomes 17.
    const double factor = std::sqrt(megapixels);
    const auto scaled = [factor](std::int32_t v, std::int32_t cap) {
        const double s = std::round(v * factor);
        // The cap is applied while the value is still a double, so the cast only sees numbers that
        // fit.
        return s >= cap ? cap : static_cast<std::int32_t>(s);
    };
    look.smooth_radius = scaled(look.smooth_radius, highest("smooth_radius"));
    // Held to the range the library takes, past which the Gaussian is flat
    // over any window anyway.
    look.sigma_space = std::min(look.sigma_space * factor, knob("sigma_space").maximum);
    look.outline_width = scaled(look.outline_width, highest("outline_width"));
    return look;
}

std::vector<std::string> look_option_names() {
    std::vector<std::string> names = {"--style", "--palette"};
    const int count = posterink_knob_count();
    for (int i = 0; i < count; ++i) {
        const posterink_knob* k = posterink_knob_info(i);
        names.push_back("--" + dashed(k->name));
        if (k->kind == POSTERINK_KNOB_BOOLEAN) names.push_back("--no-" + dashed(k->name));
        // The alias list ends with a null pointer. Aliases of a boolean knob get no "--no-" form.
        for (const char* const* alias = k->aliases; *alias != nullptr; ++alias) {
            names.push_back("--" + dashed(*alias));
        }
    }
    return names;
}

}  // namespace posterink::cli
