// One name per knob: the library's table, the tool's options in --help and
// --help all, posterink_look_set and posterink_look_parse all say the same,
// and every older or other spelling the table lists still means its knob.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "posterink.h"
#include "support/run_process.h"

namespace posterink {
namespace {

std::string dashed(std::string name) {
    for (char& c : name) {
        if (c == '_') c = '-';
    }
    return name;
}

// The options of the indented terms of a help text ("  --smooth-radius R,
// --smooth R   ..."), each without its value.
std::set<std::string> help_options(const std::string& help, const std::string& from_heading,
                                   const std::string& to_heading) {
    std::set<std::string> options;
    std::istringstream in(help);
    bool inside = from_heading.empty();
    for (std::string line; std::getline(in, line);) {
        if (line == from_heading) inside = true;
        if (line == to_heading) inside = false;
        if (!inside || line.rfind("  -", 0) != 0) continue;
        std::istringstream words(line.substr(0, line.find("   ", 2)));
        for (std::string word; words >> word;) {
            if (word.back() == ',') word.pop_back();
            if (word.rfind("-", 0) == 0) options.insert(word.substr(0, word.find('=')));
        }
    }
    return options;
}

// A value in range other than the library's own.
double other_value(const posterink_knob& k) {
    if (k.kind == POSTERINK_KNOB_BOOLEAN) return 1 - k.default_value;
    return k.maximum;
}

// The words that set the knob to value through option.
std::vector<std::string> words_for(const posterink_knob& k, const std::string& option, double value) {
    if (k.kind == POSTERINK_KNOB_BOOLEAN) {
        return {value != 0 ? option : "--no-" + option.substr(2)};
    }
    if (k.kind == POSTERINK_KNOB_CHOICE) return {option, k.choices[static_cast<int>(value)]};
    std::ostringstream number;
    number << value;
    return {option, number.str()};
}

posterink_look parsed(const std::vector<std::string>& words) {
    posterink_look look;
    posterink_look_default(&look);
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    int used = 0;
    posterink_error error{};
    EXPECT_EQ(posterink_look_parse_words(&look, static_cast<int>(argv.size()), argv.data(), &used,
                                         &error),
              POSTERINK_OK)
        << words[0] << ": " << error.message;
    EXPECT_EQ(used, static_cast<int>(words.size())) << words[0];
    return look;
}

bool same_look(const posterink_look& a, const posterink_look& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(Vocabulary, EveryKnobHasOneNameInTheTableTheHelpAndTheParser) {
    const testing::ProcessResult first = testing::run_process({POSTERINK_CLI, "--help"});
    const testing::ProcessResult all = testing::run_process({POSTERINK_CLI, "--help", "all"});
    ASSERT_EQ(first.exit_code, 0);
    ASSERT_EQ(all.exit_code, 0);
    const std::set<std::string> first_look =
        help_options(first.out, "The look (the knobs people change first):", "Options:");
    const std::set<std::string> every = help_options(all.out, "Options:", "Exit status:");
    ASSERT_GT(first_look.size(), 3u) << first.out;
    ASSERT_GT(every.size(), 20u) << all.out;

    std::set<std::string> primary;
    ASSERT_GT(posterink_knob_count(), 0);
    for (int i = 0; i < posterink_knob_count(); ++i) {
        const posterink_knob& k = *posterink_knob_info(i);
        SCOPED_TRACE(k.name);
        // The option is the name with '-' for '_', listed in --help all.
        const std::string option = "--" + dashed(k.name);
        EXPECT_EQ(k.option, option);
        EXPECT_EQ(every.count(option), 1u);
        if (k.kind == POSTERINK_KNOB_BOOLEAN) {
            EXPECT_EQ(every.count("--no-" + dashed(k.name)), 1u);
        }
        if (k.primary != 0) primary.insert(option);

        // The table's name by posterink_look_set, and its option, mean the same.
        const double value = other_value(k);
        posterink_look by_name;
        posterink_look_default(&by_name);
        ASSERT_EQ(posterink_look_set(&by_name, k.name, value, nullptr), POSTERINK_OK);
        EXPECT_TRUE(same_look(parsed(words_for(k, option, value)), by_name));

        // Each older or other spelling, by name and as an option, is listed
        // in --help all and means the same.
        for (const char* const* alias = k.aliases; alias != nullptr && *alias != nullptr; ++alias) {
            SCOPED_TRACE(*alias);
            posterink_look by_alias;
            posterink_look_default(&by_alias);
            ASSERT_EQ(posterink_look_set(&by_alias, *alias, value, nullptr), POSTERINK_OK);
            EXPECT_TRUE(same_look(by_alias, by_name));
            const std::string alias_option = "--" + dashed(*alias);
            EXPECT_EQ(every.count(alias_option), 1u);
            EXPECT_TRUE(same_look(parsed(words_for(k, alias_option, value)), by_name));
        }
    }
    // The first screen shows the few knobs people change first, by their
    // table names, and --style.
    primary.insert("--style");
    for (const std::string& shown : first_look) {
        if (shown.rfind("--no-", 0) == 0) {
            EXPECT_EQ(primary.count("--" + shown.substr(5)), 1u) << shown;
        } else {
            EXPECT_EQ(primary.count(shown), 1u) << shown;
        }
    }
    for (const std::string& wanted : primary) EXPECT_EQ(first_look.count(wanted), 1u) << wanted;
}

// Where an old spelling collides with a new meaning, the words after it say
// which: "--outline" before a whole number sets the width as the tool's
// first versions did, and "--edge-threshold auto" is --auto-threshold.
TEST(Vocabulary, AnOldSpellingKeepsItsMeaningWhereTheWordsAfterItSaySo) {
    posterink_look width = parsed({"--no-outline", "--outline", "4"});
    EXPECT_EQ(width.outline, 1);
    EXPECT_EQ(width.outline_width, 4);
    posterink_look on = parsed({"--no-outline", "--outline"});
    EXPECT_EQ(on.outline, 1);
    EXPECT_EQ(on.outline_width, 1);
    posterink_look automatic = parsed({"--edge-threshold", "auto"});
    EXPECT_EQ(automatic.auto_threshold, 1);
    posterink_look number = parsed({"--auto-threshold", "--edge-threshold", "60"});
    EXPECT_EQ(number.auto_threshold, 0);
    EXPECT_EQ(number.edge_threshold, 60);
}

}  // namespace
}  // namespace posterink
