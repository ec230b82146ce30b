#include "look_options.h"

#include <cmath>
#include <cstdlib>

namespace posterink::cli {
namespace {

enum class Kind { kLevels, kSmooth, kSigmaSpace, kSigmaColor, kThreshold, kOutline, kNoOutline,
                  kDarken, kScale, kThreads };

struct Knob {
    const char* name;
    Kind kind;
};

constexpr Knob kKnobs[] = {
    {"--levels", Kind::kLevels},
    {"--smooth", Kind::kSmooth},
    {"--sigma-space", Kind::kSigmaSpace},
    {"--sigma-color", Kind::kSigmaColor},
    {"--edge-threshold", Kind::kThreshold},
    {"--outline", Kind::kOutline},
    {"--no-outline", Kind::kNoOutline},
    {"--darken", Kind::kDarken},
    {"--scale-with-size", Kind::kScale},
    {"-t", Kind::kThreads},
    {"--threads", Kind::kThreads},
};

const Knob* find(const std::string& name) {
    for (const Knob& k : kKnobs) {
        if (name == k.name) return &k;
    }
    return nullptr;
}

// Digits only, from lo to hi.
std::optional<std::int32_t> whole_number(const std::string& text, std::int32_t lo,
                                         std::int32_t hi) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    std::int32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < lo || value > hi) return std::nullopt;
    return value;
}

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

std::string wants_whole(const std::string& name, std::int32_t lo, std::int32_t hi,
                        const std::string& value) {
    return "'" + name + "' wants a whole number from " + std::to_string(lo) + " to " +
           std::to_string(hi) + ", not '" + value + "'";
}

}  // namespace

std::optional<std::string> apply_look_option(const std::string& name, const std::string& value,
                                             LookChoice& choice) {
    const Knob* knob = find(name);
    if (knob == nullptr) return "unknown option '" + name + "'";
    const auto whole = [&](std::int32_t lo, std::int32_t hi,
                           std::int32_t& slot) -> std::optional<std::string> {
        const std::optional<std::int32_t> v = whole_number(value, lo, hi);
        if (!v) return wants_whole(name, lo, hi, value);
        slot = *v;
        return std::nullopt;
    };
    const auto sigma = [&](double& slot) -> std::optional<std::string> {
        const std::optional<double> v = positive_decimal(value);
        if (!v) {
            return "'" + name + "' wants a number above 0 and at most 1000, not '" + value + "'";
        }
        slot = *v;
        return std::nullopt;
    };
    std::optional<std::string> problem;
    LookParameters& look = choice.look;
    switch (knob->kind) {
        case Kind::kLevels: problem = whole(2, 256, look.levels); break;
        case Kind::kSmooth: problem = whole(0, kMaxSmoothingRadius, look.smoothing_radius); break;
        case Kind::kSigmaSpace: problem = sigma(look.sigma_space); break;
        case Kind::kSigmaColor: problem = sigma(look.sigma_color); break;
        case Kind::kThreshold: problem = whole(0, kMaxEdgeThreshold, look.edge_threshold); break;
        case Kind::kOutline:
            problem = whole(0, kMaxOutlineRadius, look.outline_radius);
            if (!problem) look.outline = true;
            break;
        case Kind::kNoOutline: look.outline = false; break;
        case Kind::kDarken: problem = whole(0, 255, look.darken); break;
        case Kind::kScale: choice.scale_with_size = true; break;
        case Kind::kThreads: {
            std::int32_t threads = 0;
            problem = whole(1, kMaxThreads, threads);
            if (!problem) choice.threads = threads;
            break;
        }
    }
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
    look.sigma_space = look.sigma_space * factor;
    look.outline_radius = scaled(look.outline_radius, kMaxOutlineRadius);
    return look;
}

}  // namespace posterink::cli
