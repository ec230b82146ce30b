/*
 * Turns the text of look and thread options into a LookChoice, fits the chosen look to a picture's
 * size, and translates it into the struct the library's API takes. The option setters check a
 * value before they write to choice, so a refused one leaves it as it was. The upper limits of the
 * numeric look options come from the library's knob table, looked up by name. The order of calls
 * matters: a style replaces the whole look set so far, and a palette and a colour count cancel
 * each other.
 */
#include "look_options.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "entry/knobs.h"

namespace posterink::cli {
namespace {

// The library's description of the knob called name. Every name here is one
// of the table's; an unknown one would take no value at all.
posterink_knob knob(const char* name) {
    // Each lookup walks the table from the start and hands back a copy, so callers hold no pointer
    // into the library's table.
    const int count = posterink_knob_count();
    for (int i = 0; i < count; ++i) {
        const posterink_knob* k = posterink_knob_info(i);
        if (std::strcmp(k->name, name) == 0) return *k;
    }
    return {name, "", "", POSTERINK_KNOB_INTEGER, 0, 1, 0, nullptr};
}

// The table keeps its limits as doubles because the sigma knobs share it. The cast drops any
// fraction, so these two suit whole-number knobs only.
std::int32_t lowest(const char* name) { return static_cast<std::int32_t>(knob(name).minimum); }
std::int32_t highest(const char* name) { return static_cast<std::int32_t>(knob(name).maximum); }

// A plain decimal ("3", "2.5", ".5"), above 0 and at most most: no signs,
// exponents, spaces, "inf" or "nan".
std::optional<double> positive_decimal(const std::string& text, double most) {
    // Digits and points are counted first because strtod alone would also take signs, exponents,
    // "inf" and leading spaces, and would stop quietly at trailing text.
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
    // A lone "." has no digit and "1.2.3" has two points, so both are refused here, while "5."
    // passes as 5. Text longer than 32 characters is refused whatever its value.
    if (digits == 0 || points > 1 || text.size() > 32) return std::nullopt;
    const double value = std::strtod(text.c_str(), nullptr);
    // Zero written in any way, such as "0" or "0.000", passes the character check and is refused
    // here.
    if (!(value > 0.0) || value > most) return std::nullopt;
    return value;
}

// The value is parsed into a local and stored only once accepted. With a range of 2 to 256, "300"
// gives the message and slot keeps its old number.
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

// A whole-number knob of the table, by its name.
LookProblem set_knob(std::int32_t& slot, const std::string& value, const std::string& shown,
                     const char* name) {
    return set_whole(slot, value, shown, lowest(name), highest(name));
}

// Only the upper limit is taken from the table; the lower one is the fixed "above 0" of
// positive_decimal, and the message words it the same way.
LookProblem set_sigma(double& slot, const std::string& value, const std::string& shown,
                      const char* name) {
    const double most = knob(name).maximum;
    const std::optional<double> v = positive_decimal(value, most);
    if (!v) {
        return "'" + shown + "' wants a number above 0 and at most " +
               std::string(number_text(most).text) + ", not '" + value + "'";
    }
    slot = *v;
    return std::nullopt;
}

}  // namespace

// An empty text is refused separately, since the loop would otherwise leave 0 and accept it
// wherever low is 0. The caller must pass a high for which (high + 1) * 10 + 9 still fits an int.
std::optional<int> whole_number(const std::string& text, int low, int high) {
    if (text.empty()) return std::nullopt;
    // Saturating at high + 1 keeps any number of digits from overflowing.
    const int too_large = high + 1;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // With high 256 the cap is 257: "999" goes 9, 99, 257, and further digits keep it at 257.
        // Leading zeros do no harm, so "007" is 7.
        value = std::min(value * 10 + (c - '0'), too_large);
    }
    // A value equal to the cap means the number was above high, by one or by any amount.
    if (value < low || value == too_large) return std::nullopt;
    return value;
}

LookProblem set_levels(LookChoice& choice, const std::string& value, const std::string& shown) {
    return set_knob(choice.look.levels, value, shown, "levels");
}

LookProblem set_smoothing_radius(LookChoice& choice, const std::string& value,
                                 const std::string& shown) {
    return set_knob(choice.look.smoothing_radius, value, shown, "smooth_radius");
}

LookProblem set_sigma_space(LookChoice& choice, const std::string& value,
                            const std::string& shown) {
    return set_sigma(choice.look.sigma_space, value, shown, "sigma_space");
}

LookProblem set_sigma_color(LookChoice& choice, const std::string& value,
                            const std::string& shown) {
    return set_sigma(choice.look.sigma_color, value, shown, "sigma_color");
}

