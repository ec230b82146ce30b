/*
 * Turns argv into a CommandLine through one table, whose rows tie an option's names and rules to
 * the function that checks and stores its value. The words are read once, in order: each is a
 * file, the start of a run of look options that the library reads, or an option of the table. Look
 * words are tried on a scratch look, gathered, and read together into the result after the loop.
 * The first problem ends the reading, and the line returned beside it is then only partly filled.
 */
#include "options.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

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

// Goes through a local because line.quality is a plain int that already holds a default, which a
// refused value leaves in place.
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
        // The size test comes before the multiplication, so the number multiplied is at most
        // 2,000,000,000 and the result at most 20,000,000,009, which fits 64 bits however many
        // digits follow.
        if (c < '0' || c > '9' || *pixels > kMostPixelsAllowed) {
            pixels.reset();
            break;
        }
        *pixels = *pixels * 10 + (c - '0');
    }
    // The loop tests the total only before adding a digit, so the last digit's result is tested
    // here: 2000000001 gets through the loop and is refused now. The lower bound refuses 0.
    if (value.empty() || !pixels || *pixels < 1 || *pixels > kMostPixelsAllowed) {
        return "'" + shown + "' wants a number of pixels from 1 to " +
               std::to_string(kMostPixelsAllowed) + ", not '" + value + "'";
    }
    line.limits.max_pixels = *pixels;
    return std::nullopt;
}

Problem take_threads(CommandLine& line, const std::string& value, const std::string& shown) {
    return set_threads(line.look, value, shown);
}

Problem take_scale_with_size(CommandLine& line, const std::string& value, const std::string& shown) {
    return set_scale_with_size(line.look, value, shown);
}

// The parser also recognises the help row by this function's address, to accept "all" after it, so
// that row must keep pointing here.
Problem take_help(CommandLine& line, const std::string&, const std::string&) {
    line.help = true;
    return std::nullopt;
}

Problem take_version(CommandLine& line, const std::string&, const std::string&) {
    line.version = true;
    return std::nullopt;
}

// A row's address is the option's identity in the parser, and a lookup takes the first match, so
// names and non-zero letters must stay unique.
const Option kOptions[] = {
    // name          letter value  once   conversions
    {"output",        'o', true,  true,  false, take_output},
    {"jobs",          'j', true,  true,  false, take_jobs},
    {"keep-existing", 0,   false, false, false, take_keep_existing},
    {"overwrite",     'y', false, false, false, take_overwrite},
    {"format",        'f', true,  true,  true,  take_format},
    {"quality",       0,   true,  true,  true,  take_quality},
    {"max-pixels",    0,   true,  true,  true,  take_max_pixels},
    {"scale-with-size", 0, false, false, true,  take_scale_with_size},
    {"threads",       't', true,  true,  false, take_threads},
    {"help",          'h', false, false, false, take_help},
    {"version",       'V', false, false, false, take_version},
};

// The option a word names, with any value written into it; null when none.
const Option* find_option(const char* word, std::optional<std::string>* attached) {
    // A long name ends at the first '=' and must match a row in full: "--out" is not "--output",
    // since the lengths 3 and 6 differ.
    if (word[1] == '-') {
        const char* name = word + 2;
        const char* equals = std::strchr(name, '=');
        const std::size_t length = equals ? static_cast<std::size_t>(equals - name) : std::strlen(name);
        for (const Option& option : kOptions) {
            if (std::strlen(option.name) == length && std::strncmp(option.name, name, length) == 0) {
                // "--jobs=" attaches an empty string, which still counts as a value, so the next
                // word is not taken in its place.
                if (equals) *attached = std::string(equals + 1);
                return &option;
            }
        }
        return nullptr;
    }
    for (const Option& option : kOptions) {
        if (option.letter == 0 || option.letter != word[1]) continue;
        if (word[2] != '\0') {
            // Letters cannot be run together: "-yh" names no option. After a letter that takes a
            // value, the rest of the word is the value as it stands, so "-j=4" gives "=4".
            if (!option.has_value) return nullptr;
            *attached = std::string(word + 2);
        }
        return &option;
    }
    return nullptr;
}

// Edits (insertions, deletions, substitutions, two letters swapped) from a
// to b.
std::size_t distance(const std::string& a, const std::string& b) {
    // Three rows of the edit table are enough: while row i is filled in current, previous holds
    // row i - 1 and before holds row i - 2, which only the swapped-letters case reads.
    std::vector<std::size_t> previous(b.size() + 1);
    std::vector<std::size_t> current(b.size() + 1);
    std::vector<std::size_t> before(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t same = a[i - 1] == b[j - 1] ? 0 : 1;
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + same});
            // Two letters swapped are one slip.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                // For "ab" against "ba" at i = j = 2, before[0] is 0, so the swap costs 1 where
                // two substitutions would cost 2.
                current[j] = std::min(current[j], before[j - 2] + 1);
            }
        }
        // The order matters: before takes row i - 1 first, then previous takes row i, and the
        // oldest row becomes the space for the next one.
        before.swap(previous);
        previous.swap(current);
    }
    return previous[b.size()];
}

