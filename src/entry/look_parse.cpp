// The look from the tool's options: one reading of "--levels 6 --brush round"
// for the tool and every other front end, driven by the knob table.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "entry/knobs.h"
#include "entry/status.h"
#include "posterink.h"

namespace posterink {
namespace {

// Options that are no knob of the table.
enum class Kind { knob, negated, style, palette };

// What find_option makes of a word: which reader handles it and, for a knob, which table row. The
// row stays -1 for style and palette, so it must not be used as an index for those.
struct Option {
    Kind kind = Kind::knob;
    int row = -1;  // the knob's row for knob and negated
};

// The two fixed slots come first so that a row's slot is simply 2 + row: levels, row 0, uses slot
// 2.
constexpr int kStyleSlot = 0;  // slots of "given twice": the style, the palette, then the rows
constexpr int kPaletteSlot = 1;
constexpr int kMaxRows = 64;

// Also turns away the -1 of a failed lookup. palette_size is past the listed rows, so
// "--palette-size" is not an option; "--palette" with its colours takes its place.
bool is_listed(int row) { return row >= 0 && row < posterink_knob_count(); }

// The look option called name (length bytes, as written after "--").
bool find_option(const char* name, std::size_t length, Option* option) {
    // The lengths are compared because name may run on past length, as in "style=..." where only
    // the first five bytes are the option's name.
    const auto is = [&](const char* word) {
        return std::strlen(word) == length && std::strncmp(word, name, length) == 0;
    };
    if (is("style")) {
        option->kind = Kind::style;
        return true;
    }
    if (is("palette")) {
        option->kind = Kind::palette;
        return true;
    }
    // With dashed true, "smooth-radius" and "smooth_radius" find the same row, and aliases work as
    // options too.
    const int row = knob_row_of(name, length, true);
    if (is_listed(row)) {
        option->kind = Kind::knob;
        option->row = row;
        return true;
    }
    // Tried after the table, so a knob whose own name began with "no_" would be found as itself.
    // Only booleans can be negated: "no-blur-edges" finds blur_edges, while "no-levels" is refused
    // as unknown.
    if (length > 3 && std::strncmp(name, "no-", 3) == 0) {
        const int negated = knob_row_of(name + 3, length - 3, true);
        if (is_listed(negated) && knob_row(negated).kind == POSTERINK_KNOB_BOOLEAN) {
            option->kind = Kind::negated;
            option->row = negated;
            return true;
        }
    }
    return false;
}

// Digits only, from low to high; saturating keeps any number of digits from
// overflowing.
bool whole_number(const char* text, double low, double high, std::int32_t* value) {
    if (*text == '\0') return false;
    // One past the limit stands for "too large". With high = 256 it is 257, and "99999" runs 9,
    // 99, 257, 257, 257, so v never grows enough to overflow and the final test refuses it.
    const std::int64_t too_large = static_cast<std::int64_t>(high) + 1;
    std::int64_t v = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return false;
        v = std::min<std::int64_t>(v * 10 + (*c - '0'), too_large);
    }
    // Leading zeros are harmless: "007" reads as 7. The value is written only on success, and a
    // sign or a space has already been refused in the loop.
    if (v < low || v == too_large) return false;
    *value = static_cast<std::int32_t>(v);
    return true;
}

// A plain decimal ("3", "2.5", ".5"), above 0 and at most most: no signs,
// exponents, spaces, "inf" or "nan".
bool positive_decimal(const char* text, double most, double* value) {
    // The shape is checked by hand first, because strtod alone would also take signs, exponents,
    // hexadecimal, "inf" and "nan".
    std::size_t digits = 0;
    std::size_t points = 0;
    std::size_t length = 0;
    for (const char* c = text; *c != '\0'; ++c, ++length) {
        if (*c >= '0' && *c <= '9') {
            ++digits;
        } else if (*c == '.') {
            ++points;
        } else {
            return false;
        }
    }
    // At least one digit is needed, so "." is refused while "3." and ".5" pass. A text longer than
    // 32 characters is refused whatever its value.
    if (digits == 0 || points > 1 || length > 32) return false;
    const double v = std::strtod(text, nullptr);
    // Written as !(v > 0.0) because zero in any spelling, such as "0.00", must be refused: the
    // real knobs exclude 0.
    if (!(v > 0.0) || v > most) return false;
    *value = v;
    return true;
}

// Only the letters A to Z change, whatever the locale; other bytes pass through as they are.
int lower(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// Edits (insertions, deletions, substitutions, two letters swapped; a
// letter's case free) from a to b.
std::size_t distance(const std::string& a, const std::string& b) {
    // Three rows of the usual edit table are enough: current for i letters of a, previous for i -
    // 1 and before for i - 2. Memory thus grows with b only.
    std::vector<std::size_t> previous(b.size() + 1, 0);
    std::vector<std::size_t> current(b.size() + 1, 0);
    std::vector<std::size_t> before(b.size() + 1);
    // Row 0: reaching the first j letters of b from nothing takes j insertions.
    for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t same = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
            // The cheapest of deleting a letter of a, inserting one of b, or pairing the two
            // letters, which is free when they match.
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + same});
            // Two letters swapped are one slip.
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1])) {
                // Reaches back two rows and two columns and adds one edit, so "levles" is at
                // distance 1 from "levels", where plain substitutions would make it 2. The i > 1
                // test matters, as before holds no finished row until then.
                current[j] = std::min(current[j], before[j - 2] + 1);
            }
        }
        // Rotates the rows without copying: previous moves to before, current to previous, and the
        // oldest row is left in current to be overwritten.
        before.swap(previous);
        previous.swap(current);
    }
    // After the last swap the finished row is in previous, not in current. When a is empty this is
    // still row 0, giving b's length.
    return previous[b.size()];
}

