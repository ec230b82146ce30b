// The manual page says what `posterink --help all` says: the same options, exit
// statuses and messages, and the same version.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_process.h"
#include "support/test_files.h"

namespace posterink {
namespace {

using Lines = std::vector<std::string>;

// Empty lines inside the text are kept, but a newline at its very end adds no empty last line.
Lines split_lines(const std::string& text) {
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
    // The search goes on after the inserted text, so a replacement that contains from is not
    // replaced again. from must not be empty, since an empty string is found at each position and
    // the loop would not end.
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
        s.replace(at, from.size(), to);
    }
}

// The words of a macro line, quoted arguments kept whole.
Lines macro_arguments(const std::string& rest) {
    Lines args;
    std::size_t i = 0;
    while (i < rest.size()) {
        if (rest[i] == ' ') {
            ++i;
        } else if (rest[i] == '"') {
            // If the closing quote is missing, end is npos: the argument then runs to the end of
            // the line, and i is set to the size to finish the loop.
            const std::size_t end = rest.find('"', i + 1);
            args.push_back(rest.substr(i + 1, end - i - 1));
            i = end == std::string::npos ? rest.size() : end + 1;
        } else {
            // std::min turns npos into the line's length, so the last word needs no space after
            // it.
            const std::size_t end = std::min(rest.find(' ', i), rest.size());
            args.push_back(rest.substr(i, end - i));
            i = end;
        }
    }
    return args;
}

// The text a roff line shows: font macros lose their name, and the alternating
// ones (.BI, .BR, .RB, ...) join their arguments without spaces.
std::string shown_text(const std::string& line) {
    std::string text = line;
    if (!line.empty() && line[0] == '.') {
        const std::size_t space = line.find(' ');
        // The length is space - 1 because the leading dot is left out: in ".BR a b" the space is
        // at 3, which gives the two letters "BR".
        const std::string macro = line.substr(1, space == std::string::npos ? space : space - 1);
        const Lines args =
            macro_arguments(space == std::string::npos ? "" : line.substr(space + 1));
        static const std::set<std::string> kAlternating = {"BI", "BR", "IB", "IR", "RB", "RI"};
        const bool alternating = kAlternating.count(macro) != 0;
        text.clear();
        for (const std::string& arg : args) {
            // ".BR a b" is shown as "ab", while ".B a b" is shown as "a b".
            if (!text.empty() && !alternating) text += ' ';
            text += arg;
        }
    }
    // Escapes are replaced only after the arguments are split. Done earlier, a \(lq would become a
    // plain quote and be taken for the start of a quoted argument.
    replace_all(text, "\\-", "-");
    replace_all(text, "\\(lq", "\"");
    replace_all(text, "\\(rq", "\"");
    return text;
}

// The tags of the page's .TP and .TQ entries, as shown.
std::set<std::string> man_page_tags(const Lines& roff) {
    std::set<std::string> tags;
    // The tag is the line after the macro, so the last line cannot start an entry. Writing the
    // bound as i + 1 also keeps an empty page from wrapping the unsigned size.
    for (std::size_t i = 0; i + 1 < roff.size(); ++i) {
        if (roff[i] == ".TP" || roff[i] == ".TQ") tags.insert(shown_text(roff[i + 1]));
    }
    return tags;
}

// Sets, so the page and the help may list the same entries in a different order.
struct HelpFacts {
    std::set<std::string> options;
    std::set<std::string> statuses;
    std::set<std::string> messages;
};

// Reads the option, status and message lists of --help: indented entries under
// the headings "Options:", "Exit status:" and "Messages on standard error:",
// each a term followed by two or more spaces and its meaning.
HelpFacts help_facts(const std::string& help) {
    HelpFacts facts;
    // Points at the set being filled, or is null outside the three lists, where indented lines are
    // ignored.
    std::set<std::string>* section = nullptr;
    for (const std::string& line : split_lines(help)) {
        if (line == "Options:") {
            section = &facts.options;
        } else if (line == "Exit status:") {
            section = &facts.statuses;
        } else if (line == "Messages on standard error:") {
            section = &facts.messages;
        } else if (line.rfind("  ", 0) != 0) {
            // A line without the two-space indent, a blank one included, ends the list.
            section = nullptr;
        } else if (section != nullptr && line.size() > 2 && line[2] != ' ') {
            // Lines indented further continue a meaning and were skipped by the test above. In "
            // -h, --help  Show" the next double space is at 12, so 10 characters are taken: "-h,
            // --help".
            const std::string term = line.substr(2, line.find("  ", 2) - 2);
            if (section == &facts.options) {
                std::istringstream words(term);
                // Splits at commas and drops the blanks after them, so "-h, --help" gives "-h" and
                // "--help". A value's name stays with its option: "-t, --threads N" gives "-t" and
                // "--threads N".
                for (std::string word; std::getline(words >> std::ws, word, ',');) {
                    section->insert(word);
                }
            } else {
                section->insert(term);
            }
        }
    }
    return facts;
}

// Has to split tags just as help_facts splits its terms, or the two sets would differ for the same
// options.
std::set<std::string> options_of(const std::set<std::string>& tags) {
    std::set<std::string> options;
    for (const std::string& tag : tags) {
        if (tag.rfind("-", 0) != 0) continue;
        std::istringstream words(tag);
        for (std::string word; std::getline(words >> std::ws, word, ',');) options.insert(word);
    }
    return options;
}

std::set<std::string> starting_with(const std::set<std::string>& tags, const std::string& start) {
    std::set<std::string> out;
    for (const std::string& tag : tags) {
        if (tag.rfind(start, 0) == 0) out.insert(tag);
    }
    return out;
}

std::set<std::string> exit_statuses_of(const std::set<std::string>& tags) {
    std::set<std::string> out;
    for (const std::string& tag : tags) {
        const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
        // all_of is true for an empty string, so the empty tag is ruled out first. The cast is
        // needed because isdigit is undefined for negative char values.
        if (!tag.empty() && std::all_of(tag.begin(), tag.end(), digit)) out.insert(tag);
    }
    return out;
}

TEST(ManPage, ListsWhatHelpLists) {
    const testing::ProcessResult help = testing::run_process({POSTERINK_CLI, "--help", "all"});
    ASSERT_EQ(help.exit_code, 0);
    const HelpFacts facts = help_facts(help.out);
    // Two empty sets would compare equal, so a renamed heading in the help must fail here and not
    // pass unnoticed.
    ASSERT_FALSE(facts.options.empty());
    ASSERT_FALSE(facts.statuses.empty());
    ASSERT_FALSE(facts.messages.empty());

    const testing::Bytes page = testing::read_file(POSTERINK_MAN_PAGE);
    ASSERT_FALSE(page.empty()) << POSTERINK_MAN_PAGE;
    const Lines roff = split_lines(std::string(page.begin(), page.end()));
    const std::set<std::string> tags = man_page_tags(roff);

    // Equality works both ways: an entry found only in the page fails like one found only in the
    // help.
    EXPECT_EQ(options_of(tags), facts.options);
    EXPECT_EQ(exit_statuses_of(tags), facts.statuses);
    EXPECT_EQ(starting_with(tags, "Error: "), facts.messages);
}

TEST(ManPage, NamesTheToolsVersion) {
    const testing::ProcessResult version = testing::run_process({POSTERINK_CLI, "--version"});
    ASSERT_EQ(version.exit_code, 0);
    const testing::Bytes page = testing::read_file(POSTERINK_MAN_PAGE);
    const Lines roff = split_lines(std::string(page.begin(), page.end()));
    // roff[0] is read next, so an empty or unreadable page has to stop the test here.
    ASSERT_FALSE(roff.empty());
    ASSERT_EQ(roff[0].rfind(".TH POSTERINK 1 ", 0), 0u) << roff[0];
    // "posterink 1.0.0.1\n" from --version is the page's source field.
    const std::string shown = version.out.substr(0, version.out.find('\n'));
    // Searching with the quotes makes the version fill a whole argument; "posterink 1.0" would not
    // match inside "posterink 1.0.1".
    EXPECT_NE(roff[0].find('"' + shown + '"'), std::string::npos) << roff[0];
}

}  // namespace
}  // namespace posterink
