/*
 * Checks bilateral_smooth through the bytes it returns and through its use of the heap. All but
 * the heap tests go through smooth(), which owns the returned block, copies it and turns null into
 * an empty Bytes; the heap tests call the function directly because they count requests and live
 * blocks. Pictures that must come back unchanged and noise that must shrink catch gross errors,
 * while the parameterised test recomputes each colour byte as a weighted mean. Whole-buffer
 * comparisons take in the row padding, which has to be zero in the result.
 */
#include "filters/bilateral/bilateral.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "image/heap.h"
#include "support/bmp_fixture.h"
#include "support/failing_heap.h"

namespace posterink {
namespace {

using testing::Bytes;
using testing::flat_pixels;
using testing::pattern_pixels;
using testing::stride_of;

// Runs the smoothing and hands back a copy of the result (empty on null).
Bytes smooth(const Bytes& px, std::int32_t w, std::int32_t h, std::int32_t radius,
             double sigma_space, double sigma_color) {
    // HeapPtr frees the returned block when the function leaves, so the bytes are copied out
    // before that. The height is widened first so that the byte count is formed in std::size_t.
    const std::int32_t stride = stride_of(w);
    HeapPtr<std::uint8_t> out(
        bilateral_smooth(px.data(), w, h, stride, radius, sigma_space, sigma_color));
    if (!out) return {};
    return Bytes(out.get(), out.get() + static_cast<std::size_t>(h) * stride);
}

TEST(BilateralUnchanged, FlatPicture) {
    const Bytes px = flat_pixels(9, 7, 10, 200, 77);
    EXPECT_EQ(smooth(px, 9, 7, 3, 3.0, 30.0), px);
}

TEST(BilateralUnchanged, SinglePixel) {
    const Bytes px = {1, 2, 250, 0};
    EXPECT_EQ(smooth(px, 1, 1, 3, 3.0, 30.0), px);
}

TEST(BilateralUnchanged, RadiusZeroCopies) {
    const Bytes px = pattern_pixels(6, 5, 4);
    EXPECT_EQ(smooth(px, 6, 5, 0, 3.0, 30.0), px);
}

// The colour weight across black and white is about exp(-108): nothing bleeds.
TEST(BilateralUnchanged, BlackAgainstWhiteStaysSharp) {
    const std::int32_t w = 8;
    const std::int32_t h = 6;
    Bytes px = flat_pixels(w, h, 0, 0, 0);
    // Colour bytes 12 to 23 of each row turn white, which is the right four of eight pixels. The
    // exponent comes from 3 * 255 * 255 = 195075 divided by 2 * 30 * 30 = 1800.
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t i = 3 * (w / 2); i < 3 * w; ++i) px[y * stride_of(w) + i] = 255;
    }
    EXPECT_EQ(smooth(px, w, h, 3, 3.0, 30.0), px);
}

TEST(BilateralNoise, SmallDifferencesArePulledTowardTheMean) {
    const std::int32_t w = 12;
    const std::int32_t h = 12;
    const std::int32_t stride = stride_of(w);
    Bytes px = flat_pixels(w, h, 128, 128, 128);
    // A fixed start value makes the noise the same on every run. The unsigned state may wrap, and
    // its top byte modulo 7 gives 0 to 6, hence values from 125 to 131.
    std::uint32_t state = 12345;
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t i = 0; i < 3 * w; ++i) {
            state = state * 1664525u + 1013904223u;
            px[y * stride + i] = static_cast<std::uint8_t>(125 + (state >> 24) % 7);
        }
    }
    // Mean of the squares minus the square of the mean, over the 432 colour bytes. Padding is left
    // out because it is not part of the noise.
    auto variance = [&](const Bytes& b) {
        double sum = 0.0;
        double sum2 = 0.0;
        for (std::int32_t y = 0; y < h; ++y) {
            for (std::int32_t i = 0; i < 3 * w; ++i) {
                sum += b[y * stride + i];
                sum2 += b[y * stride + i] * b[y * stride + i];
            }
        }
        const double n = 3.0 * w * h;
        return sum2 / n - (sum / n) * (sum / n);
    };
    const Bytes out = smooth(px, w, h, 3, 3.0, 30.0);
    ASSERT_FALSE(out.empty());
    // Seven equally likely values have a variance of (7 * 7 - 1) / 12 = 4, so about 1 is allowed
    // here. Colour distances stay within 3 * 6 * 6 = 108, which keeps the colour weight above
    // exp(-108 / 1800), about 0.94, so neighbours count almost fully.
    EXPECT_LT(variance(out), variance(px) / 4.0);
    // A mean with positive weights cannot leave the range of its inputs.
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t i = 0; i < 3 * w; ++i) {
            EXPECT_GE(out[y * stride + i], 125);
            EXPECT_LE(out[y * stride + i], 131);
        }
    }
}

// Cases are filled in by position, so swapping the two sigmas would still compile.
struct ReferenceCase {
    std::int32_t width;
    std::int32_t height;
    std::int32_t radius;
    double sigma_space;
    double sigma_color;
};

