/*
 * Compares the library's edge passes with a slow, direct Canny written here and with results
 * worked out by hand. Pictures are made as grey planes of one byte per pixel without row padding,
 * then go through thin_edge_rows band by band and through connect_edges once over the whole plane.
 * Two tests skip the first stage and feed connect_edges large mark planes of their own, to load
 * its walk. The last two check how gradient magnitudes are counted into a histogram and how a pair
 * of thresholds is drawn from such counts.
 */
#include "filters/thin_edges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <vector>

#include "filters/edge_threshold.h"
#include "support/bmp_fixture.h"

namespace posterink {
namespace {

using testing::Bytes;

// A grey plane of a filled disc: inside 200, outside 40.
Bytes disc_plane(std::int32_t width, std::int32_t height, double cx, double cy, double r) {
    Bytes plane(static_cast<std::size_t>(width) * height);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            // The centre and radius may be fractional, and a pixel at exactly distance r counts as
            // inside.
            const double d = std::hypot(x - cx, y - cy);
            plane[static_cast<std::size_t>(y) * width + x] = d <= r ? 200 : 40;
        }
    }
    return plane;
}

Bytes noise_plane(std::int32_t width, std::int32_t height, std::uint32_t seed) {
    Bytes plane(static_cast<std::size_t>(width) * height);
    for (std::uint8_t& v : plane) {
        // The unsigned product wraps modulo 2^32, which is well defined, so a seed gives the same
        // plane on every platform. The top byte is taken because the low bits of such a generator
        // repeat after short periods.
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<std::uint8_t>(seed >> 24);
    }
    return plane;
}

// Canny written plainly: the squared magnitude and direction, then a
// breadth-first walk from every strong mark.
Bytes reference_canny(const Bytes& luma, std::int32_t w, std::int32_t h, std::int32_t low,
                      std::int32_t high) {
    // The outermost rows and columns keep their zeros, since the 3 x 3 window does not fit there.
    // In a picture under three pixels wide or high the loops below never run, and the result is
    // all zero.
    std::vector<std::int32_t> mag(luma.size(), 0), gx(luma.size(), 0), gy(luma.size(), 0);
    const auto at = [&](std::int32_t x, std::int32_t y) {
        return static_cast<std::int32_t>(luma[static_cast<std::size_t>(y) * w + x]);
    };
    for (std::int32_t y = 1; y < h - 1; ++y) {
        for (std::int32_t x = 1; x < w - 1; ++x) {
            std::int32_t sx = 0, sy = 0;
            for (std::int32_t k = -1; k <= 1; ++k) {
                // Sobel weights 1, 2, 1. Each sum stays within 4 * 255 = 1020 either way, so the
                // squared magnitude is at most 2,080,800 and fits an int32.
                const std::int32_t wgt = k == 0 ? 2 : 1;
                sx += wgt * (at(x + 1, y + k) - at(x - 1, y + k));
                sy += wgt * (at(x + k, y + 1) - at(x + k, y - 1));
            }
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            gx[i] = sx;
            gy[i] = sy;
            mag[i] = sx * sx + sy * sy;
        }
    }
    const auto mag_at = [&](std::int32_t x, std::int32_t y) {
        return x < 0 || y < 0 || x >= w || y >= h ? 0 : mag[static_cast<std::size_t>(y) * w + x];
    };
    Bytes marks(luma.size(), 0);
    for (std::int32_t y = 1; y < h - 1; ++y) {
        for (std::int32_t x = 1; x < w - 1; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            // The root is cut to a whole number before the strict comparisons. With low at 100, a
            // squared magnitude of 10200 gives root 100 and is dropped, while 10201 gives 101 and
            // passes.
            const auto root = static_cast<std::int32_t>(std::sqrt(static_cast<double>(mag[i])));
            if (root <= low) continue;
            // Sectors by the gradient's slope |gy| / |gx| against 12 / 29.
            const double ax = std::abs(gx[i]), ay = std::abs(gy[i]);
            std::int32_t dx = 1, dy = 0;
            // 12 / 29 is close to the tangent of 22.5 degrees, half a sector. With gx = 100, gy =
            // 40 gives 1160 <= 1200 and compares along the row; gy = 42 gives 1218, so the pixel
            // is compared along a diagonal.
            if (ay * 29 <= ax * 12) {
                dx = 1, dy = 0;
            } else if (ax * 29 <= ay * 12) {
                dx = 0, dy = 1;
            } else {
                // Neither component is zero here, as a zero falls into one of the branches above.
                // Equal signs mean the gradient runs down and to the right, y growing downwards;
                // opposite signs mean up and to the right.
                dx = 1, dy = (gx[i] > 0) == (gy[i] > 0) ? 1 : -1;
            }
            // Strict on one side and not on the other, so that two equal neighbours across an edge
            // leave one mark rather than two or none: along a row, the left one stays.
            if (mag[i] > mag_at(x - dx, y - dy) && mag[i] >= mag_at(x + dx, y + dy)) {
                // 2 is a strong mark and 1 a weak one that counts only if the walk below reaches
                // it. These codes are local to this function; the final loop turns them into 255
                // and 0.
                marks[i] = root > high ? 2 : 1;
            }
        }
    }
    std::deque<std::size_t> queue;
    for (std::size_t i = 0; i < marks.size(); ++i) if (marks[i] == 2) queue.push_back(i);
    while (!queue.empty()) {
        const std::size_t i = queue.front();
        queue.pop_front();
        const std::int32_t x = static_cast<std::int32_t>(i % w), y = static_cast<std::int32_t>(i / w);
        for (std::int32_t dy = -1; dy <= 1; ++dy) {
            for (std::int32_t dx = -1; dx <= 1; ++dx) {
                const std::int32_t nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                const std::size_t j = static_cast<std::size_t>(ny) * w + nx;
                if (marks[j] == 1) {
                    // Promoting the mark before it is queued keeps it from being queued again by
                    // another neighbour.
                    marks[j] = 2;
                    queue.push_back(j);
                }
            }
        }
    }
    for (std::uint8_t& m : marks) m = m == 2 ? 255 : 0;
    return marks;
}

