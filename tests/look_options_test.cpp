// The look's options as the library reads them (posterink_look_parse and
// _parse_words, which the tool hands its command line to), and the tool's
// own: threads and a look that grows with the picture.
#include "look_options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "posterink.h"

namespace posterink::cli {
namespace {

using Words = std::vector<std::string>;

// The words read onto look; the problem, or nullopt.
LookProblem apply_words(const Words& words, posterink_look& look) {
    // The pointers refer into the strings of words, so words has to outlive argv and stay
    // unchanged during the call.
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    // A count of -1 matches neither check below, so a parser that leaves used unset fails on
    // success and on refusal alike.
    int used = -1;
    posterink_error error;
    if (posterink_look_parse_words(&look, static_cast<int>(argv.size()), argv.data(), &used,
                                   &error) != POSTERINK_OK) {
        // A refusal reports 0 words used, not the position of the word at fault.
        EXPECT_EQ(used, 0);
        return std::string(error.message);
    }
    // The parser also returns POSTERINK_OK when it stops early at a word that is no look option,
    // so only the count shows that the whole list was read. words[0] is evaluated only when the
    // check fails, which is why an empty list may be passed here.
    EXPECT_EQ(used, static_cast<int>(argv.size())) << words[0];
    return std::nullopt;
}

// One option: a flag's value is empty; -t and --threads are the tool's.
LookProblem apply(const std::string& name, const std::string& value, LookChoice& c) {
    // These two options store into the LookChoice itself, not into its look, so they bypass the
    // library's parser. The name goes along so that a message can quote the spelling that was
    // given.
    if (name == "-t" || name == "--threads") return set_threads(c, value, name);
    if (name == "--scale-with-size") return set_scale_with_size(c, value, name);
    static const char* const kFlags[] = {"--no-outline", "--blur-edges", "--thin-edges",
                                         "--smooth-outlines", "--full-range"};
    // A flag goes in as a single word. With its empty value added as a second word, apply_words
    // would expect two words to be used.
    for (const char* flag : kFlags) {
        if (name == flag) return apply_words({name}, c.look);
    }
    // The value is passed even when it is empty, so "--levels" with "" tests an empty value and
    // not a missing one.
    return apply_words({name, value}, c.look);
}

// The starting point and the yardstick of these tests: a look that no option has touched.
posterink_look library_look() {
    posterink_look look;
    posterink_look_default(&look);
    return look;
}

// Compares raw bytes, so a field added to the struct is covered without a change here. Palette
// entries beyond palette_size and any padding count too, so two looks match only if they were
// built up from the same starting bytes.
bool same_look(const posterink_look& a, const posterink_look& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Several values sit on the edge of their range: 256 levels, width 50 and darkening 255 pass here,
// while 257, 51 and 256 are refused in the next test. All options go to one LookChoice, so an
// option that disturbed an earlier knob would show in the checks after the loop.
TEST(LookOptions, ValuesInRangeSetTheirKnob) {
    LookChoice c;
    const std::vector<std::pair<std::string, std::string>> given = {
        {"--levels", "256"},      {"--smooth", "0"},       {"--sigma-space", "2.5"},
        {"--sigma-color", ".5"},  {"--edge-threshold", "0"}, {"--outline", "50"},
        {"--darken", "255"},      {"--threads", "3"},
    };
    for (const auto& [name, value] : given) {
        EXPECT_EQ(apply(name, value, c), std::nullopt) << name << " " << value;
    }
    EXPECT_EQ(c.look.levels, 256);
    EXPECT_EQ(c.look.smooth_radius, 0);
    EXPECT_EQ(c.look.sigma_space, 2.5);
    EXPECT_EQ(c.look.sigma_color, 0.5);
    EXPECT_EQ(c.look.edge_threshold, 0);
    EXPECT_EQ(c.look.outline_width, 50);
    EXPECT_EQ(c.look.darken, 255);
    EXPECT_EQ(c.threads, 3);
    // 0 threads: one per core, as in the library's options.
    EXPECT_EQ(apply("-t", "0", c), std::nullopt);
    // The value was 3 before this call, so the 0 must have been written by it.
    EXPECT_EQ(c.threads, 0);
}

// Some rows lie outside the range, others hold a usable number in a form that is not accepted,
// such as "+8", "0x10" or " 3". Words and colours are matched strictly as well: "Photo" fails for
// its capital letter, and a palette may have no empty entry.
TEST(LookOptions, OutOfRangeOrMalformedValuesAreRefusedAndChangeNothing) {
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"--levels", "1"},          {"--levels", "257"},       {"--levels", "8x"},
        {"--levels", ""},           {"--levels", "-3"},        {"--levels", "+8"},
        {"--levels", "99999999999"}, {"--smooth", "16"},        {"--smooth", "2.0"},
        {"--sigma-space", "0"},     {"--sigma-space", "-1"},   {"--sigma-space", "nan"},
        {"--sigma-space", "inf"},   {"--sigma-space", "1e2"},  {"--sigma-space", "1.2.3"},
        {"--sigma-color", "."},     {"--sigma-color", "1000.5"}, {"--sigma-color", " 3"},
        {"--edge-threshold", "1443"}, {"--outline", "51"},     {"--darken", "256"},
        {"--threads", "x"},         {"-t", "1025"},            {"--darken", "0x10"},
        {"--style", "Photo"},       {"--style", ""},           {"--edges-from", "blurred"},
        {"--edge-share", "0"},      {"--edge-share", "51"},    {"--edge-threshold", "Auto"},
        {"--brush", "disc"},        {"--colours", "-1"},       {"--colours", "65"},
        {"--palette", ""},          {"--palette", "#12345"},   {"--palette", "12345g"},
        {"--palette", "ffffff,"},   {"--palette", "ffffff,,000000"},
        {"--sigma-colour", "0"},    {"--smooth-radius", "16"}, {"--outline-width", "51"},
        {"--edge-source", "blurred"}, {"--colors", "65"},
    };
    // Each pair gets a fresh LookChoice, so a change made by one refused value cannot be hidden or
    // caused by another.
    for (const auto& [name, value] : refused) {
        LookChoice c;
        const std::optional<std::string> problem = apply(name, value, c);
        // This has to be an ASSERT, because the next lines dereference the optional.
        ASSERT_TRUE(problem) << name << " '" << value << "'";
        // The message quotes name and value exactly as given, other spellings included:
        // "--sigma-colour" with "0" must contain "'--sigma-colour' wants" and "not '0'".
        EXPECT_NE(problem->find("'" + name + "' wants"), std::string::npos) << *problem;
        EXPECT_NE(problem->find("not '" + value + "'"), std::string::npos) << *problem;
        EXPECT_FALSE(c.threads);
        // The whole look is compared, not just the knob named. For "ffffff,,000000" this means
        // that the valid first colour must not be left behind in the palette.
        EXPECT_TRUE(same_look(c.look, library_look())) << name << " " << value;
    }
}

// Builds each look twice, once from the style's name and once from single options, and compares
// the bytes. A style that sets a knob missing from its list here therefore fails, and a change to
// a style has to be made in this table too.
TEST(LookOptions, AStyleIsItsKnobsSpelledOutAndLaterOptionsOverrideIt) {
    struct Case {
        const char* style;
        std::vector<std::pair<std::string, std::string>> spelled;
    };
    // The comic and painted rows start from photo and list only what differs, so a change to photo
    // alters what they expect as well. In the photo row "--outline 0" sets the width to 0 but
    // leaves outlines switched on.
    const Case cases[] = {
        {"classic", {}},
        {"photo", {{"--sigma-color", "40"}, {"--colours", "16"}, {"--edges-from", "smoothed"},
                   {"--blur-edges", ""}, {"--thin-edges", ""}, {"--edge-threshold", "auto"},
                   {"--edge-share", "4"}, {"--brush", "round"}, {"--smooth-outlines", ""},
                   {"--outline", "0"}, {"--darken", "120"}}},
        {"comic", {{"--style", "photo"}, {"--sigma-color", "50"}, {"--colours", "12"},
                   {"--edge-share", "6"}, {"--outline", "1"}, {"--darken", "255"}}},
        {"painted", {{"--style", "photo"}, {"--sigma-space", "5"}, {"--sigma-color", "45"},
                     {"--colours", "24"}, {"--edge-share", "4"}, {"--darken", "70"}}},
    };
    for (const Case& k : cases) {
        LookChoice styled;
        ASSERT_EQ(apply("--style", k.style, styled), std::nullopt) << k.style;
        LookChoice spelled;
        for (const auto& [name, value] : k.spelled) {
            ASSERT_EQ(apply(name, value, spelled), std::nullopt) << name << " " << value;
        }
        EXPECT_TRUE(same_look(styled.look, spelled.look)) << k.style;
        // Options after the style change their knob and nothing else.
        ASSERT_EQ(apply("--levels", "3", styled), std::nullopt);
        ASSERT_EQ(apply("--edge-threshold", "250", styled), std::nullopt);
        // The expected values are written straight into the fields, so the parser is checked
        // against the struct and not against itself.
        spelled.look.levels = 3;
        spelled.look.edge_threshold = 250;
        // A number for the threshold also ends the automatic choice. After photo, which sets
        // "auto", the looks would differ without this line.
        spelled.look.auto_threshold = 0;
        EXPECT_TRUE(same_look(styled.look, spelled.look)) << k.style << " overridden";
    }
}

// Whichever of the two options comes last wins and clears the other's count. The first palette
// also shows that "#" is optional, that letters may be of either case, and that red lies in the
// highest of the three bytes.
TEST(LookOptions, PaletteAndColoursReplaceEachOther) {
    LookChoice c;
    ASSERT_EQ(apply("--palette", "#FF8000,102030,abcdef", c), std::nullopt);
    EXPECT_EQ(c.look.palette_size, 3);
    EXPECT_EQ(c.look.palette[0], 0xFF8000u);
    EXPECT_EQ(c.look.palette[1], 0x102030u);
    EXPECT_EQ(c.look.palette[2], 0xABCDEFu);
    ASSERT_EQ(apply("--colours", "12", c), std::nullopt);
    EXPECT_EQ(c.look.palette_colours, 12);
    EXPECT_EQ(c.look.palette_size, 0);
    ASSERT_EQ(apply("--palette", "000000", c), std::nullopt);
    EXPECT_EQ(c.look.palette_colours, 0);
    EXPECT_EQ(c.look.palette_size, 1);
    // One colour plus the 64 added by the loop makes 65, which is refused. The palette of one
    // colour set before must survive.
    std::string many = "000000";
    for (int k = 1; k < 65; ++k) many += ",000000";
    EXPECT_TRUE(apply("--palette", many, c));
    EXPECT_EQ(c.look.palette_size, 1);
}

// Above 1,000,000 pixels the lengths grow by the square root of the pixel count in millions.
// 4000x3000 is 12 million, a factor of about 3.46: radius 3 becomes 10.39 and rounds to 10, width
// 1 becomes 3. At 8000x6000 the factor is about 6.93, so the width rounds up to 7 and the radius
// would be 21 but stops at 15. The spread has no such cap in these cases.
TEST(LookOptions, ScalingGrowsRadiusSpreadAndOutlineAboveOneMegapixelOnly) {
    LookChoice c;
    EXPECT_EQ(apply("--scale-with-size", "", c), std::nullopt);
    struct Case {
        std::int32_t width, height;
        std::int32_t radius, outline;
        double sigma_space;
    };
    const Case cases[] = {
        {640, 480, 3, 1, 3.0},         // below the reference: the look as it is
        {1000, 1000, 3, 1, 3.0},
        {4000, 3000, 10, 3, 3.0 * std::sqrt(12.0)},
        {8000, 6000, 15, 7, 3.0 * std::sqrt(48.0)},  // radius capped
    };
    // For 640x480 the same formula would give about 0.55 and shrink the look; the expected values
    // show that it is left alone.
    for (const Case& k : cases) {
        const posterink_look look = look_for_size(c, k.width, k.height);
        EXPECT_EQ(look.smooth_radius, k.radius) << k.width << "x" << k.height;
        EXPECT_EQ(look.outline_width, k.outline) << k.width << "x" << k.height;
        EXPECT_DOUBLE_EQ(look.sigma_space, k.sigma_space) << k.width << "x" << k.height;
        // Colour distance and edge threshold are not lengths in the picture, so they keep their
        // defaults at each size tried.
        EXPECT_EQ(look.sigma_color, 30.0);
        EXPECT_EQ(look.edge_threshold, 100);
    }
    // Without the option the size is ignored: the radius stays 3 where the scaled look had 15.
    LookChoice plain;
    EXPECT_EQ(look_for_size(plain, 8000, 6000).smooth_radius, 3);
}

// Each call reverses the state left by the one before, so an option that did nothing would fail
// its check. Giving a width is enough to switch outlines back on.
TEST(LookOptions, NoOutlineAndOutlineTakeEffectInTheOrderGiven) {
    LookChoice c;
    EXPECT_EQ(apply("--no-outline", "", c), std::nullopt);
    EXPECT_FALSE(c.look.outline);
    EXPECT_EQ(apply("--outline", "2", c), std::nullopt);
    EXPECT_TRUE(c.look.outline);
    EXPECT_EQ(apply("--no-outline", "", c), std::nullopt);
    EXPECT_FALSE(c.look.outline);
}

// Each spelling of the tool's first versions, and the other spelling of
// "colour", means what the table's own option does.
TEST(LookOptions, OldAndOtherSpellingsMeanTheTablesOptions) {
    // Both sides of a row are applied to default looks and must end in the same bytes. An empty
    // right side means that the words on the left cancel out and leave the defaults.
    const std::vector<std::pair<Words, Words>> same = {
        {{"--smooth", "5"}, {"--smooth-radius", "5"}},
        {{"--sigma-color", "12.5"}, {"--sigma-colour", "12.5"}},
        {{"--edges-from", "smoothed"}, {"--edge-source", "smoothed"}},
        {{"--edge-threshold", "auto"}, {"--auto-threshold"}},
        {{"--edge-threshold=auto"}, {"--auto-threshold"}},
        {{"--colors", "8"}, {"--colours", "8"}},
        {{"--palette-colours", "8"}, {"--colours", "8"}},
        {{"--palette-colors=8"}, {"--colours=8"}},
        // "--outline W" keeps setting the width, and switches outlines on.
        {{"--no-outline", "--outline", "3"}, {"--outline-width", "3"}},
        {{"--no-outline", "--outline=0"}, {"--outline-width", "0"}},
        {{"--no-outline", "--outline"}, {}},
        {{"--style", "flat", "--outline"}, {"--style", "flat", "--outline"}},
        {{"--thin-edges", "--no-thin-edges"}, {}},
    };
    for (const auto& [old_words, new_words] : same) {
        posterink_look a = library_look();
        posterink_look b = library_look();
        ASSERT_EQ(apply_words(old_words, a), std::nullopt) << old_words[0];
        ASSERT_EQ(apply_words(new_words, b), std::nullopt) << old_words[0];
        EXPECT_TRUE(same_look(a, b)) << old_words[0];
    }
    // "--outline" before a word that is not a whole number only switches.
    posterink_look look = library_look();
    // Outlines are on by default, so they are switched off first; otherwise the 1 expected below
    // would prove nothing.
    look.outline = 0;
    const char* const words[] = {"--outline", "photo.jpg", "poster.png"};
    int used = 0;
    ASSERT_EQ(posterink_look_parse_words(&look, 3, words, &used, nullptr), POSTERINK_OK);
    // Only "--outline" is taken. "photo.jpg" stays with the caller as a file name, and the width
    // keeps its default of 1.
    EXPECT_EQ(used, 1);
    EXPECT_EQ(look.outline, 1);
    EXPECT_EQ(look.outline_width, 1);
}

// Stopping is not an error: the call succeeds and the count tells the caller where its own words
// begin. A value counts as a word of its own, so "--levels 4" is two words and "--levels=3" is
// one. "--" ends the options and is not counted.
TEST(LookOptions, TheWordsStopAtTheFirstThatIsNoLookOption) {
    const std::vector<std::pair<Words, int>> cases = {
        {{"--levels", "4", "-o", "out"}, 2},
        {{"--brush", "round", "--", "--levels"}, 2},
        {{"photo.jpg", "--levels", "4"}, 0},
        {{"--threads", "4"}, 0},
        {{"--blur-edges", "--levels=3", "in.png"}, 2},
    };
    for (const auto& [words, want] : cases) {
        std::vector<const char*> argv;
        for (const std::string& w : words) argv.push_back(w.c_str());
        posterink_look look = library_look();
        // Two cases expect 0, so starting from 0 would let a count that was never written pass.
        int used = -1;
        ASSERT_EQ(posterink_look_parse_words(&look, static_cast<int>(argv.size()), argv.data(),
                                             &used, nullptr),
                  POSTERINK_OK)
            << words[0];
        EXPECT_EQ(used, want) << words[0];
    }
}

// A string has to consist of options from end to end, unlike a list of words, which may stop
// early. Spaces and tabs separate them, also at both ends.
TEST(LookOptions, AStringOfOptionsIsReadWholeWithItsMessageOnError) {
    posterink_look look = library_look();
    posterink_error error;
    ASSERT_EQ(posterink_look_parse(&look, "  --style comic\t--levels 6 --brush=square ", &error),
              POSTERINK_OK)
        << error.message;
    posterink_look want = library_look();
    ASSERT_EQ(posterink_look_from_style(&want, "comic", nullptr), POSTERINK_OK);
    // The two overrides are set by hand on top of the style; 0 is the field's value for "square".
    want.levels = 6;
    want.brush = 0;
    EXPECT_TRUE(same_look(look, want));
    EXPECT_STREQ(error.message, "");

    struct Refused {
        const char* options;
        const char* message;
    };
    // Messages are compared in full, so rewording one in the library means changing it here. Two
    // spellings of one option count as the same option: "--smooth 4 --smooth-radius 5" is a
    // repeat, reported under the second spelling. A suggestion appears only for a near match, so
    // "--frobnicate" gets none.
    const Refused refused[] = {
        {"--level 4", "unknown option '--level' (did you mean --levels?)"},
        {"--colr 8", "unknown option '--colr' (did you mean --colors?)"},
        {"--frobnicate", "unknown option '--frobnicate'"},
        {"--levels 4 photo.jpg", "'photo.jpg' is not a look option"},
        {"--style Comic",
         "'--style' wants classic, bold, soft, flat, photo, comic or painted, not 'Comic' "
         "(did you mean comic?)"},
        {"--levels 4 --levels 5", "option '--levels' given twice"},
        {"--smooth 4 --smooth-radius 5", "option '--smooth-radius' given twice"},
        {"--levels 4 --style comic",
         "option '--style' must come before '--levels', which it would undo"},
        {"--levels", "option '--levels' needs a value"},
        {"--blur-edges=1", "option '--blur-edges' takes no value"},
    };
    for (const Refused& r : refused) {
        // A refused string changes nothing, even where it begins well: "--levels 4 photo.jpg" must
        // not leave levels at 4.
        posterink_look kept = library_look();
        EXPECT_EQ(posterink_look_parse(&kept, r.options, &error), POSTERINK_INVALID_ARGUMENT)
            << r.options;
        EXPECT_STREQ(error.message, r.message) << r.options;
        EXPECT_TRUE(same_look(kept, library_look())) << r.options;
    }
    // A null look and a null string are reported as invalid arguments.
    EXPECT_EQ(posterink_look_parse(nullptr, "--levels 4", &error), POSTERINK_INVALID_ARGUMENT);
    EXPECT_EQ(posterink_look_parse(&look, nullptr, &error), POSTERINK_INVALID_ARGUMENT);
}

}  // namespace
}  // namespace posterink::cli