class BilateralReference : public ::testing::TestWithParam<ReferenceCase> {};

// Every output byte against a direct evaluation of the weighted mean: spatial
// Gaussian times colour Gaussian over the in-picture part of the window. The
// spatial normalisation cancels in the ratio and is left out here.
TEST_P(BilateralReference, MatchesDirectWeightedMean) {
    const ReferenceCase& c = GetParam();
    const std::int32_t stride = stride_of(c.width);
    // Non-zero padding in the input would show up if it were averaged in or copied to the output.
    Bytes px(static_cast<std::size_t>(c.height) * stride, 0xAB);
    for (std::int32_t y = 0; y < c.height; ++y) {
        for (std::int32_t x = 0; x < c.width; ++x) {
            for (std::int32_t ch = 0; ch < 3; ++ch) {
                px[y * stride + 3 * x + ch] =
                    static_cast<std::uint8_t>(90 + (x * 17 + y * 31 + ch * 7) % 61);
            }
        }
    }
    const Bytes before = px;
    const Bytes out = smooth(px, c.width, c.height, c.radius, c.sigma_space, c.sigma_color);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(px, before) << "input modified";

    auto at = [&](std::int32_t x, std::int32_t y, std::int32_t ch) {
        return static_cast<double>(px[y * stride + 3 * x + ch]);
    };
    for (std::int32_t y = 0; y < c.height; ++y) {
        for (std::int32_t x = 0; x < c.width; ++x) {
            // The centre pixel lies inside the picture and weighs exp(0) * exp(0) = 1, so den is
            // at least 1 and the division below needs no check.
            double num[3] = {0.0, 0.0, 0.0};
            double den = 0.0;
            for (std::int32_t ny = y - c.radius; ny <= y + c.radius; ++ny) {
                for (std::int32_t nx = x - c.radius; nx <= x + c.radius; ++nx) {
                    if (nx < 0 || ny < 0 || nx >= c.width || ny >= c.height) continue;
                    double colour2 = 0.0;
                    for (std::int32_t ch = 0; ch < 3; ++ch) {
                        const double d = at(nx, ny, ch) - at(x, y, ch);
                        colour2 += d * d;
                    }
                    const double space2 = (nx - x) * (nx - x) + (ny - y) * (ny - y);
                    const double weight =
                        std::exp(-space2 / (2.0 * c.sigma_space * c.sigma_space)) *
                        std::exp(-colour2 / (2.0 * c.sigma_color * c.sigma_color));
                    den += weight;
                    for (std::int32_t ch = 0; ch < 3; ++ch) num[ch] += weight * at(nx, ny, ch);
                }
            }
            for (std::int32_t ch = 0; ch < 3; ++ch) {
                const double mean = num[ch] / den;
                // A mean this close to a half would round either way.
                ASSERT_GT(std::fabs(mean - std::floor(mean) - 0.5), 1e-6);
                EXPECT_EQ(out[y * stride + 3 * x + ch], static_cast<int>(std::floor(mean + 0.5)))
                    << "pixel (" << x << ", " << y << ") channel " << ch;
            }
        }
        for (std::int32_t i = 3 * c.width; i < stride; ++i) {
            EXPECT_EQ(out[y * stride + i], 0) << "padding of row " << y;
        }
    }
}

// In the 9x7 case three pixels, x from 3 to 5 at y = 3, have a complete window of 49. In the 4x6
// case every window is cut off at the left or right edge.
INSTANTIATE_TEST_SUITE_P(Bilateral, BilateralReference,
                         ::testing::Values(ReferenceCase{9, 7, 3, 3.0, 30.0},
                                           ReferenceCase{5, 4, 1, 1.5, 12.0},
                                           ReferenceCase{4, 6, 2, 0.8, 50.0}));

TEST(BilateralHeap, TwoBlocksRequestedAndOnlyTheResultKept) {
    const Bytes px = pattern_pixels(4, 3, 2);
    testing::reset_heap_counters();
    std::uint8_t* out = bilateral_smooth(px.data(), 4, 3, stride_of(4), 3, 3.0, 30.0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(testing::heap_requests(), 2);
    EXPECT_EQ(testing::live_heap_blocks(), 1);
    heap_free(out);
    EXPECT_EQ(testing::live_heap_blocks(), 0);
}

TEST(BilateralHeap, EitherRequestFailingGivesNullWithoutLeak) {
    const Bytes px = pattern_pixels(4, 3, 2);
    // Failing the second request matters most, since the first block is held by then and must be
    // given back. The count has to restart for each failure object, as the second round expects 2
    // and not 3.
    for (int nth : {1, 2}) {
        testing::HeapFailure failure(nth);
        EXPECT_EQ(bilateral_smooth(px.data(), 4, 3, stride_of(4), 3, 3.0, 30.0), nullptr)
            << "request " << nth;
        EXPECT_EQ(testing::heap_requests(), nth) << "request " << nth;
        EXPECT_EQ(testing::live_heap_blocks(), 0) << "request " << nth;
    }
}

}  // namespace
}  // namespace posterink