Bytes thin_edges(const Bytes& luma, std::int32_t w, std::int32_t h, std::int32_t low,
                 std::int32_t high, std::int32_t bands) {
    // A nonzero start value, so that the result does not lean on the buffer having been cleared
    // beforehand.
    Bytes marks(luma.size(), 77);
    for (std::int32_t b = 0; b < bands; ++b) {
        // Each band ends where the next begins, so together they cover rows 0 to h once. With 21
        // rows and 3 bands they are 0..7, 7..14 and 14..21, ends excluded; with 1 row and 3 bands
        // the first two are empty.
        thin_edge_rows(luma.data(), marks.data(), w, h, low, high, h * b / bands, h * (b + 1) / bands);
    }
    // Runs after the last band, because a chain of weak marks may cross from one band into
    // another.
    connect_edges(marks.data(), w, h);
    return marks;
}

TEST(ThinEdges, MatchesThePlainCannyOnEveryPicture) {
    struct Case {
        const char* name;
        Bytes luma;
        std::int32_t w, h, low, high;
    };
    const Case cases[] = {
        {"disc", disc_plane(40, 30, 19.3, 14.6, 9.7), 40, 30, 100, 300},
        {"noise, low thresholds", noise_plane(33, 21, 5), 33, 21, 100, 400},
        {"noise, high thresholds", noise_plane(33, 21, 9), 33, 21, 300, 700},
        {"smooth noise", [] {
             Bytes p = noise_plane(30, 30, 3);
             // Noise of 0..31 on a ramp that rises by 6 per column up to 174, so the sum stays at
             // or below 205 and does not wrap. The ramp alone has a gradient of 4 * 12 = 48,
             // between the thresholds 20 and 60, which leaves the noise to decide what becomes
             // strong.
             for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(p[i] / 8 + (i % 30) * 6);
             return p;
         }(), 30, 30, 20, 60},
        {"one row", noise_plane(9, 1, 1), 9, 1, 10, 20},
        {"two rows", noise_plane(9, 2, 1), 9, 2, 10, 20},
        {"three by three", noise_plane(3, 3, 4), 3, 3, 10, 20},
    };
    for (const Case& c : cases) {
        const Bytes expected = reference_canny(c.luma, c.w, c.h, c.low, c.high);
        // The whole picture in one call, three bands, and one row per band: how the rows are split
        // must not change a byte.
        for (const std::int32_t bands : {1, 3, c.h}) {
            EXPECT_EQ(thin_edges(c.luma, c.w, c.h, c.low, c.high, bands), expected)
                << c.name << ", " << bands << " bands";
        }
    }
}

