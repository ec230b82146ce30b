#include "look_options.h"

#include <cmath>
#include <cstdlib>

namespace posterink::cli {
namespace {

enum class Kind { kLevels, kSmooth, kSigmaSpace, kSigmaColor, kThreshold, kOutline, kNoOutline,
                  kDarken, kScale, kThreads };

struct Spec {
    const char* name;
    Kind kind;
    bool takes_value;
};

constexpr Spec kSpecs[] = {
    {"--levels", Kind::kLevels, true},
    {"--smooth", Kind::kSmooth, true},
    {"--sigma-space", Kind::kSigmaSpace, true},
    {"--sigma-color", Kind::kSigmaColor, true},
    {"--edge-threshold", Kind::kThreshold, true},
    {"--outline", Kind::kOutline, true},
    {"--no-outline", Kind::kNoOutline, false},
    {"--darken", Kind::kDarken, true},
    {"--scale-with-size", Kind::kScale, false},
    {"-t", Kind::kThreads, true},
    {"--threads", Kind::kThreads, true},
};

const Spec* find(const std::string& name) {
    for (const Spec& s : kSpecs) {
        if (name == s.name) return &s;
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

bool is_look_option(const std::string& name) { return find(name) != nullptr; }

bool look_option_takes_value(const std::string& name) {
    const Spec* s = find(name);
    return s != nullptr && s->takes_value;
}

std::optional<std::string> apply_look_option(const std::string& name, const std::string& value,
                                             LookChoice& choice) {
    const Spec* s = find(name);
    if (s == nullptr) return "unknown option '" + name + "'";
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
    switch (s->kind) {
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
    if (problem) return problem;
    // Threads are each form's own business; the rest is passed on as given.
    if (s->kind != Kind::kThreads) {
        choice.words.emplace_back(s->name);
        if (s->takes_value) choice.words.push_back(value);
    }
    return std::nullopt;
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

const char kLookOptionsHelp[] =
    "The look (each default is the library's own look):\n"
    "  --levels N         levels per colour channel, 2 to 256 (default 8)\n"
    "  --smooth R         smoothing window radius, 0 to 15; 0 turns smoothing off\n"
    "                     (default 3)\n"
    "  --sigma-space S    smoothing's spatial spread in pixels, above 0 and at most\n"
    "                     1000 (default 3)\n"
    "  --sigma-color C    smoothing's colour spread, above 0 and at most 1000\n"
    "                     (default 30); smaller keeps more edges\n"
    "  --edge-threshold T Sobel magnitude of the original's brightness above which\n"
    "                     a pixel is outlined, 0 to 1442 (default 100)\n"
    "  --outline W        outlines thickened by W pixels on each side, 0 to 50\n"
    "                     (default 1)\n"
    "  --no-outline       no outlines at all\n"
    "  --darken A         outlines darken each channel by A, 0 to 255 (default 80)\n"
    "  --scale-with-size  above one megapixel, grow the smoothing radius (at most\n"
    "                     15), its spatial spread and the outline width with the\n"
    "                     picture, by the square root of its megapixels, so a large\n"
    "                     photograph looks as a 1-megapixel one does (slower: the\n"
    "                     window grows)\n"
    "  -t, --threads N    threads for one picture, 1 to 1024 (default: the number\n"
    "                     of processor cores; with -o, 1 for each conversion)\n";

}  // namespace posterink::cli
