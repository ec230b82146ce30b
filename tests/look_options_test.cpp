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
    };
    for (const auto& [n, set] : kSetters) {
        if (name == n) return set;
    }
    ADD_FAILURE() << "no option " << name;
    return set_no_outline;
}

LookProblem apply(const std::string& name, const std::string& value, LookChoice& c) {
    return setter_of(name)(c, value, name);
}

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
    EXPECT_EQ(c.look.smoothing_radius, 0);
    EXPECT_EQ(c.look.sigma_space, 2.5);
    EXPECT_EQ(c.look.sigma_color, 0.5);
    EXPECT_EQ(c.look.edge_threshold, 0);
    EXPECT_EQ(c.look.outline_radius, 50);
    EXPECT_EQ(c.look.darken, 255);
    EXPECT_EQ(c.threads, 3);
}

TEST(LookOptions, OutOfRangeOrMalformedValuesAreRefusedAndChangeNothing) {
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"--levels", "1"},          {"--levels", "257"},       {"--levels", "8x"},
        {"--levels", ""},           {"--levels", "-3"},        {"--levels", "+8"},
        {"--levels", "99999999999"}, {"--smooth", "16"},        {"--smooth", "2.0"},
        {"--sigma-space", "0"},     {"--sigma-space", "-1"},   {"--sigma-space", "nan"},
        {"--sigma-space", "inf"},   {"--sigma-space", "1e2"},  {"--sigma-space", "1.2.3"},
        {"--sigma-color", "."},     {"--sigma-color", "1000.5"}, {"--sigma-color", " 3"},
        {"--edge-threshold", "1443"}, {"--outline", "51"},     {"--darken", "256"},
        {"--threads", "0"},         {"-t", "1025"},            {"--darken", "0x10"},
    };
    for (const auto& [name, value] : refused) {
        LookChoice c;
        const std::optional<std::string> problem = apply(name, value, c);
        ASSERT_TRUE(problem) << name << " '" << value << "'";
        EXPECT_NE(problem->find("'" + name + "' wants"), std::string::npos) << *problem;
        EXPECT_NE(problem->find("not '" + value + "'"), std::string::npos) << *problem;
        EXPECT_FALSE(c.threads);
        EXPECT_EQ(c.look.levels, 8);
        EXPECT_EQ(c.look.smoothing_radius, 3);
        EXPECT_EQ(c.look.sigma_space, 3.0);
        EXPECT_EQ(c.look.sigma_color, 30.0);
        EXPECT_EQ(c.look.outline_radius, 1);
        EXPECT_EQ(c.look.darken, 80);
    }
}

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
    for (const Case& k : cases) {
        const LookParameters look = look_for_size(c, k.width, k.height);
        EXPECT_EQ(look.smoothing_radius, k.radius) << k.width << "x" << k.height;
        EXPECT_EQ(look.outline_radius, k.outline) << k.width << "x" << k.height;
        EXPECT_DOUBLE_EQ(look.sigma_space, k.sigma_space) << k.width << "x" << k.height;
        EXPECT_EQ(look.sigma_color, 30.0);
        EXPECT_EQ(look.edge_threshold, 100);
    }
    LookChoice plain;
    EXPECT_EQ(look_for_size(plain, 8000, 6000).smoothing_radius, 3);
}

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