LookProblem set_edge_threshold(LookChoice& choice, const std::string& value,
                               const std::string& shown) {
    if (value == "auto") {
        // The numeric threshold stays as it was; only the flag changes. A later whole number
        // clears the flag again, so the last of the two forms given wins.
        choice.look.auto_threshold = true;
        return std::nullopt;
    }
    const std::int32_t low = lowest("edge_threshold");
    const std::int32_t high = highest("edge_threshold");
    const std::optional<int> v = whole_number(value, low, high);
    if (!v) {
        return "'" + shown + "' wants 'auto' or a whole number from " + std::to_string(low) +
               " to " + std::to_string(high) + ", not '" + value + "'";
    }
    choice.look.edge_threshold = *v;
    choice.look.auto_threshold = false;
    return std::nullopt;
}

LookProblem set_style(LookChoice& choice, const std::string& value, const std::string& shown) {
    // The style is loaded into a local look, so an unknown name leaves choice alone.
    posterink_look look;
    posterink_look_default(&look);
    if (posterink_look_from_style(&look, value.c_str(), nullptr) != POSTERINK_OK) {
        std::string names;
        const int count = posterink_style_count();
        for (int i = 0; i < count; ++i) {
            // Joins the library's own style names for the message: three names a, b, c become "a,
            // b or c", so a style added to the library shows up here by itself.
            names += (i == 0 ? "" : i + 1 == count ? " or " : ", ") +
                     std::string(posterink_style_name(i));
        }
        return "'" + shown + "' wants " + names + ", not '" + value + "'";
    }
    // Every look field is replaced, including those set by earlier options. The size scaling and
    // the thread count sit outside look and survive.
    choice.look = look_parameters(look);
    return std::nullopt;
}

LookProblem set_edges_from(LookChoice& choice, const std::string& value, const std::string& shown) {
    if (value != "original" && value != "smoothed") {
        return "'" + shown + "' wants original or smoothed, not '" + value + "'";
    }
    choice.look.edges_from_smoothed = value == "smoothed";
    return std::nullopt;
}

// The flag setters here ignore both strings and only switch their field on; choosing a style
// afterwards is what resets it.
LookProblem set_blur_edges(LookChoice& choice, const std::string&, const std::string&) {
    choice.look.blur_edges = true;
    return std::nullopt;
}

LookProblem set_thin_edges(LookChoice& choice, const std::string&, const std::string&) {
    choice.look.thin_edges = true;
    return std::nullopt;
}

LookProblem set_edge_share(LookChoice& choice, const std::string& value, const std::string& shown) {
    return set_knob(choice.look.edge_share, value, shown, "edge_share");
}

LookProblem set_brush(LookChoice& choice, const std::string& value, const std::string& shown) {
    if (value != "square" && value != "round") {
        return "'" + shown + "' wants square or round, not '" + value + "'";
    }
    choice.look.round_brush = value == "round";
    return std::nullopt;
}

LookProblem set_smooth_outlines(LookChoice& choice, const std::string&, const std::string&) {
    choice.look.smooth_outlines = true;
    return std::nullopt;
}

LookProblem set_full_range(LookChoice& choice, const std::string&, const std::string&) {
    choice.look.full_range = true;
    return std::nullopt;
}

LookProblem set_colours(LookChoice& choice, const std::string& value, const std::string& shown) {
    const std::int32_t most = highest("palette_colours");
    const std::optional<int> v = whole_number(value, lowest("palette_colours"), most);
    if (!v) {
        return "'" + shown + "' wants 0 or a number of colours from 1 to " +
               std::to_string(most) + ", not '" + value + "'";
    }
    choice.look.palette_colours = *v;
    // Emptying the user palette lets this option win over an earlier set_palette. With a count of
    // 0 both are off, which leaves the levels per channel in force.
    choice.look.user_palette_size = 0;
    return std::nullopt;
}

