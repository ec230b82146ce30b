/*
 * Checks how the text of look options becomes the knobs of a LookChoice, and how look_for_size
 * then fits the look to a picture's size. The tests go through apply, which finds the setter by
 * the option's written name and calls it with the value and that name. A setter returns nullopt
 * when it takes the value, or else the message for the user. The LookChoice is changed in place,
 * so options build on each other in the order given, and tests that need the defaults start with a
 * new one.
 */
#include "look_options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace posterink::cli {
namespace {

using Setter = LookProblem (*)(LookChoice&, const std::string&, const std::string&);

// Each option by the name it is written with.
Setter setter_of(const std::string& name) {
    // Two spellings may share a setter, as --threads and -t do. An option missing from this table
    // fails its test through the ADD_FAILURE below.
    static const std::pair<const char*, Setter> kSetters[] = {
        {"--levels", set_levels},
        {"--smooth", set_smoothing_radius},
        {"--sigma-space", set_sigma_space},
        {"--sigma-color", set_sigma_color},
        {"--edge-threshold", set_edge_threshold},
        {"--outline", set_outline},
        {"--no-outline", set_no_outline},
        {"--darken", set_darken},
        {"--scale-with-size", set_scale_with_size},
        {"--threads", set_threads},
        {"-t", set_threads},
        {"--style", set_style},
        {"--edges-from", set_edges_from},
        {"--blur-edges", set_blur_edges},
        {"--thin-edges", set_thin_edges},
        {"--edge-share", set_edge_share},
        {"--brush", set_brush},
        {"--smooth-outlines", set_smooth_outlines},
        {"--full-range", set_full_range},
        {"--colours", set_colours},
        {"--palette", set_palette},
    };
    for (const auto& [n, set] : kSetters) {
        if (name == n) return set;
    }
    ADD_FAILURE() << "no option " << name;
    // The test has already failed at this point; a real setter is returned so that apply does not
    // call a null pointer.
    return set_no_outline;
}

LookProblem apply(const std::string& name, const std::string& value, LookChoice& c) {
    // The name is used twice: to find the setter, and as the spelling the setter quotes in its
    // message.
    return setter_of(name)(c, value, name);
}

TEST(LookOptions, ValuesInRangeSetTheirKnob) {
    LookChoice c;
    // Several values sit on the edge of their range: 256 levels, outline 50 and darken 255 are
    // accepted here, while 257, 51 and 256 are refused in the next test.
    const std::vector<std::pair<std::string, std::string>> given = {
        {"--levels", "256"},      {"--smooth", "0"},       {"--sigma-space", "2.5"},
        {"--sigma-color", ".5"},  {"--edge-threshold", "0"}, {"--outline", "50"},
        {"--darken", "255"},      {"--threads", "3"},
    };
    for (const auto& [name, value] : given) {
        EXPECT_EQ(apply(name, value, c), std::nullopt) << name << " " << value;
    }
    EXPECT_EQ(c.look.levels, 256);
    EXPECT_EQ(c.look.smoothing_radius, 0);
    // Exact comparison is fine, as 2.5 and 0.5 have exact binary representations.
    EXPECT_EQ(c.look.sigma_space, 2.5);
    EXPECT_EQ(c.look.sigma_color, 0.5);
    EXPECT_EQ(c.look.edge_threshold, 0);
    EXPECT_EQ(c.look.outline_radius, 50);
    EXPECT_EQ(c.look.darken, 255);
    EXPECT_EQ(c.threads, 3);
}

TEST(LookOptions, OutOfRangeOrMalformedValuesAreRefusedAndChangeNothing) {
    // Besides values just out of range, these are forms a lenient number parser would let through:
    // trailing letters, a leading sign or space, exponents, hexadecimal, nan and inf. Keywords are
    // case-sensitive, and a palette may not have an empty entry.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"--levels", "1"},          {"--levels", "257"},       {"--levels", "8x"},
        {"--levels", ""},           {"--levels", "-3"},        {"--levels", "+8"},
        {"--levels", "99999999999"}, {"--smooth", "16"},        {"--smooth", "2.0"},
        {"--sigma-space", "0"},     {"--sigma-space", "-1"},   {"--sigma-space", "nan"},
        {"--sigma-space", "inf"},   {"--sigma-space", "1e2"},  {"--sigma-space", "1.2.3"},
        {"--sigma-color", "."},     {"--sigma-color", "1000.5"}, {"--sigma-color", " 3"},
        {"--edge-threshold", "1443"}, {"--outline", "51"},     {"--darken", "256"},
        {"--threads", "0"},         {"-t", "1025"},            {"--darken", "0x10"},
        {"--style", "Photo"},       {"--style", ""},           {"--edges-from", "blurred"},
        {"--edge-share", "0"},      {"--edge-share", "51"},    {"--edge-threshold", "Auto"},
        {"--brush", "disc"},        {"--colours", "-1"},       {"--colours", "65"},
        {"--palette", ""},          {"--palette", "#12345"},   {"--palette", "12345g"},
        {"--palette", "ffffff,"},   {"--palette", "ffffff,,000000"},
    };
    for (const auto& [name, value] : refused) {
        // A new choice for each value, so that a knob changed by one refused option cannot be put
        // down to another.
        LookChoice c;
        const std::optional<std::string> problem = apply(name, value, c);
        // ASSERT, because the message is dereferenced right below.
        ASSERT_TRUE(problem) << name << " '" << value << "'";
        // The message must repeat the option as it was typed, so -t is reported as -t and not as
        // --threads.
        EXPECT_NE(problem->find("'" + name + "' wants"), std::string::npos) << *problem;
        EXPECT_NE(problem->find("not '" + value + "'"), std::string::npos) << *problem;
        EXPECT_FALSE(c.threads);
        // These are the defaults of a new LookChoice; if a default changes, the numbers here must
        // change with it.
        EXPECT_EQ(c.look.levels, 8);
        EXPECT_EQ(c.look.smoothing_radius, 3);
        EXPECT_EQ(c.look.sigma_space, 3.0);
        EXPECT_EQ(c.look.sigma_color, 30.0);
        EXPECT_EQ(c.look.outline_radius, 1);
        EXPECT_EQ(c.look.darken, 80);
        EXPECT_TRUE(uses_classic_stages(c.look));
    }
}