// " (did you mean X?)" for the closest of names to word, when it is close
// enough to be a slip: two edits, or one in a word of up to four letters.
template <typename Names>
std::string did_you_mean(const std::string& word, const Names& names) {
    std::string best;
    // An exclusive limit: 2 lets through one edit, 3 lets through two. For options the word
    // includes its leading "--", so "--abc" has five characters and is allowed two edits.
    std::size_t best_distance = word.size() <= 4 ? 2 : 3;
    for (const std::string& name : names) {
        const std::size_t d = distance(word, name);
        // Strictly less, so among equally close names the first in the list is kept.
        if (d < best_distance) {
            best = name;
            best_distance = d;
        }
    }
    return best.empty() ? "" : " (did you mean " + best + "?)";
}

// Turns a table name into its option spelling, such as "blur_edges" into "blur-edges".
std::string dashed(const char* name) {
    std::string option = name;
    std::replace(option.begin(), option.end(), '_', '-');
    return option;
}

// Every look option's spelling, "--levels" and "--no-outline" alike.
std::vector<std::string> option_names() {
    std::vector<std::string> names;
    names.push_back("--style");
    names.push_back("--palette");
    // Only listed knobs are offered, so a suggestion is a word find_option accepts. Aliases are
    // included, which lets a slip in an older spelling be matched to that spelling.
    for (int r = 0; r < posterink_knob_count(); ++r) {
        const posterink_knob& k = knob_row(r);
        names.push_back("--" + dashed(k.name));
        if (k.kind == POSTERINK_KNOB_BOOLEAN) names.push_back("--no-" + dashed(k.name));
        for (const char* const* alias = k.aliases; *alias != nullptr; ++alias) {
            names.push_back("--" + dashed(*alias));
        }
    }
    return names;
}

std::string style_names() {
    std::string names;
    const int count = posterink_style_count();
    for (int i = 0; i < count; ++i) {
        // Joins with commas and a final "or", as in "a, b or c"; a single name stands alone,
        // because the i == 0 case is tested first.
        names += (i == 0 ? "" : i + 1 == count ? " or " : ", ") +
                 std::string(posterink_style_name(i));
    }
    return names;
}

std::string numbers(double low, double high) {
    return std::string("from ") + number_text(low).text + " to " + number_text(high).text;
}

// Reads options one at a time into its own copy of the look, remembering what was given so that
// repeats and a late style can be refused. The caller's look is never written here: parse_words
// copies the result back only when the whole run has succeeded, so a refusal halfway changes
// nothing.
class Reader {
public:
    // look has passed check_look_size: only its struct_size bytes are read.
    Reader(const posterink_look* look, posterink_error* error) : error_(error) {
        // Gives the tail past the caller's structure defined contents before the copy covers the
        // front.
        posterink_look_default(&look_);
        // The copy also brings in the caller's struct_size, and that is what makes
        // posterink_look_set refuse a knob the caller's structure has no room for, even though
        // look_ itself is full size.
        std::memcpy(&look_, look, look->struct_size);
    }

    const posterink_look& look() const { return look_; }