// "unknown option '--level' (did you mean --levels?)": the closest option of
// the tool's or the look's, when it is close enough to be a slip.
std::string unknown_option(const char* word) {
    std::string name = word;
    if (name.rfind("--", 0) == 0) name = name.substr(0, name.find('='));
    std::vector<std::string> names = look_option_names();
    for (const Option& option : kOptions) names.push_back(std::string("--") + option.name);
    std::string best;
    // An exclusive bound: with its dashes counted, a name of up to 6 characters may be 1 edit away
    // and a longer one 2. The strict comparison below keeps the first of equally close names, so a
    // look option wins over one from the table.
    std::size_t best_distance = name.size() <= 6 ? 2 : 3;
    if (name.rfind("--", 0) == 0) {
        for (const std::string& candidate : names) {
            const std::size_t d = distance(name, candidate);
            if (d < best_distance) {
                best = candidate;
                best_distance = d;
            }
        }
    }
    return "unknown option '" + name + "'" + (best.empty() ? "" : " (did you mean " + best + "?)");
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
    posterink_look scratch;
    posterink_look_default(&scratch);
    std::vector<const char*> look_words;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        // A lone "-" counts as a file, not as an option.
        const bool is_option = word[0] == '-' && word[1] != '\0';
        if (options_done || !is_option) {
            line.files.emplace_back(word);
            continue;
        }
        // Only the first "--" ends the options; a second one is caught by the branch above and
        // becomes a file name.
        if (std::strcmp(word, "--") == 0) {
            options_done = true;
            continue;
        }
        // The look's options, as the library reads them: checked here on a
        // look of their own, in order, then read together once the words are
        // known, where a knob given twice or a style after them is refused.
        int used = 0;
        posterink_error error;
        if (posterink_look_parse_words(&scratch, argc - i, argv + i, &used, &error) !=
            POSTERINK_OK) {
            parsed.problem = error.message;
            return parsed;
        }
        if (used > 0) {
            look_words.insert(look_words.end(), argv + i, argv + i + used);
            // "--outline" and "2" stay two words, so that a conversion reads them
            // as this command line did.
            line.conversion_options.insert(line.conversion_options.end(), argv + i,
                                           argv + i + used);
            i += used - 1;
            continue;
        }
        std::optional<std::string> value;
        const Option* option = find_option(word, &value);
        if (option == nullptr) {
            parsed.problem = unknown_option(word);
            return parsed;
        }
        const std::string shown = word[1] == '-' ? std::string("--") + option->name
                                                 : std::string("-") + option->letter;
        // Compares rows, not spellings, so "-j 2 --jobs 3" is refused as well.
        if (option->once && std::find(seen.begin(), seen.end(), option) != seen.end()) {
            parsed.problem = "option '" + shown + "' given twice";
            return parsed;
        }
        seen.push_back(option);
        // "--help all": the whole text.
        if (option->take == take_help && value == std::optional<std::string>("all")) {
            line.help_all = true;
            // Cleared because the help row takes no value: "--help=all" would otherwise be refused
            // below, as "--help=x" is.
            value.reset();
        } else if (option->take == take_help && !value && i + 1 < argc &&
                   std::strcmp(argv[i + 1], "all") == 0) {
            line.help_all = true;
            ++i;
        }
        if (!option->has_value && value) {
            parsed.problem = "option '" + shown + "' takes no value";
            return parsed;
        }
        if (option->has_value && !value) {
            if (i + 1 >= argc) {
                parsed.problem = "option '" + shown + "' needs a value";
                return parsed;
            }
            // The next word is taken whatever it looks like, even with a leading dash: "-o -y"
            // names a folder "-y".
            value = std::string(argv[++i]);
        }
        const std::string given = value.value_or("");
        if (Problem problem = option->take(line, given, shown)) {
            parsed.problem = std::move(problem);
            return parsed;
        }
        if (option->for_conversions) {
            // Uses the long name and joins the value with '=', so "-f png" is passed on as the
            // single word "--format=png". Only a value that its take function accepted gets this
            // far.
            line.conversion_options.push_back(std::string("--") + option->name +
                                              (option->has_value ? "=" + given : ""));
        }
        // Returns before the look words are read together, so line.look does not hold them, and a
        // problem that shows only in that reading does not get in the way of the help or version.
        if (line.help || line.version) return parsed;
    }
    int used = 0;
    posterink_error error;
    if (posterink_look_parse_words(&line.look.look, static_cast<int>(look_words.size()),
                                   look_words.data(), &used, &error) != POSTERINK_OK) {
        parsed.problem = error.message;
    }
    return parsed;
}

}  // namespace posterink::cli
