/*
 * Compares brush_rows with a slow, direct calculation of coverage, then with shapes whose outcome
 * can be worked out by hand. Masks and coverage are row-major byte arrays of the same size, and a
 * nonzero mask byte marks a pixel. One helper runs the brush band by band into a shared output,
 * while the other visits every marked pixel for every output pixel. The number of bands must not
 * change a single byte of the result.
 */
#include "filters/outline_brush.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/bmp_fixture.h"

namespace posterink {
namespace {

using testing::Bytes;

// Rows must all have the same length, because the width is passed separately to the functions that
// read the mask.
Bytes mask_of(const std::vector<std::string>& rows) {
    Bytes mask;
    for (const std::string& row : rows) {
        for (const char c : row) mask.push_back(c == '#' ? 255 : 0);
    }
    return mask;
}

// Every pixel's coverage straight from its definition: the largest over all
// marked pixels of the disc's share at the centre's distance.
Bytes reference_coverage(const Bytes& mask, std::int32_t w, std::int32_t h, std::int32_t radius,
                         bool antialias) {
    Bytes out(mask.size(), 0);
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            int best = 0;
            for (std::int32_t my = 0; my < h; ++my) {
                for (std::int32_t mx = 0; mx < w; ++mx) {
                    if (mask[static_cast<std::size_t>(my) * w + mx] == 0) continue;
                    const double d = std::hypot(x - mx, y - my);
                    int c = 0;
                    if (antialias) {
                        // With radius 2, a distance of 2 gives 255, a distance of 3 gives a third,
                        // or 85, and from 3.5 on the share is 0.
                        const double share = std::clamp((radius + 1.5 - d) / 1.5, 0.0, 1.0);
                        c = static_cast<int>(std::floor(share * 255.0 + 0.5));
                    } else {
                        c = d <= radius + 0.5 ? 255 : 0;
                    }
                    best = std::max(best, c);
                }
            }
            out[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(best);
        }
    }
    return out;
}

Bytes brushed(const Bytes& mask, std::int32_t w, std::int32_t h, std::int32_t radius,
              bool antialias, std::int32_t bands) {
    // The filler 99 is neither bare nor fully covered, so a row that no band writes shows up in a
    // hard-edged comparison.
    Bytes out(mask.size(), 99);
    for (std::int32_t b = 0; b < bands; ++b) {
        // Each band ends where the next begins: ten rows in three bands split at 0, 3, 6 and 10,
        // with no gap or overlap.
        brush_rows(mask.data(), out.data(), w, h, radius, antialias, h * b / bands, h * (b + 1) / bands);
    }
    return out;
}

TEST(OutlineBrush, MatchesTheDefinitionForEveryRadiusAndBanding) {
    const std::vector<std::string> line = {
        "..........", "..#.......", "...#......", "....##....", "......#...",
        "......#...", ".......#..", "..........", "#.........", ".........#",
    };
    // The marks at the left edge and in the bottom right corner make discs run off the picture,
    // which tests clipping.
    const Bytes mask = mask_of(line);
    for (const bool antialias : {false, true}) {
        for (const std::int32_t radius : {0, 1, 2, 4}) {
            const Bytes expected = reference_coverage(mask, 10, 10, radius, antialias);
            // One band covers the whole picture, three are uneven and ten hold a single row each,
            // so larger discs must reach across band borders.
            for (const std::int32_t bands : {1, 3, 10}) {
                EXPECT_EQ(brushed(mask, 10, 10, radius, antialias, bands), expected)
                    << "radius " << radius << (antialias ? ", smooth" : ", hard") << ", " << bands
                    << " bands";
            }
        }
    }
}

TEST(OutlineBrush, ASinglePixelStampsARoundDisc) {
    const std::int32_t n = 9;
    Bytes mask(n * n, 0);
    // From the centre of a 9 by 9 picture the disc fits without being clipped.
    mask[4 * n + 4] = 255;
    const Bytes disc = brushed(mask, n, n, 2, false, 1);
    // Radius 2.5: (2, 1) is inside, (2, 2) is not, unlike a square.
    EXPECT_EQ(disc[(4 + 1) * n + 4 + 2], 255);
    // This offset is about 2.83 from the centre, while (2, 1) is about 2.24.
    EXPECT_EQ(disc[(4 + 2) * n + 4 + 2], 0);
    EXPECT_EQ(disc[4 * n + 4 + 3], 0);
    // Radius 0 without smoothing is the pixel alone.
    const Bytes one = brushed(mask, n, n, 0, false, 1);
    EXPECT_EQ(std::count(one.begin(), one.end(), 255), 1);
}

TEST(OutlineBrush, SmoothOutlinesOfASymmetricPictureAreSymmetric) {
    // A mask symmetric left to right and top to bottom.
    const std::int32_t n = 15;
    Bytes mask(n * n, 0);
    for (std::int32_t y = 0; y < n; ++y) {
        for (std::int32_t x = 0; x < n; ++x) {
            // The factor 1.3 flattens the ring to an ellipse, about 5 wide and 3.8 high from its
            // centre. That centre, 7, is the middle of 0 to 14, so x mirrors to n - 1 - x.
            const double d = std::hypot(x - 7.0, (y - 7.0) * 1.3);
            if (std::fabs(d - 5.0) < 0.6) mask[static_cast<std::size_t>(y) * n + x] = 255;
        }
    }
    for (const std::int32_t radius : {0, 1, 3}) {
        // Four bands split 15 rows at 3, 7 and 11, which is not symmetric, so a result that
        // depended on the banding could break the mirror checks.
        const Bytes cover = brushed(mask, n, n, radius, true, 4);
        for (std::int32_t y = 0; y < n; ++y) {
            for (std::int32_t x = 0; x < n; ++x) {
                const std::uint8_t c = cover[static_cast<std::size_t>(y) * n + x];
                ASSERT_EQ(c, cover[static_cast<std::size_t>(y) * n + (n - 1 - x)]) << radius;
                ASSERT_EQ(c, cover[static_cast<std::size_t>(n - 1 - y) * n + x]) << radius;
            }
        }
        // Something between fully covered and bare: the rim is soft.
        EXPECT_TRUE(std::any_of(cover.begin(), cover.end(), [](std::uint8_t c) { return c > 0 && c < 255; }));
    }
}

}  // namespace
}  // namespace posterink
