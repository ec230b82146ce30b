#include "look_options.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace posterink::cli {
namespace {

// A plain decimal ("3", "2.5", ".5"), above 0 and at most kMaxSigma: no
// signs, exponents, spaces, "inf" or "nan".
std::optional<double> positive_decimal(const std::string& text) {
    std::size_t digits = 0;
    std::size_t points = 0;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (c == '.') {
            ++points;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0 || points > 1 || text.size() > 32) return std::nullopt;
    const double value = std::strtod(text.c_str(), nullptr);
    if (!(value > 0.0) || value > kMaxSigma) return std::nullopt;
    return value;
}

LookProblem set_whole(std::int32_t& slot, const std::string& value, const std::string& shown,
                      std::int32_t low, std::int32_t high) {
    const std::optional<int> v = whole_number(value, low, high);
    if (!v) {
        return "'" + shown + "' wants a whole number from " + std::to_string(low) + " to " +
               std::to_string(high) + ", not '" + value + "'";
    }
    slot = *v;
    return std::nullopt;
}

LookProblem set_sigma(double& slot, const std::string& value, const std::string& shown) {
    const std::optional<double> v = positive_decimal(value);
    if (!v) return "'" + shown + "' wants a number above 0 and at most 1000, not '" + value + "'";
    slot = *v;
    return std::nullopt;
}

}  // namespace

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

LookProblem set_levels(LookChoice& choice, const std::string& value, const std::string& shown) {
    return set_whole(choice.look.levels, value, shown, 2, 256);
}

LookProblem set_smoothing_radius(LookChoice& choice, const std::string& value,
                                 const std::string& shown) {
    return set_whole(choice.look.smoothing_radius, value, shown, 0, kMaxSmoothingRadius);
}

LookProblem set_sigma_space(LookChoice& choice, const std::string& value,
                            const std::string& shown) {
    return set_sigma(choice.look.sigma_space, value, shown);
}

LookProblem set_sigma_color(LookChoice& choice, const std::string& value,
                            const std::string& shown) {
    return set_sigma(choice.look.sigma_color, value, shown);
}

LookProblem set_edge_threshold(LookChoice& choice, const std::string& value,
                               const std::string& shown) {
    return set_whole(choice.look.edge_threshold, value, shown, 0, kMaxEdgeThreshold);
}

LookProblem set_outline(LookChoice& choice, const std::string& value, const std::string& shown) {
    LookProblem problem = set_whole(choice.look.outline_radius, value, shown, 0, kMaxOutlineRadius);
    if (!problem) choice.look.outline = true;
    return problem;
}

LookProblem set_no_outline(LookChoice& choice, const std::string&, const std::string&) {
    choice.look.outline = false;
    return std::nullopt;
}

LookProblem set_darken(LookChoice& choice, const std::string& value, const std::string& shown) {
    return set_whole(choice.look.darken, value, shown, 0, 255);
}

LookProblem set_scale_with_size(LookChoice& choice, const std::string&, const std::string&) {
    choice.scale_with_size = true;
    return std::nullopt;
}

LookProblem set_threads(LookChoice& choice, const std::string& value, const std::string& shown) {
    std::int32_t threads = 0;
    LookProblem problem = set_whole(threads, value, shown, 1, kMaxThreads);
    if (!problem) choice.threads = threads;
    return problem;
}

LookParameters look_for_size(const LookChoice& choice, std::int32_t width, std::int32_t height) {
    LookParameters look = choice.look;
    const double megapixels = static_cast<double>(width) * static_cast<double>(height) / 1e6;
    if (!choice.scale_with_size || megapixels <= 1.0) return look;
    const double factor = std::sqrt(megapixels);
    const auto scaled = [factor](std::int32_t v, std::int32_t cap) {
        const double s = std::round(v * factor);
        return s >= cap ? cap : static_cast<std::int32_t>(s);
    };
    look.smoothing_radius = scaled(look.smoothing_radius, kMaxSmoothingRadius);
    // Held to the range the library takes, past which the Gaussian is flat
    // over any window anyway.
    look.sigma_space = std::min(look.sigma_space * factor, kMaxSigma);
    look.outline_radius = scaled(look.outline_radius, kMaxOutlineRadius);
    return look;
}

posterink_look public_look(const LookParameters& look) {
    posterink_look l;
    posterink_look_default(&l);
    l.levels = look.levels;
    l.smooth_radius = look.smoothing_radius;
    l.sigma_space = look.sigma_space;
    l.sigma_color = look.sigma_color;
    l.outline = look.outline ? 1 : 0;
    l.edge_threshold = look.edge_threshold;
    l.outline_width = look.outline_radius;
    l.darken = look.darken;
    return l;
}

}  // namespace posterink::cli