TEST(ThinEdges, HysteresisReachesMoreMarksThanItsStackHolds) {
    // A serpentine of weak marks a quarter of a million pixels long, with one
    // strong end at the bottom, and a weak island of its own that stays out.
    const std::int32_t w = 501, h = 1000;
    Bytes marks(static_cast<std::size_t>(w) * h, 0);
    for (std::int32_t y = 0; y < h; y += 2) {
        for (std::int32_t x = 0; x < w - 3; ++x) marks[static_cast<std::size_t>(y) * w + x] = kWeakEdge;
        // Marked rows lie two apart and do not touch. A single link pixel joins each to the next,
        // at the right end below row 0, at the left end below row 2, and so on, so the walk has to
        // follow the full length.
        const std::int32_t link = (y / 2) % 2 == 0 ? w - 4 : 0;
        if (y + 1 < h) marks[static_cast<std::size_t>(y + 1) * w + link] = kWeakEdge;
    }
    // Placed inside the last full row, so the walk has to leave it in both directions and then
    // climb to the top.
    marks[static_cast<std::size_t>(h - 2) * w + 5] = kStrongEdge;
    // The rows end at column w - 4, so two empty columns separate them from this line and no
    // neighbour step crosses over.
    for (std::int32_t y = 0; y < h; ++y) marks[static_cast<std::size_t>(y) * w + w - 1] = kWeakEdge;
    Bytes expected = marks;
    for (std::uint8_t& m : expected) m = m == 0 ? 0 : 255;
    for (std::int32_t y = 0; y < h; ++y) expected[static_cast<std::size_t>(y) * w + w - 1] = 0;
    connect_edges(marks.data(), w, h);
    EXPECT_EQ(marks, expected);
}

TEST(ThinEdges, HysteresisFillsAWideAreaOfMarksPastItsStack) {
    // A filled block of weak marks with holes, strong ones here and there:
    // the walk's stack fills, and what is joined must still be all of it.
    const std::int32_t w = 400, h = 300;
    Bytes marks(static_cast<std::size_t>(w) * h, 0);
    for (std::int32_t y = 10; y < 290; ++y) {
        for (std::int32_t x = 5; x < 390; ++x) {
            // No two holes touch, even at a corner: one step to a neighbour changes x * 7 + y * 3
            // by 3, 4, 7 or 10, none a multiple of 11. The marks therefore stay one connected
            // area.
            if ((x * 7 + y * 3) % 11 != 0) marks[static_cast<std::size_t>(y) * w + x] = kWeakEdge;
        }
    }
    for (const auto& [x, y] : {std::pair{380, 280}, {200, 150}, {6, 11}}) {
        marks[static_cast<std::size_t>(y) * w + x] = kStrongEdge;
    }
    marks[static_cast<std::size_t>(295) * w + 395] = kWeakEdge;  // alone: cleared
    Bytes expected = marks;
    for (std::uint8_t& m : expected) m = m == 0 ? 0 : 255;
    expected[static_cast<std::size_t>(295) * w + 395] = 0;
    connect_edges(marks.data(), w, h);
    EXPECT_EQ(marks, expected);
}