// Every knob of two looks, one by one.
void expect_same_look(const LookParameters& a, const LookParameters& b, const std::string& what) {
    // Knobs are compared one at a time so that a failure names the one that differs. A knob added
    // to LookParameters needs a line here, or the style test will not notice a difference in it.
    EXPECT_EQ(a.smoothing_radius, b.smoothing_radius) << what;
    EXPECT_EQ(a.sigma_space, b.sigma_space) << what;
    EXPECT_EQ(a.sigma_color, b.sigma_color) << what;
    EXPECT_EQ(a.levels, b.levels) << what;
    EXPECT_EQ(a.outline, b.outline) << what;
    EXPECT_EQ(a.edge_threshold, b.edge_threshold) << what;
    EXPECT_EQ(a.outline_radius, b.outline_radius) << what;
    EXPECT_EQ(a.darken, b.darken) << what;
    EXPECT_EQ(a.edges_from_smoothed, b.edges_from_smoothed) << what;
    EXPECT_EQ(a.blur_edges, b.blur_edges) << what;
    EXPECT_EQ(a.thin_edges, b.thin_edges) << what;
    EXPECT_EQ(a.auto_threshold, b.auto_threshold) << what;
    EXPECT_EQ(a.edge_share, b.edge_share) << what;
    EXPECT_EQ(a.round_brush, b.round_brush) << what;
    EXPECT_EQ(a.smooth_outlines, b.smooth_outlines) << what;
    EXPECT_EQ(a.full_range, b.full_range) << what;
    EXPECT_EQ(a.palette_colours, b.palette_colours) << what;
    EXPECT_EQ(a.user_palette_size, b.user_palette_size) << what;
    // Compares all 64 places, not just the first user_palette_size, so colours left behind an
    // emptied palette also count as a difference.
    for (int k = 0; k < 64; ++k) EXPECT_EQ(a.user_palette[k], b.user_palette[k]) << what << " " << k;
}

TEST(LookOptions, AStyleIsItsKnobsSpelledOutAndLaterOptionsOverrideIt) {
    struct Case {
        const char* style;
        std::vector<std::pair<std::string, std::string>> spelled;
    };
    // comic and painted are spelled as photo plus their changes, so they rest on the photo row,
    // which spells out each knob without naming a style. classic has no options: it must equal the
    // defaults.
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
        expect_same_look(styled.look, spelled.look, k.style);
        // Options after the style change their knob and nothing else.
        ASSERT_EQ(apply("--levels", "3", styled), std::nullopt);
        // A number given as threshold must also switch off the automatic threshold that photo, and
        // the styles based on it, turn on.
        ASSERT_EQ(apply("--edge-threshold", "250", styled), std::nullopt);
        // Set directly instead of through apply, so that any side effect of the setters on other
        // knobs shows up as a difference.
        spelled.look.levels = 3;
        spelled.look.edge_threshold = 250;
        spelled.look.auto_threshold = false;
        expect_same_look(styled.look, spelled.look, std::string(k.style) + " overridden");
    }
}

