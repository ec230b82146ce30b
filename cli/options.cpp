#include "options.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "batch.h"
#include "image/shown_name.h"

namespace posterink::cli {

namespace {

using Problem = std::optional<std::string>;

// Checks one option's value (empty for an option without one) and stores it.
// `shown` is the option as it was written, for the message.
using Take = Problem (*)(CommandLine& line, const std::string& value, const std::string& shown);

struct Option {
    const char* name;       // long name, without "--"
    char letter;            // one-letter name, or 0
    bool has_value;
    bool once;              // a second use is refused
    bool for_conversions;   // passed on to every conversion of a batch run
    Take take;
};

Problem take_output(CommandLine& line, const std::string& value, const std::string&) {
    line.outdir = value;
    return std::nullopt;
}

Problem take_jobs(CommandLine& line, const std::string& value, const std::string& shown) {
    line.jobs = whole_number(value, 1, kMaxJobs);
    if (line.jobs) return std::nullopt;
    return "'" + shown + "' wants a number of conversions from 1 to " + std::to_string(kMaxJobs) +
           ", not '" + value + "'";
}

Problem take_keep_existing(CommandLine& line, const std::string&, const std::string&) {
    line.keep_existing = true;
    return std::nullopt;
}

Problem take_overwrite(CommandLine& line, const std::string&, const std::string&) {
    line.overwrite = true;
    return std::nullopt;
}

Problem take_format(CommandLine& line, const std::string& value, const std::string& shown) {
    PictureFormat format{};
    if (!format_from_word(value.c_str(), &format)) {
        return "'" + shown + "' wants one of " + known_format_words() + ", not '" + value + "'";
    }
    line.format = format;
    return std::nullopt;
}

Problem take_quality(CommandLine& line, const std::string& value, const std::string& shown) {
    const std::optional<int> quality = whole_number(value, 1, 100);
    if (!quality) return "'" + shown + "' wants a JPEG quality from 1 to 100, not '" + value + "'";
    line.quality = *quality;
    return std::nullopt;
}

// Past about 716 million pixels a picture's raster passes 2 GiB, which no
// limit lets through.
constexpr std::int64_t kMostPixelsAllowed = 2'000'000'000;

Problem take_max_pixels(CommandLine& line, const std::string& value, const std::string& shown) {
    std::optional<std::int64_t> pixels = 0;
    for (const char c : value) {
        if (c < '0' || c > '9' || *pixels > kMostPixelsAllowed) {
            pixels.reset();
            break;
        }
        *pixels = *pixels * 10 + (c - '0');
    }
    if (value.empty() || !pixels || *pixels < 1 || *pixels > kMostPixelsAllowed) {
        return "'" + shown + "' wants a number of pixels from 1 to " +
               std::to_string(kMostPixelsAllowed) + ", not '" + value + "'";
    }
    line.limits.max_pixels = *pixels;
    return std::nullopt;
}

// The look's knobs and the threads check their own values.
template <LookProblem (*set)(LookChoice&, const std::string&, const std::string&)>
Problem take_look(CommandLine& line, const std::string& value, const std::string& shown) {
    return set(line.look, value, shown);
}

Problem take_help(CommandLine& line, const std::string&, const std::string&) {
    line.help = true;
    return std::nullopt;
}

Problem take_version(CommandLine& line, const std::string&, const std::string&) {
    line.version = true;
    return std::nullopt;
}

const Option kOptions[] = {
    // name          letter value  once   conversions
    {"output",        'o', true,  true,  false, take_output},
    {"jobs",          'j', true,  true,  false, take_jobs},
    {"keep-existing", 0,   false, false, false, take_keep_existing},
    {"overwrite",     'y', false, false, false, take_overwrite},
    {"format",        'f', true,  true,  true,  take_format},
    {"quality",       0,   true,  true,  true,  take_quality},
    {"max-pixels",    0,   true,  true,  true,  take_max_pixels},
    {"style",         0,   true,  true,  true,  take_look<set_style>},
    {"levels",        0,   true,  true,  true,  take_look<set_levels>},
    {"smooth",        0,   true,  true,  true,  take_look<set_smoothing_radius>},
    {"sigma-space",   0,   true,  true,  true,  take_look<set_sigma_space>},
    {"sigma-color",   0,   true,  true,  true,  take_look<set_sigma_color>},
    {"edge-threshold", 0,  true,  true,  true,  take_look<set_edge_threshold>},
    {"outline",       0,   true,  false, true,  take_look<set_outline>},
    {"no-outline",    0,   false, false, true,  take_look<set_no_outline>},
    {"darken",        0,   true,  true,  true,  take_look<set_darken>},
    {"edges-from",    0,   true,  true,  true,  take_look<set_edges_from>},
    {"blur-edges",    0,   false, false, true,  take_look<set_blur_edges>},
    {"thin-edges",    0,   false, false, true,  take_look<set_thin_edges>},
    {"edge-share",    0,   true,  true,  true,  take_look<set_edge_share>},
    {"brush",         0,   true,  true,  true,  take_look<set_brush>},
    {"smooth-outlines", 0, false, false, true,  take_look<set_smooth_outlines>},
    {"full-range",    0,   false, false, true,  take_look<set_full_range>},
    {"colours",       0,   true,  true,  true,  take_look<set_colours>},
    {"palette",       0,   true,  true,  true,  take_look<set_palette>},
    {"scale-with-size", 0, false, false, true,  take_look<set_scale_with_size>},
    {"threads",       't', true,  true,  false, take_look<set_threads>},
    {"help",          'h', false, false, false, take_help},
    {"version",       'V', false, false, false, take_version},
};

// The option a word names, with any value written into it; null when none.
const Option* find_option(const char* word, std::optional<std::string>* attached) {
    if (word[1] == '-') {
        const char* name = word + 2;
        const char* equals = std::strchr(name, '=');
        const std::size_t length = equals ? static_cast<std::size_t>(equals - name) : std::strlen(name);
        for (const Option& option : kOptions) {
            if (std::strlen(option.name) == length && std::strncmp(option.name, name, length) == 0) {
                if (equals) *attached = std::string(equals + 1);
                return &option;
            }
        }
        return nullptr;
    }
    for (const Option& option : kOptions) {
        if (option.letter == 0 || option.letter != word[1]) continue;
        if (word[2] != '\0') {
            if (!option.has_value) return nullptr;
            *attached = std::string(word + 2);
        }
        return &option;
    }
    return nullptr;
}

}  // namespace

std::string unknown_extension(const std::string& output) {
    return "the output " + quoted_name(output) + " has no known picture extension (" + known_extensions() +
           "; -f names the format)";
}

ParsedCommandLine parse_command_line(int argc, const char* const* argv) {
    ParsedCommandLine parsed;
    CommandLine& line = parsed.line;
    std::vector<const Option*> seen;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        const bool is_option = word[0] == '-' && word[1] != '\0';
        if (options_done || !is_option) {
            line.files.emplace_back(word);
            continue;
        }
        if (std::strcmp(word, "--") == 0) {
            options_done = true;
            continue;
        }
        std::optional<std::string> value;
        const Option* option = find_option(word, &value);
        if (option == nullptr) {
            parsed.problem = std::string("unknown option '") + word + "'";
            return parsed;
        }
        const std::string shown = word[1] == '-' ? std::string("--") + option->name
                                                 : std::string("-") + option->letter;
        if (option->once && std::find(seen.begin(), seen.end(), option) != seen.end()) {
            parsed.problem = "option '" + shown + "' given twice";
            return parsed;
        }
        // A style sets every knob, so an option before it would be lost.
        if (option->take == take_look<set_style>) {
            for (const Option* before : seen) {
                if (before->for_conversions && before->take != take_format &&
                    before->take != take_quality) {
                    parsed.problem = "option '" + shown + "' must come before '--" +
                                     before->name + "', which it would undo";
                    return parsed;
                }
            }
        }
        seen.push_back(option);
        if (!option->has_value && value) {
            parsed.problem = "option '" + shown + "' takes no value";
            return parsed;
        }
        if (option->has_value && !value) {
            if (i + 1 >= argc) {
                parsed.problem = "option '" + shown + "' needs a value";
                return parsed;
            }
            value = std::string(argv[++i]);
        }
        const std::string given = value.value_or("");
        if (Problem problem = option->take(line, given, shown)) {
            parsed.problem = std::move(problem);
            return parsed;
        }
        if (option->for_conversions) {
            line.conversion_options.push_back(std::string("--") + option->name +
                                              (option->has_value ? "=" + given : ""));
        }
        if (line.help || line.version) return parsed;
    }
    return parsed;
}

}  // namespace posterink::cli
