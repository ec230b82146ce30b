/*
 * Checks the colour arithmetic from its parts upwards: the cube root, the 8-bit to linear
 * conversion with its inverse, then whole colours there and back. Expected values come from
 * std::cbrt, the transfer formula and published figures, not from the code under test. The tests
 * share no state.
 */
#include "filters/oklab.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace posterink {
namespace {

TEST(OklabCubeRoot, WithinAFewUnitsOfTheLastPlaceOfTheLibrarysRoot) {
    const double cases[] = {1.0,    8.0,   27.0,   0.125, 1e-300, 5e-324, 1e300, 0.5,
                            0.9999, 2.0,   3.0,    1e-6,  0.04,   123.456, -8.0, -0.3};
    for (const double x : cases) {
        const double expected = std::cbrt(x);
        // The tolerance is four times the gap to the next double towards zero, so it scales with
        // the root for both tiny and huge inputs.
        EXPECT_LE(std::fabs(cube_root(x) - expected), 4.0 * std::fabs(std::nextafter(expected, 0.0) - expected))
            << x;
    }
    EXPECT_EQ(cube_root(0.0), 0.0);
    // The whole range the colour space uses, on a fine grid.
    for (int i = 1; i <= 20000; ++i) {
        // Dividing by a power of two is exact, and the grid runs to about 1.22, a little past 1.0.
        const double x = i / 16384.0;
        const double expected = std::cbrt(x);
        ASSERT_NEAR(cube_root(x), expected, 9e-16 * expected) << x;
    }
}

TEST(OklabLinear, TableFollowsTheTransferCurveAndInverts) {
    for (int v = 0; v < 256; ++v) {
        const double c = v / 255.0;
        const double linear = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        // Half a unit leaves room for rounding to a whole number: v = 1 gives about 19.89, so 20
        // passes.
        EXPECT_NEAR(srgb_to_linear(static_cast<std::uint8_t>(v)), 65535.0 * linear, 0.5) << v;
        EXPECT_EQ(linear_to_srgb(srgb_to_linear(static_cast<std::uint8_t>(v))), v);
        // Zero has no predecessor; v - 1 would wrap to 255 in the cast.
        if (v > 0) {
            EXPECT_GT(srgb_to_linear(static_cast<std::uint8_t>(v)),
                      srgb_to_linear(static_cast<std::uint8_t>(v - 1)));
        }
    }
    EXPECT_EQ(linear_to_srgb(-5.0), 0);
    EXPECT_EQ(linear_to_srgb(1e9), 255);
}

TEST(Oklab, KnownColoursAndRoundTrips) {
    const Oklab white = oklab_from_srgb(255, 255, 255);
    EXPECT_NEAR(white.l, 1.0, 1e-4);
    EXPECT_NEAR(white.a, 0.0, 1e-4);
    EXPECT_NEAR(white.b, 0.0, 1e-4);
    const Oklab black = oklab_from_srgb(0, 0, 0);
    EXPECT_EQ(black.l, 0.0);
    // Published value for sRGB red: L 0.6280, a 0.2249, b 0.1258.
    const Oklab red = oklab_from_srgb(255, 0, 0);
    EXPECT_NEAR(red.l, 0.6280, 1e-3);
    EXPECT_NEAR(red.a, 0.2249, 1e-3);
    EXPECT_NEAR(red.b, 0.1258, 1e-3);
    // Steps of 15 land on both 0 and 255, giving 18 levels per channel and 5832 colours.
    for (int r = 0; r < 256; r += 15) {
        for (int g = 0; g < 256; g += 15) {
            for (int b = 0; b < 256; b += 15) {
                std::uint8_t r2 = 0, g2 = 0, b2 = 0;
                srgb_from_oklab(oklab_from_srgb(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                                static_cast<std::uint8_t>(b)),
                                r2, g2, b2);
                ASSERT_EQ(r2, r);
                ASSERT_EQ(g2, g);
                ASSERT_EQ(b2, b);
            }
        }
    }
}

}  // namespace
}  // namespace posterink