LookProblem set_palette(LookChoice& choice, const std::string& value, const std::string& shown) {
    constexpr std::int32_t kSlots = sizeof(LookParameters::user_palette) / sizeof(std::uint32_t);
    // The limit is the smaller of the library's and the local array's size, so neither colours nor
    // user_palette can be overrun even if the table grows.
    const std::int32_t most = std::min(highest("palette_size"), kSlots);
    std::uint32_t colours[kSlots];
    std::int32_t count = 0;
    std::size_t at = 0;
    const LookProblem refused = "'" + shown + "' wants 1 to " + std::to_string(most) +
                                " colours as RRGGBB separated by commas, not '" + value + "'";
    while (true) {
        const std::size_t comma = value.find(',', at);
        std::string word = value.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        // At most one '#' is dropped per colour, so "##ffffff" still has seven characters and is
        // refused.
        if (!word.empty() && word[0] == '#') word.erase(0, 1);
        // The length test also catches empty pieces, as in "ff0000," or "a,,b". The count is
        // tested before storing, so one colour too many is refused rather than dropped.
        if (word.size() != 6 || count == most) return refused;
        std::uint32_t c = 0;
        for (const char h : word) {
            const int digit = h >= '0' && h <= '9' ? h - '0'
                              : h >= 'a' && h <= 'f' ? h - 'a' + 10
                              : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                     : -1;
            if (digit < 0) return refused;
            // Each hexadecimal digit shifts the earlier ones up by four bits, so red ends in the
            // highest of the three bytes: "ff8000" becomes 16744448.
            c = c * 16 + static_cast<std::uint32_t>(digit);
        }
        colours[count++] = c;
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    // The colours reach choice only after the whole list has parsed, so a bad last colour does not
    // leave half a palette behind.
    for (std::int32_t k = 0; k < count; ++k) choice.look.user_palette[k] = colours[k];
    choice.look.user_palette_size = count;
    choice.look.palette_colours = 0;
    return std::nullopt;
}

LookProblem set_outline(LookChoice& choice, const std::string& value, const std::string& shown) {
    LookProblem problem = set_knob(choice.look.outline_radius, value, shown, "outline_width");
    // Giving a width also turns outlines back on after set_no_outline, even a width of 0. A
    // refused width does not.
    if (!problem) choice.look.outline = true;
    return problem;
}

LookProblem set_no_outline(LookChoice& choice, const std::string&, const std::string&) {
    choice.look.outline = false;
    return std::nullopt;
}

LookProblem set_darken(LookChoice& choice, const std::string& value, const std::string& shown) {
    return set_knob(choice.look.darken, value, shown, "darken");
}

LookProblem set_scale_with_size(LookChoice& choice, const std::string&, const std::string&) {
    choice.scale_with_size = true;
    return std::nullopt;
}

LookProblem set_threads(LookChoice& choice, const std::string& value, const std::string& shown) {
    // choice.threads is an optional, so the number goes through a local and an unset count stays
    // unset when the value is refused.
    std::int32_t threads = 0;
    LookProblem problem = set_whole(threads, value, shown, 1, kMaxThreads);
    if (!problem) choice.threads = threads;
    return problem;
}

LookParameters look_for_size(const LookChoice& choice, std::int32_t width, std::int32_t height) {
    LookParameters look = choice.look;
    // The sides are widened before multiplying: 50000 x 50000 is 2.5 billion pixels, more than an
    // int32 holds.
    const double megapixels = static_cast<double>(width) * static_cast<double>(height) / 1e6;
    if (!choice.scale_with_size || megapixels <= 1.0) return look;
    // A 2000 x 2000 picture is 4 megapixels, so the factor is 2: radius 3 becomes 6, sigma 3
    // becomes 6 and outline width 1 becomes 2. A radius or width of 0 stays 0.
    const double factor = std::sqrt(megapixels);
    const auto scaled = [factor](std::int32_t v, std::int32_t cap) {
        const double s = std::round(v * factor);
        // The cap is compared as a double before the cast, so a large product is never converted
        // to an int32 it does not fit.
        return s >= cap ? cap : static_cast<std::int32_t>(s);
    };
    look.smoothing_radius = scaled(look.smoothing_radius, highest("smooth_radius"));
    // Held to the range the library takes, past which the Gaussian is flat
    // over any window anyway.
    look.sigma_space = std::min(look.sigma_space * factor, knob("sigma_space").maximum);
    look.outline_radius = scaled(look.outline_radius, highest("outline_width"));
    return look;
}

posterink_look public_look(const LookParameters& look) {
    posterink_look l;
    // Starting from the library's defaults gives any field not assigned below a defined value.
    posterink_look_default(&l);
    l.levels = look.levels;
    l.smooth_radius = look.smoothing_radius;
    l.sigma_space = look.sigma_space;
    l.sigma_color = look.sigma_color;
    l.outline = look.outline ? 1 : 0;
    l.edge_threshold = look.edge_threshold;
    l.outline_width = look.outline_radius;
    l.darken = look.darken;
    l.edge_source = look.edges_from_smoothed ? 1 : 0;
    l.blur_edges = look.blur_edges ? 1 : 0;
    l.thin_edges = look.thin_edges ? 1 : 0;
    l.auto_threshold = look.auto_threshold ? 1 : 0;
    l.edge_share = look.edge_share;
    l.brush = look.round_brush ? 1 : 0;
    l.smooth_outlines = look.smooth_outlines ? 1 : 0;
    l.full_range = look.full_range ? 1 : 0;
    l.palette_colours = look.palette_colours;
    l.palette_size = look.user_palette_size;
    // All 64 slots are copied whatever the palette's size; palette_size tells how many of them
    // count.
    for (int k = 0; k < 64; ++k) l.palette[k] = look.user_palette[k];
    return l;
}

}  // namespace posterink::cli