    // Reads the option at words[*at], and its value; *at moves past them.
    // False with the message on a refusal.
    bool read(int count, const char* const* words, int* at, const Option& option) {
        const char* word = words[*at];
        const char* name = word + 2;
        const char* equals = std::strchr(name, '=');
        // The option as written, up to any '=', for the messages: "--smooth=3" is shown as
        // "--smooth".
        shown_ = "--" + std::string(name, equals ? static_cast<std::size_t>(equals - name)
                                                 : std::strlen(name));
        ++*at;
        // The slot belongs to the row and not to the spelling, so "--smooth 2 --smooth-radius 3"
        // is refused as given twice.
        const int slot = option.kind == Kind::style     ? kStyleSlot
                         : option.kind == Kind::palette ? kPaletteSlot
                                                        : 2 + option.row;
        const bool flag = option.kind == Kind::negated ||
                          (option.kind == Kind::knob &&
                           knob_row(option.row).kind == POSTERINK_KNOB_BOOLEAN);
        // On and off switches may be repeated and the last one wins: "--outline --no-outline" ends
        // with no outlines. Options that carry a value may not.
        if (!flag) {
            if (given_[slot]) return refuse("option '" + shown_ + "' given twice");
            given_[slot] = true;
        }
        if (option.kind == Kind::style) {
            // A style replaces knobs already in the look, so it is taken only while no other
            // option has been read. A style does not end that state itself; a second one is caught
            // by its slot above.
            if (!first_) {
                return refuse("option '" + shown_ + "' must come before '" + first_option_ +
                              "', which it would undo");
            }
        } else if (first_) {
            first_ = false;
            first_option_ = shown_;
        }
        // Flags leave before the value is looked for, or "--blur-edges" would swallow the word
        // after it.
        if (flag) return read_flag(option, equals, count, words, at);
        const char* value = nullptr;
        if (equals != nullptr) {
            value = equals + 1;
        } else if (*at < count) {
            // The next word is taken as the value whatever it looks like. In "--levels --brush"
            // the value is "--brush", which whole_number then refuses.
            value = words[(*at)++];
        } else {
            return refuse("option '" + shown_ + "' needs a value");
        }
        switch (option.kind) {
            case Kind::style: return read_style(value);
            case Kind::palette: return read_palette(value);
            default: return read_value(option.row, value);
        }
    }

private:
    // Returns false so that a reader can report and leave in one statement. The message goes
    // through "%s" because it contains the user's own words, where a percent sign would otherwise
    // be read as a format.
    bool refuse(const std::string& message) {
        fail(error_, POSTERINK_INVALID_ARGUMENT, "%s", message.c_str());
        return false;
    }

    bool wants(const std::string& what, const char* value) {
        return refuse("'" + shown_ + "' wants " + what + ", not '" + value + "'");
    }

    // Fails, with the library's message, only for a knob past the caller's
    // structure.
    bool set(const char* name, double value) {
        return posterink_look_set(&look_, name, value, error_) == POSTERINK_OK;
    }

    bool read_flag(const Option& option, const char* equals, int count, const char* const* words,
                   int* at) {
        const posterink_knob& k = knob_row(option.row);
        // The tool's first "--outline W" set the width: a whole number after
        // it keeps doing so.
        if (option.kind == Kind::knob && std::strcmp(k.name, "outline") == 0) {
            const char* width = equals ? equals + 1 : nullptr;
            // Only a word that starts with a digit is taken as the width, so in "--outline
            // picture.png" the file name is left for the caller. A word like "3x" is taken and
            // then refused.
            if (width == nullptr && *at < count && words[*at][0] >= '0' && words[*at][0] <= '9') {
                width = words[(*at)++];
            }
            if (width != nullptr) {
                const int row = knob_row_of("outline_width", 13, false);
                std::int32_t v = 0;
                if (!whole_number(width, knob_row(row).minimum, knob_row(row).maximum, &v)) {
                    return wants("a whole number " +
                                     numbers(knob_row(row).minimum, knob_row(row).maximum),
                                 width);
                }
                // The width is set here without marking the slot of --outline-width, so "--outline
                // 2 --outline-width 3" is accepted and ends with 3.
                if (!set("outline_width", v)) return false;
            }
            // A width of 0 still turns the outlines on; only "--no-outline" turns them off.
            return set("outline", 1);
        }
        if (equals != nullptr) return refuse("option '" + shown_ + "' takes no value");
        return set(k.name, option.kind == Kind::negated ? 0 : 1);
    }

    bool read_style(const char* value) {
        // Applied to a copy, so a style that is refused leaves look_ as it was. The null error
        // keeps the callee's message out, since a fuller one with the known names and a suggestion
        // is written below.
        posterink_look styled = look_;
        if (posterink_look_from_style(&styled, value, nullptr) != POSTERINK_OK) {
            std::vector<std::string> names;
            for (int i = 0; i < posterink_style_count(); ++i) names.push_back(posterink_style_name(i));
            return refuse("'" + shown_ + "' wants " + style_names() + ", not '" + value + "'" +
                          did_you_mean(value, names));
        }
        look_ = styled;
        return true;
    }

