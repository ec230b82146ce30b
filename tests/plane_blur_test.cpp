/*
 * Checks the fast binomial blur against a slow one written straight from the definition. Each
 * plane is blurred in one band, in two and in one band per row, and the joined output must equal
 * the reference byte for byte.
 */
#include "filters/plane_blur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "support/bmp_fixture.h"

namespace posterink {
namespace {

using testing::Bytes;

// The blur by its definition: every pixel the rounded weighted sum of its
// 9 x 9 neighbourhood under the outer product of the binomial taps, rows and
// columns beyond the border repeating the border.
Bytes reference_blur(const Bytes& plane, std::int32_t w, std::int32_t h) {
    // The taps add up to 256, so the weights of the 9 x 9 window add up to 65536, the divisor
    // below.
    const std::int64_t taps[9] = {1, 8, 28, 56, 70, 56, 28, 8, 1};
    Bytes out(plane.size());
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            std::int64_t sum = 0;
            for (std::int32_t j = -4; j <= 4; ++j) {
                for (std::int32_t i = -4; i <= 4; ++i) {
                    const std::int32_t yy = std::min(std::max(y + j, 0), h - 1);
                    const std::int32_t xx = std::min(std::max(x + i, 0), w - 1);
                    sum += taps[j + 4] * taps[i + 4] * plane[static_cast<std::size_t>(yy) * w + xx];
                }
            }
            // Adding half the divisor rounds to nearest; a flat 255 gives 255 * 65536 + 32768,
            // which divides back to 255.
            out[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>((sum + 32768) / 65536);
        }
    }
    return out;
}

TEST(PlaneBlur, MatchesItsDefinitionInBandsOfAnySize) {
    struct Case {
        std::int32_t w, h;
        std::uint32_t seed;
    };
    const Case cases[] = {{1, 1, 1}, {1, 12, 2}, {12, 1, 3}, {3, 3, 4}, {17, 11, 5}, {30, 21, 6}};
    for (const Case& c : cases) {
        Bytes plane(static_cast<std::size_t>(c.w) * c.h);
        std::uint32_t s = c.seed;
        for (std::uint8_t& v : plane) {
            s = s * 1664525u + 1013904223u;
            // The top byte is taken because the low bits of such a generator repeat quickly.
            v = static_cast<std::uint8_t>(s >> 24);
        }
        const Bytes expected = reference_blur(plane, c.w, c.h);
        for (const std::int32_t bands : {1, 2, c.h}) {
            Bytes out(plane.size(), 0);
            std::vector<std::int32_t> row(2 * static_cast<std::size_t>(c.w));
            for (std::int32_t b = 0; b < bands; ++b) {
                // Every band gets the whole plane, so its outer rows blur with their real
                // neighbours. Height 1 in two bands gives rows 0 to 0, an empty band, then 0 to 1.
                binomial_blur_rows(plane.data(), out.data(), c.w, c.h, c.h * b / bands,
                                   c.h * (b + 1) / bands, row.data());
            }
            EXPECT_EQ(out, expected) << c.w << "x" << c.h << ", " << bands << " bands";
        }
    }
    // A flat plane stays flat, white included.
    const Bytes white(35, 255);
    Bytes out(35, 0);
    // Scratch of two values per column, here 2 * 7.
    std::vector<std::int32_t> row(14);
    binomial_blur_rows(white.data(), out.data(), 7, 5, 0, 5, row.data());
    EXPECT_EQ(out, white);
}

}  // namespace
}  // namespace posterink