TEST(LookOptions, PaletteAndColoursReplaceEachOther) {
    LookChoice c;
    // The leading # is optional, hex digits may be in either case, and the order is kept. Each
    // entry becomes one number with red in the highest byte, so #FF8000 is 0xFF8000.
    ASSERT_EQ(apply("--palette", "#FF8000,102030,abcdef", c), std::nullopt);
    EXPECT_EQ(c.look.user_palette_size, 3);
    EXPECT_EQ(c.look.user_palette[0], 0xFF8000u);
    EXPECT_EQ(c.look.user_palette[1], 0x102030u);
    EXPECT_EQ(c.look.user_palette[2], 0xABCDEFu);
    ASSERT_EQ(apply("--colours", "12", c), std::nullopt);
    EXPECT_EQ(c.look.palette_colours, 12);
    // Asking for a number of colours empties the given palette; the next lines check the other
    // direction, where a palette resets the number to 0.
    EXPECT_EQ(c.look.user_palette_size, 0);
    ASSERT_EQ(apply("--palette", "000000", c), std::nullopt);
    EXPECT_EQ(c.look.palette_colours, 0);
    EXPECT_EQ(c.look.user_palette_size, 1);
    std::string many = "000000";
    // Adds 64 entries to the first, 65 in all: one more than the palette's 64 places. The refusal
    // must leave the earlier palette of one colour as it was.
    for (int k = 1; k < 65; ++k) many += ",000000";
    EXPECT_TRUE(apply("--palette", many, c));
    EXPECT_EQ(c.look.user_palette_size, 1);
}

TEST(LookOptions, ScalingGrowsRadiusSpreadAndOutlineAboveOneMegapixelOnly) {
    LookChoice c;
    EXPECT_EQ(apply("--scale-with-size", "", c), std::nullopt);
    struct Case {
        std::int32_t width, height;
        std::int32_t radius, outline;
        double sigma_space;
    };
    // The factor is the square root of the size in megapixels. At 12 megapixels it is about 3.46,
    // so radius 3 becomes 10.4, rounded to 10, and outline 1 becomes 3. At 48 it is about 6.93:
    // the outline rounds up to 7 and the radius, 20.8, stops at 15, while sigma_space is neither
    // rounded nor capped.
    const Case cases[] = {
        {640, 480, 3, 1, 3.0},         // below the reference: the look as it is
        {1000, 1000, 3, 1, 3.0},
        {4000, 3000, 10, 3, 3.0 * std::sqrt(12.0)},
        {8000, 6000, 15, 7, 3.0 * std::sqrt(48.0)},  // radius capped
    };
    for (const Case& k : cases) {
        // The same choice serves every size, so the scaling must go into the returned look and not
        // add up in c.
        const LookParameters look = look_for_size(c, k.width, k.height);
        EXPECT_EQ(look.smoothing_radius, k.radius) << k.width << "x" << k.height;
        EXPECT_EQ(look.outline_radius, k.outline) << k.width << "x" << k.height;
        EXPECT_DOUBLE_EQ(look.sigma_space, k.sigma_space) << k.width << "x" << k.height;
        // The colour spread and the edge threshold measure differences in colour, not distances in
        // pixels, so they stay the same at any size.
        EXPECT_EQ(look.sigma_color, 30.0);
        EXPECT_EQ(look.edge_threshold, 100);
    }
    // Without --scale-with-size even a large picture keeps the radius it was given.
    LookChoice plain;
    EXPECT_EQ(look_for_size(plain, 8000, 6000).smoothing_radius, 3);
}

// The last of the two options wins. Giving --outline a radius turns the outline back on as well as
// setting its size.
TEST(LookOptions, NoOutlineAndOutlineTakeEffectInTheOrderGiven) {
    LookChoice c;
    EXPECT_EQ(apply("--no-outline", "", c), std::nullopt);
    EXPECT_FALSE(c.look.outline);
    EXPECT_EQ(apply("--outline", "2", c), std::nullopt);
    EXPECT_TRUE(c.look.outline);
    EXPECT_EQ(apply("--no-outline", "", c), std::nullopt);
    EXPECT_FALSE(c.look.outline);
}

}  // namespace
}  // namespace posterink::cli