    bool read_palette(const char* value) {
        // The limit comes from the table, where it is 64 and must not exceed the 64 entries of the
        // array below.
        const std::int32_t most = static_cast<std::int32_t>(
            knob_row(knob_row_of("palette_size", 12, false)).maximum);
        // Collected here first, so a mistake in a later colour leaves look_ without half a
        // palette.
        std::uint32_t colours[64];
        std::int32_t count = 0;
        const std::string refused = "1 to " + std::to_string(most) +
                                    " colours as RRGGBB separated by commas";
        const char* at = value;
        while (true) {
            // One '#' before each colour is optional: "ff8000,#00FF00" gives 0xFF8000 and
            // 0x00FF00.
            if (*at == '#') ++at;
            std::uint32_t c = 0;
            int digits = 0;
            for (; digits < 6; ++digits, ++at) {
                const char h = *at;
                const int digit = h >= '0' && h <= '9'   ? h - '0'
                                  : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                  : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                         : -1;
                if (digit < 0) break;
                // Six digits at four bits each fill 24 bits, so c cannot overflow.
                c = c * 16 + static_cast<std::uint32_t>(digit);
            }
            // Six digits must be followed by a comma or the end, which refuses both "fff" and
            // "ff80001". Testing count == most before the store keeps the array within bounds.
            // After a trailing comma the next round finds no digits and is refused here too.
            if (digits != 6 || count == most || (*at != ',' && *at != '\0')) {
                return wants(refused, value);
            }
            colours[count++] = c;
            if (*at == '\0') break;
            ++at;
        }
        // The palette has no row in the knob table, so posterink_look_set cannot guard it and its
        // room in the caller's structure is tested here, up to the last entry.
        if (look_.struct_size < offsetof(posterink_look, palette) + sizeof look_.palette) {
            return refuse("the look's structure (struct_size " +
                          std::to_string(look_.struct_size) + ") is too short for a palette");
        }
        for (std::int32_t k = 0; k < count; ++k) look_.palette[k] = colours[k];
        // The two ways of reducing colours exclude each other, so giving a palette turns colours
        // off.
        return set("palette_size", count) && set("colours", 0);
    }

    bool read_value(int row, const char* value) {
        const posterink_knob& k = knob_row(row);
        const std::string name = k.name;
        if (k.kind == POSTERINK_KNOB_CHOICE) {
            std::string choices;
            // Returns at the first exact match, case included; only when none matches is the list
            // complete, giving for example "'--brush' wants square or round, not 'oval'".
            for (int c = 0; c <= static_cast<int>(k.maximum); ++c) {
                if (std::strcmp(value, k.choices[c]) == 0) return set(k.name, c);
                choices += (c == 0 ? "" : c == static_cast<int>(k.maximum) ? " or " : ", ") +
                           std::string(k.choices[c]);
            }
            return wants(choices, value);
        }
        if (k.kind == POSTERINK_KNOB_REAL) {
            double v = 0;
            if (!positive_decimal(value, k.maximum, &v)) {
                return wants("a number above 0 and at most " +
                                 std::string(number_text(k.maximum).text),
                             value);
            }
            return set(k.name, v);
        }
        // "--edge-threshold auto": the tool's first spelling of auto_threshold.
        const bool threshold = name == "edge_threshold";
        // Leaves the edge_threshold number as it was and only switches the automatic choice on.
        if (threshold && std::strcmp(value, "auto") == 0) return set("auto_threshold", 1);
        std::int32_t v = 0;
        if (!whole_number(value, k.minimum, k.maximum, &v)) {
            if (threshold) return wants("'auto' or a whole number " + numbers(k.minimum, k.maximum), value);
            if (name == "colours") {
                return wants("0 or a number of colours from 1 to " +
                                 std::string(number_text(k.maximum).text),
                             value);
            }
            return wants("a whole number " + numbers(k.minimum, k.maximum), value);
        }
        return set(k.name, v) && (!threshold || set("auto_threshold", 0)) &&
               (name != "colours" || set("palette_size", 0));
    }

    posterink_look look_;
    posterink_error* error_;
    std::string shown_;
    bool given_[2 + kMaxRows] = {};
    bool first_ = true;
    std::string first_option_;
};

static_assert(kMaxRows >= 20, "room for every row of the knob table");