TEST(ThinEdges, ACircleIsOnePixelWideAndConnected) {
    for (const double r : {6.5, 11.2, 17.8}) {
        const std::int32_t n = 48;
        const Bytes luma = disc_plane(n, n, 23.4, 24.1, r);
        const Bytes marks = thin_edges(luma, n, n, 100, 300, 1);
        std::int32_t count = 0;
        std::size_t first = 0;
        for (std::size_t i = 0; i < marks.size(); ++i) {
            // The counter rises only for marks, as the left operand is tested first; first keeps
            // the index of the earliest one.
            if (marks[i] != 0 && count++ == 0) first = i;
        }
        // Fatal, because with no marks the walk below would start from pixel 0, which is blank.
        ASSERT_GT(count, 0) << r;
        // One pixel wide: no 2 x 2 block is wholly marked.
        for (std::int32_t y = 0; y + 1 < n; ++y) {
            for (std::int32_t x = 0; x + 1 < n; ++x) {
                const auto m = [&](std::int32_t dx, std::int32_t dy) {
                    return marks[static_cast<std::size_t>(y + dy) * n + x + dx] != 0;
                };
                EXPECT_FALSE(m(0, 0) && m(1, 0) && m(0, 1) && m(1, 1)) << r << " at " << x << "," << y;
            }
        }
        // Connected: one walk through 8 neighbours reaches every mark.
        std::vector<char> seen(marks.size(), 0);
        std::deque<std::size_t> queue{first};
        seen[first] = 1;
        std::int32_t reached = 0;
        while (!queue.empty()) {
            const std::size_t i = queue.front();
            queue.pop_front();
            ++reached;
            const std::int32_t x = static_cast<std::int32_t>(i % n), y = static_cast<std::int32_t>(i / n);
            for (std::int32_t dy = -1; dy <= 1; ++dy) {
                for (std::int32_t dx = -1; dx <= 1; ++dx) {
                    const std::int32_t nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= n || ny >= n) continue;
                    const std::size_t j = static_cast<std::size_t>(ny) * n + nx;
                    if (marks[j] != 0 && !seen[j]) {
                        seen[j] = 1;
                        queue.push_back(j);
                    }
                }
            }
        }
        EXPECT_EQ(reached, count) << r;
        // And it goes round: about 2 pi r pixels of line.
        EXPECT_GT(count, 5 * r) << r;
    }
}

TEST(EdgeThreshold, AutoThresholdsFollowThePicture) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::int32_t, std::uint32_t>> counts;  // magnitude, pixels
        std::int32_t share;
        EdgeThresholds expected;
    };
    // In the texture row 600 of 1000 pixels lie at 40, so the median is 40 and three times that is
    // 120. In the rows with strong steps, the top 10 per cent, 100 pixels, reach from 900 down to
    // 200, while the top 1 per cent, 10 pixels, all lie at 900. In each row the low threshold is
    // half the high one, rounded down, as 1441 gives 720.
    const Case cases[] = {
        {"nothing counted: the floor", {}, 10, {24, 48}},
        {"flat and foggy: the floor", {{0, 900}, {4, 90}, {30, 10}}, 10, {24, 48}},
        {"busy texture: three times its median", {{40, 600}, {90, 300}, {400, 100}}, 10, {60, 120}},
        {"a few strong steps: the upper share", {{10, 850}, {200, 100}, {900, 50}}, 10, {100, 200}},
        {"a share of 1 per cent", {{10, 850}, {200, 100}, {900, 50}}, 1, {450, 900}},
        {"everything at the top: below the largest magnitude", {{1442, 10}}, 10, {720, 1441}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> histogram(kGradientBins, 0);
        // The magnitude is itself the bin index, so kGradientBins has to be larger than the
        // greatest one listed, 1442.
        for (const auto& [m, n] : c.counts) histogram[m] += n;
        const EdgeThresholds t = auto_edge_thresholds(histogram.data(), c.share);
        EXPECT_EQ(t.low, c.expected.low) << c.name;
        EXPECT_EQ(t.high, c.expected.high) << c.name;
    }
}

TEST(EdgeThreshold, GradientCountsAddUpByBands) {
    const std::int32_t w = 17, h = 13;
    const Bytes luma = noise_plane(w, h, 21);
    std::vector<std::uint32_t> whole(kGradientBins, 0), banded(kGradientBins, 0);
    count_gradients(luma.data(), w, h, 0, h, whole.data());
    // Bands start at rows 0, 4, 8 and 12, and the last is cut to end at 13. All of them add to the
    // same histogram, so a call must not clear it.
    for (std::int32_t y = 0; y < h; y += 4) count_gradients(luma.data(), w, h, y, y + 4 > h ? h : y + 4, banded.data());
    EXPECT_EQ(whole, banded);
    std::uint64_t total = 0;
    for (const std::uint32_t n : whole) total += n;
    // Odd columns 1 .. 15 of odd rows 1 .. 11.
    EXPECT_EQ(total, 8u * 6u);
}

}  // namespace
}  // namespace posterink