// The look option a word names, if it is one.
bool option_of(const char* word, Option* option) {
    // The tests run left to right, so a short word is never read past its null. A bare "--" names
    // no option, which lets a caller use it as its own separator.
    if (word == nullptr || word[0] != '-' || word[1] != '-' || word[2] == '\0') return false;
    const char* name = word + 2;
    const char* equals = std::strchr(name, '=');
    return find_option(name, equals ? static_cast<std::size_t>(equals - name) : std::strlen(name),
                       option);
}

// Shared by both entry points. With all false, reading stops at the first word that is no look
// option and used tells how many were read; with all true, such a word is an error. On any failure
// used stays 0 and the look is unchanged.
posterink_status parse_words(posterink_look* look, int count, const char* const* words,
                             int* used, bool all, posterink_error* error) {
    if (used != nullptr) *used = 0;
    const posterink_status size = check_look_size(look, error);
    if (size != POSTERINK_OK) return size;
    if (count < 0 || (count > 0 && words == nullptr)) {
        return fail(error, POSTERINK_INVALID_ARGUMENT, "words is NULL or count below 0");
    }
    // The table's length is known only to knobs.cpp, so it is compared here at run time, before a
    // row can index past the reader's given_ array.
    if (knob_rows() > kMaxRows) return fail(error, POSTERINK_INVALID_ARGUMENT, "too many knobs");
    Reader reader(look, error);
    int at = 0;
    while (at < count) {
        Option option;
        // Stops without an error: in "--levels 6 in.png" at is then 2, and whoever called decides
        // about the third word.
        if (!option_of(words[at], &option)) break;
        if (!reader.read(count, words, &at, option)) return POSTERINK_INVALID_ARGUMENT;
    }
    if (all && at < count) {
        const std::string word = words[at] == nullptr ? "(null)" : words[at];
        if (word.rfind("--", 0) == 0 && word.size() > 2) {
            // The value is cut off before the comparison, or the text after '=' would count as
            // edits: "--levls=6" is compared as "--levls" and finds "--levels" one edit away.
            const std::string name = word.substr(0, word.find('='));
            return fail(error, POSTERINK_INVALID_ARGUMENT, "unknown option '%s'%s", name.c_str(),
                        did_you_mean(name, option_names()).c_str());
        }
        return fail(error, POSTERINK_INVALID_ARGUMENT, "'%s' is not a look option",
                    word.c_str());
    }
    // Every knob was set through posterink_look_set: the look is a valid one.
    std::memcpy(look, &reader.look(), look->struct_size);
    if (used != nullptr) *used = at;
    return succeed(error);
}

}  // namespace
}  // namespace posterink

extern "C" posterink_status posterink_look_parse_words(posterink_look* look, int count,
                                                       const char* const* words, int* used,
                                                       posterink_error* error) {
    // The strings and vectors used while parsing can throw, and an exception must not cross into a
    // C caller, so it becomes a status here.
    try {
        return posterink::parse_words(look, count, words, used, false, error);
    } catch (...) {
        if (used != nullptr) *used = 0;
        return posterink::fail(error, POSTERINK_OUT_OF_MEMORY, "OOM reading the look's options");
    }
}

extern "C" posterink_status posterink_look_parse(posterink_look* look, const char* options,
                                                 posterink_error* error) {
    if (options == nullptr) {
        return posterink::fail(error, POSTERINK_INVALID_ARGUMENT, "options is NULL");
    }
    try {
        // The words, each ended by a null in a copy of the text.
        std::string text = options;
        std::vector<const char*> words;
        // Splits on white space alone; quotes have no special meaning. The offsets are found while
        // the separators are still in place, so cutting the text has to wait for the loop below.
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t start = text.find_first_not_of(" \t\r\n", at);
            if (start == std::string::npos) break;
            std::size_t end = text.find_first_of(" \t\r\n", start);
            if (end == std::string::npos) end = text.size();
            words.push_back(text.c_str() + start);
            // Skips the separator just found. At the end of the text this is size + 1, which still
            // ends the loop.
            at = end + 1;
        }
        for (std::size_t k = 0; k < text.size(); ++k) {
            // Ends each word in place. The pointers already collected stay valid because the
            // string's length does not change, and text must outlive the parse_words call that
            // reads through them.
            if (text[k] == ' ' || text[k] == '\t' || text[k] == '\r' || text[k] == '\n') text[k] = '\0';
        }
        // Keeps the count well within int for the cast below.
        if (words.size() > 1000000) {
            return posterink::fail(error, POSTERINK_INVALID_ARGUMENT, "too many options");
        }
        return posterink::parse_words(look, static_cast<int>(words.size()), words.data(), nullptr,
                                      true, error);
    } catch (...) {
        return posterink::fail(error, POSTERINK_OUT_OF_MEMORY, "OOM reading the look's options");
    }
}
