// The certified pass where it is weakest: pictures whose means sit on rounding
// boundaries, every instruction set Highway compiled it for, and its error
// bound against the error actually measured.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include "bmp/bmp24.h"
#include "filters/bilateral/bilateral.h"
#include "filters/bilateral/certified.h"
#include "filters/bilateral/fallback.h"
#include "filters/bilateral/path_choice.h"
#include "filters/bilateral/posterized.h"
#include "filters/tone.h"
#include "filters/bilateral/weights.h"
#include "image/heap.h"
#include "support/bmp_fixture.h"
#include "support/instruction_set_caps.h"

namespace posterink {
namespace {

using testing::Bytes;
using testing::pattern_pixels;
using testing::stride_of;

struct Picture {
    std::string name;
    std::int32_t width;
    std::int32_t height;
    Bytes pixels;  // padding zero, stride_of(width)
};

struct Params {
    std::int32_t radius = 3;
    double sigma_space = 3.0;
    double sigma_color = 30.0;
};

// The exact path's x = (1 / W) * A + 0.5 of each channel of pixel (x, y), by
// the plain form's own loops.
void exact_values(const Picture& p, const Params& q, const std::vector<double>& spatial,
                  std::int32_t x, std::int32_t y, double out[3]) {
    const std::int32_t stride = stride_of(p.width);
    const std::uint8_t* c = &p.pixels[static_cast<std::size_t>(y) * stride + 3 * x];
    const std::int32_t n = 2 * q.radius + 1;
    double w_sum = 0.0;
    double acc[3] = {0.0, 0.0, 0.0};
    for (std::int32_t dy = -q.radius; dy <= q.radius; ++dy) {
        if (y + dy < 0 || y + dy >= p.height) continue;
        for (std::int32_t dx = -q.radius; dx <= q.radius; ++dx) {
            if (x + dx < 0 || x + dx >= p.width) continue;
            const std::uint8_t* v =
                &p.pixels[static_cast<std::size_t>(y + dy) * stride + 3 * (x + dx)];
            std::int32_t dist2 = 0;
            for (int k = 0; k < 3; ++k) dist2 += (v[k] - c[k]) * (v[k] - c[k]);
            const double w = spatial[static_cast<std::size_t>((dy + q.radius) * n + dx + q.radius)] *
                             colour_weight(dist2, q.sigma_color);
            w_sum += w;
            for (int k = 0; k < 3; ++k) acc[k] += static_cast<double>(v[k]) * w;
        }
    }
    const double inv = 1.0 / w_sum;
    for (int k = 0; k < 3; ++k) out[k] = inv * acc[k] + 0.5;
}

std::vector<double> spatial_table(const Params& q) {
    const auto n = static_cast<std::size_t>(2 * q.radius + 1);
    std::vector<double> table(n * n);
    build_spatial_weights(table.data(), q.radius, q.sigma_space);
    return table;
}

Picture two_colour(std::string name, std::int32_t w, std::int32_t h, std::uint8_t a,
                   std::uint8_t b, bool (*pick)(std::int32_t, std::int32_t, std::int32_t)) {
    Picture p{std::move(name), w, h, Bytes(static_cast<std::size_t>(h) * stride_of(w), 0)};
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            for (std::int32_t k = 0; k < 3; ++k) {
                p.pixels[static_cast<std::size_t>(y) * stride_of(w) + 3 * x + k] =
                    pick(x, y, k) ? b : a;
            }
        }
    }
    return p;
}

// A periodic tile of two close values, chosen among random ones as the one
// that puts the most channel means within 1e-3 of a rounding boundary.
Picture searched_tile(std::uint8_t a, std::uint8_t b) {
    const std::int32_t period = 5;
    const std::int32_t w = 40;
    const std::int32_t h = 24;
    const Params q;
    const std::vector<double> spatial = spatial_table(q);
    Picture best;
    int best_close = -1;
    std::uint32_t state = 99;
    for (int trial = 0; trial < 60; ++trial) {
        std::vector<bool> tile(period * period * 3);
        for (std::size_t i = 0; i < tile.size(); ++i) {
            state = state * 1664525u + 1013904223u;
            tile[i] = (state >> 31) != 0;
        }
        Picture p{"searched tile", w, h, Bytes(static_cast<std::size_t>(h) * stride_of(w), 0)};
        for (std::int32_t y = 0; y < h; ++y) {
            for (std::int32_t x = 0; x < w; ++x) {
                for (std::int32_t k = 0; k < 3; ++k) {
                    p.pixels[static_cast<std::size_t>(y) * stride_of(w) + 3 * x + k] =
                        tile[((y % period) * period + x % period) * 3 + k] ? b : a;
                }
            }
        }
        int close = 0;
        for (std::int32_t y = 0; y < h; y += 2) {
            for (std::int32_t x = 0; x < period; ++x) {
                double v[3];
                exact_values(p, q, spatial, x + q.radius, y, v);
                for (double m : v) close += std::fabs(m - std::floor(m) - 0.5) > 0.499 ? 1 : 0;
            }
        }
        if (close > best_close) {
            best_close = close;
            best = p;
        }
    }
    return best;
}

std::vector<Picture> boundary_pictures() {
    std::vector<Picture> pictures;
    pictures.push_back(two_colour("31/32 checkerboard", 45, 23, 31, 32,
                                  [](std::int32_t x, std::int32_t y, std::int32_t) {
                                      return (x + y) % 2 == 0;
                                  }));
    pictures.push_back(two_colour("100/101 checkerboard", 45, 23, 100, 101,
                                  [](std::int32_t x, std::int32_t y, std::int32_t) {
                                      return (x + y) % 2 == 0;
                                  }));
    pictures.push_back(two_colour("0/255 checkerboard", 33, 19, 0, 255,
                                  [](std::int32_t x, std::int32_t y, std::int32_t) {
                                      return (x + y) % 2 == 0;
                                  }));
    pictures.push_back(two_colour("100/101 stripes per channel", 41, 17, 100, 101,
                                  [](std::int32_t x, std::int32_t y, std::int32_t k) {
                                      return (x + 2 * y + k) % 3 == 0;
                                  }));
    pictures.push_back(searched_tile(100, 101));
    pictures.push_back(searched_tile(31, 32));
    pictures.push_back(Picture{"random", 61, 37, pattern_pixels(61, 37, 11)});
    return pictures;
}

Picture bundled_sample() {
    std::int32_t w = 0;
    std::int32_t h = 0;
    std::int32_t stride = 0;
    const HeapPtr<std::uint8_t> sample(load_bmp24(POSTERINK_SAMPLE_BMP, &w, &h, &stride));
    if (!sample) return {};
    return Picture{"bundled sample", w, h,
                   Bytes(sample.get(), sample.get() + static_cast<std::size_t>(h) * stride)};
}

::testing::AssertionResult same_as_reference(const Picture& p, const Params& q = {}) {
    const std::int32_t stride = stride_of(p.width);
    const HeapPtr<std::uint8_t> fast(bilateral_smooth_with(BilateralPath::kCertified,
                                                           p.pixels.data(), p.width, p.height,
                                                           stride, q.radius, q.sigma_space,
                                                           q.sigma_color));
    const HeapPtr<std::uint8_t> plain(bilateral_smooth_reference(
        p.pixels.data(), p.width, p.height, stride, q.radius, q.sigma_space, q.sigma_color));
    if (!fast || !plain) return ::testing::AssertionFailure() << p.name << ": no result";
    const std::size_t size = static_cast<std::size_t>(p.height) * stride;
    for (std::size_t i = 0; i < size; ++i) {
        if (fast.get()[i] != plain.get()[i]) {
            return ::testing::AssertionFailure()
                   << p.name << ", radius " << q.radius << ": byte " << i % stride % 3
                   << " of pixel (" << i % stride / 3 << ", " << i / stride << ") is "
                   << int{fast.get()[i]} << ", reference " << int{plain.get()[i]};
        }
    }
    return ::testing::AssertionSuccess();
}

// Every target's unpacking gives each channel's bytes as floats, for every
// remainder of its vectors, reading no byte past the row's last pixel (the
// row ends where ASan's guard begins).
TEST(BilateralCertified, RowsUnpackToFloatsOnEveryTarget) {
    for (const InstructionSet cap : testing::instruction_set_caps()) {
        const testing::CappedAt capped(cap);
        for (std::int32_t width = 0; width <= 70; ++width) {
            std::vector<std::uint8_t> row(3 * static_cast<std::size_t>(width));
            for (std::size_t i = 0; i < row.size(); ++i) {
                row[i] = static_cast<std::uint8_t>(i * 97 + 255);
            }
            std::vector<float> b(static_cast<std::size_t>(width) + 1, -1.0f);
            std::vector<float> g = b;
            std::vector<float> r = b;
            certified_unpack_floats(row.data(), width, b.data(), g.data(), r.data());
            for (std::int32_t x = 0; x < width; ++x) {
                const std::size_t at = 3 * static_cast<std::size_t>(x);
                ASSERT_EQ(b[x], row[at])
                    << width << " wide at " << x << " on " << capped.name();
                ASSERT_EQ(g[x], row[at + 1]) << width << " wide at " << x;
                ASSERT_EQ(r[x], row[at + 2]) << width << " wide at " << x;
            }
            EXPECT_EQ(b[width], -1.0f);
            EXPECT_EQ(g[width], -1.0f);
            EXPECT_EQ(r[width], -1.0f);
        }
    }
}

TEST(BilateralCertified, RoundingBoundaryPicturesOnEveryTarget) {
    const std::vector<Picture> pictures = boundary_pictures();
    for (const InstructionSet cap : testing::instruction_set_caps()) {
        const testing::CappedAt capped(cap);
        // The log shows which targets this processor actually ran: Highway
        // cannot run one the processor lacks.
        std::printf("certified pass on %s\n", capped.name().c_str());
        for (const Picture& p : pictures) {
            EXPECT_TRUE(same_as_reference(p)) << "on " << capped.name();
            // The level-decided form, with levels of steps 32 and 51.
            for (const std::int32_t levels : {8, 5}) {
                const std::int32_t stride = stride_of(p.width);
                const HeapPtr<std::uint8_t> plain(bilateral_smooth_reference(
                    p.pixels.data(), p.width, p.height, stride, 3, 3.0, 30.0));
                const HeapPtr<std::uint8_t> fused(bilateral_smooth_posterized(
                    p.pixels.data(), p.width, p.height, stride, 3, 3.0, 30.0, levels));
                ASSERT_TRUE(plain && fused);
                posterize(plain.get(), p.width, p.height, stride, levels);
                EXPECT_EQ(std::memcmp(plain.get(), fused.get(), p.pixels.size()), 0)
                    << p.name << ", " << levels << " levels, on " << capped.name();
            }
        }
        EXPECT_TRUE(same_as_reference(pictures.back(), Params{5, 2.0, 12.0}))
            << "on " << capped.name();
    }
}

// The pass's exponential on every target, against exp2, within the error
// measured exhaustively over [0, 1] (bench/exp2_error.cpp), and over the
// whole range of t within that and the range reduction's error: exact
// scaling by 2^floor(t), and t + 1 rounded for t in (-1/2, 0), where it even
// rounds to 1.
TEST(BilateralCertified, ExponentialWithinItsMeasuredError) {
    std::vector<float> t;
    for (std::uint32_t bits = 0; bits < 0x3F800000u; bits += 997) {
        float f;
        std::memcpy(&f, &bits, sizeof f);
        t.push_back(f);
    }
    for (float f = -125.0f; f <= 0.0f; f += 0.0078125f * 1.37f) t.push_back(f);
    for (float f = -0.5f; f < -1e-30f; f *= 0.75f) t.push_back(f);
    for (const float f : {-0x1p-26f, -0x1p-25f, -0x1.8p-25f, -0x1p-24f, -1e-20f, -0.4999999f}) {
        t.push_back(f);
    }
    t.push_back(std::nextafter(1.0f, 0.0f));
    t.push_back(-125.0f);
    std::vector<float> out(t.size());
    for (const InstructionSet cap : testing::instruction_set_caps()) {
        const testing::CappedAt capped(cap);
        certified_exp2(t.data(), out.data(), t.size());
        double worst = 0.0;
        for (std::size_t i = 0; i < t.size(); ++i) {
            const double error = std::fabs(out[i] / std::exp2(static_cast<double>(t[i])) - 1.0);
            worst = error > worst ? error : worst;
        }
        EXPECT_LE(worst, kExp2Error + kRangeReductionError) << "on " << capped.name();
    }
}

#if defined(__x86_64__) || defined(__i386__)
// On AVX-512 the pass flushes results below the normal range to zero while it
// runs: the caller's floating-point state must come back as it was, on every
// target, also when the caller had set a rounding mode or flushing of its own.
TEST(BilateralCertified, FloatingPointStateComesBackAsItWas) {
    const std::uint8_t black_white[6] = {0, 0, 0, 255, 255, 255};
    Bytes pixels(static_cast<std::size_t>(stride_of(64)) * 40);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = black_white[i % 6];
    std::vector<float> t(64, -130.0f);
    std::vector<float> out(t.size());
    const unsigned int saved = _mm_getcsr();
    for (const InstructionSet cap : testing::instruction_set_caps()) {
        const testing::CappedAt capped(cap);
        for (const unsigned int mode : {0x1F80u, 0x3F80u, 0x9FC0u}) {
            _mm_setcsr(mode);
            certified_exp2(t.data(), out.data(), t.size());
            const HeapPtr<std::uint8_t> smoothed(bilateral_smooth_posterized(
                pixels.data(), 64, 40, stride_of(64), 3, 3.0, 30.0, 8));
            const unsigned int after = _mm_getcsr();
            _mm_setcsr(saved);
            ASSERT_TRUE(smoothed);
            // The exception flags (the low six bits) may have been raised.
            EXPECT_EQ(after & ~0x3Fu, mode) << "on " << capped.name();
        }
    }
}
#endif

// Every channel the pass computes lies within its delta of the exact value,
// and that delta is never above the largest one the bound allows. Prints the
// largest error seen and how close it came to the bound.
TEST(BilateralCertified, MeasuredErrorStaysWithinTheBound) {
    std::vector<Picture> pictures = boundary_pictures();
    pictures.push_back(bundled_sample());
    ASSERT_FALSE(pictures.back().pixels.empty());
    pictures.push_back(Picture{"random, 130 wide", 130, 27, pattern_pixels(130, 27, 21)});
    const std::vector<Params> params = {
        {3, 3.0, 30.0},   {1, 1.5, 12.0},    {5, 2.0, 20.0},   {3, 3.0, 0.5},
        {3, 0.6, 1e4},    {15, 4.0, 30.0},   {3, 50.0, 255.0}, {5, 80.0, 600.0},
        {1, 50.0, 1000.0}, {15, 50.0, 400.0}, {15, 60.0, 1000.0},
        // Spatial weights of exactly 0 at the window's far taps.
        {15, 0.3, 30.0}};
    for (const Params& q : params) {
        const std::vector<double> spatial = spatial_table(q);
        std::vector<float> log2_spatial(spatial.size());
        CertifiedConstants constants{};
        ASSERT_TRUE(certify_parameters(spatial.data(), q.radius, q.sigma_color,
                                       log2_spatial.data(), &constants));
        double largest_error = 0.0;
        double largest_share = 0.0;
        for (const Picture& p : pictures) {
            // Radius 15 leaves out the bundled sample only, for the time its
            // exact sums would take.
            if (p.width <= 2 * q.radius + 16 || (q.radius == 15 && p.width * p.height > 10000)) {
                continue;
            }
            std::vector<float> measured(4 * static_cast<std::size_t>(p.width) * p.height, NAN);
            ASSERT_TRUE(bilateral_certified_measure(p.pixels.data(), p.width, p.height,
                                                    stride_of(p.width), q.radius,
                                                    q.sigma_space, q.sigma_color,
                                                    measured.data()));
            for (std::int32_t y = 0; y < p.height; ++y) {
                for (std::int32_t x = q.radius; x < p.width - q.radius; ++x) {
                    const float* m = &measured[4 * (static_cast<std::size_t>(y) * p.width + x)];
                    ASSERT_LE(m[3], constants.largest_delta * 1.001) << p.name;
                    double exact[3];
                    exact_values(p, q, spatial, x, y, exact);
                    for (int k = 0; k < 3; ++k) {
                        const double centre =
                            p.pixels[static_cast<std::size_t>(y) * stride_of(p.width) + 3 * x + k];
                        const double error = std::fabs(m[k] - (exact[k] - centre));
                        ASSERT_LE(error, m[3]) << p.name << " pixel (" << x << ", " << y
                                               << ") channel " << k << " radius " << q.radius;
                        largest_error = error > largest_error ? error : largest_error;
                        const double share = error / m[3];
                        largest_share = share > largest_share ? share : largest_share;
                    }
                }
            }
        }
        std::printf("radius %d, sigmas %g, %g: bound %.3g, largest error %.3g, at most %.3f of "
                    "its pixel's delta\n",
                    q.radius, q.sigma_space, q.sigma_color, constants.largest_delta,
                    largest_error, largest_share);
    }
}

// Vertical stripes of two colours (a, a + (11, 5, 3)) with the colour sigma
// chosen so that each stripe's weight is exactly half of every window's: all
// means sit on a rounding boundary in two channels, so the pass leaves every
// pixel uncertain and gives rows over to the exact kernel. Random rows below
// the stripes bring it back.
TEST(BilateralCertified, PictureOfNothingButBoundariesGivesTheSameBytes) {
    const Params spatial_only{3, 3.0, 30.0};
    const std::vector<double> spatial = spatial_table(spatial_only);
    double even = 0.0;
    double odd = 0.0;
    for (std::int32_t i = 0; i < 7; ++i) {
        for (std::int32_t j = 0; j < 7; ++j) (j % 2 == 1 ? even : odd) += spatial[i * 7 + j];
    }
    const double dist2 = 11 * 11 + 5 * 5 + 3 * 3;
    const Params q{3, 3.0, std::sqrt(-dist2 / std::log(even / odd) / 2.0)};
    const std::int32_t w = 96;
    const std::int32_t h = 120;
    const std::int32_t stripe_rows = 12;
    Picture p{"boundary stripes", w, h, pattern_pixels(w, h, 8)};
    const std::uint8_t a[3] = {40, 90, 200};
    const std::uint8_t delta[3] = {11, 5, 3};
    for (std::int32_t y = 0; y < stripe_rows; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            for (std::int32_t k = 0; k < 3; ++k) {
                p.pixels[static_cast<std::size_t>(y) * stride_of(w) + 3 * x + k] =
                    static_cast<std::uint8_t>(a[k] + (x % 2 == 1 ? delta[k] : 0));
            }
        }
    }
    std::vector<float> measured(4 * static_cast<std::size_t>(w) * h, NAN);
    ASSERT_TRUE(bilateral_certified_measure(p.pixels.data(), w, h, stride_of(w), q.radius,
                                            q.sigma_space, q.sigma_color, measured.data()));
    std::int32_t uncertain = 0;
    const std::int32_t boundary_rows = stripe_rows - q.radius;
    for (std::int32_t y = 0; y < boundary_rows; ++y) {
        for (std::int32_t x = q.radius; x < w - q.radius; ++x) {
            const float* m = &measured[4 * (static_cast<std::size_t>(y) * w + x)];
            uncertain += std::floor(m[0] - m[3]) != std::floor(m[0] + m[3]) ? 1 : 0;
        }
    }
    EXPECT_EQ(uncertain, boundary_rows * (w - 2 * q.radius))
        << "every mean of the stripes should sit on a boundary";
    EXPECT_TRUE(same_as_reference(p, q));
}

// After the stripes send rows to the exact kernel the pass takes over again
// further down; the window of its first row needs single-precision rows and
// pair weights of rows the exact kernel ran alone. Stripes again near the
// bottom, and bands cut inside the exact run, check each way in and out.
TEST(BilateralCertified, PassResumesAfterARunOfExactRows) {
    const std::int32_t w = 40;
    const std::int32_t h = 2 * kExactRowsAfterUncertain + 60;
    Picture p{"stripes, random, stripes", w, h, pattern_pixels(w, h, 17)};
    const std::vector<double> spatial = spatial_table(Params{});
    double even = 0.0;
    double odd = 0.0;
    for (std::int32_t i = 0; i < 7; ++i) {
        for (std::int32_t j = 0; j < 7; ++j) (j % 2 == 1 ? even : odd) += spatial[i * 7 + j];
    }
    const Params q{3, 3.0, std::sqrt(-(11.0 * 11 + 5 * 5 + 3 * 3) / std::log(even / odd) / 2.0)};
    const std::uint8_t a[3] = {40, 90, 200};
    const std::uint8_t delta[3] = {11, 5, 3};
    for (const std::int32_t first : {0, kExactRowsAfterUncertain + 30}) {
        for (std::int32_t y = first; y < first + 10; ++y) {
            for (std::int32_t x = 0; x < w; ++x) {
                for (std::int32_t k = 0; k < 3; ++k) {
                    p.pixels[static_cast<std::size_t>(y) * stride_of(w) + 3 * x + k] =
                        static_cast<std::uint8_t>(a[k] + (x % 2 == 1 ? delta[k] : 0));
                }
            }
        }
    }
    EXPECT_TRUE(same_as_reference(p, q));
    const HeapPtr<std::uint8_t> plain(bilateral_smooth_reference(
        p.pixels.data(), w, h, stride_of(w), q.radius, q.sigma_space, q.sigma_color));
    ASSERT_TRUE(plain);
    Bytes out(p.pixels.size(), 0xCD);
    for (const auto& [y0, y1] : std::vector<std::pair<std::int32_t, std::int32_t>>{
             {0, 100}, {100, kExactRowsAfterUncertain + 2}, {kExactRowsAfterUncertain + 2, h}}) {
        ASSERT_TRUE(bilateral_smooth_rows_with(BilateralPath::kCertified, p.pixels.data(),
                                               out.data(), w, h, stride_of(w), q.radius,
                                               q.sigma_space, q.sigma_color, y0, y1));
    }
    EXPECT_EQ(out, Bytes(plain.get(), plain.get() + out.size()));
}

// Windows too wide for the ring of pair weights have every tap's weight
// computed afresh; large sigmas flatten the weights towards a plain mean.
TEST(BilateralCertified, WideWindowsAndLargeSigmasGiveTheSameBytes) {
    struct Case {
        Params q;
        std::int32_t w, h;
        bool direct_sums;
    };
    const std::vector<Case> cases = {
        {{15, 4.0, 30.0}, 160, 40, true},     {{10, 3.0, 30.0}, 500, 24, true},
        {{15, 50.0, 400.0}, 137, 35, true},  {{15, 60.0, 1000.0}, 101, 33, false},
        {{3, 50.0, 255.0}, 120, 30, false},  {{5, 80.0, 1000.0}, 120, 30, false},
        {{1, 50.0, 700.0}, 120, 30, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(!pair_ring_fits(c.q.radius, c.w), c.direct_sums)
            << c.w << " wide, radius " << c.q.radius;
        const Picture noise{"random", c.w, c.h, pattern_pixels(c.w, c.h, 9)};
        EXPECT_TRUE(same_as_reference(noise, c.q));
        Picture smooth{"ramps", c.w, c.h, Bytes(static_cast<std::size_t>(c.h) * stride_of(c.w))};
        for (std::int32_t y = 0; y < c.h; ++y) {
            for (std::int32_t x = 0; x < 3 * c.w; ++x) {
                smooth.pixels[static_cast<std::size_t>(y) * stride_of(c.w) + x] =
                    static_cast<std::uint8_t>((x / 3 * 3 + y * 2 + x % 3 * 50) % 256);
            }
        }
        EXPECT_TRUE(same_as_reference(smooth, c.q));
    }
}

// The multiplier gives every byte's level at every level count, and none
// outside 1..256, where posterisation leaves the bytes alone.
TEST(BilateralCertified, LevelMultiplierGivesEveryBytesLevel) {
    for (std::int32_t levels = 1; levels <= 256; ++levels) {
        const std::int32_t m = posterize_level_multiplier(levels);
        const std::int32_t step = 256 / levels;
        for (std::int32_t byte = 0; byte < 256; ++byte) {
            ASSERT_EQ((byte * m) >> 16, byte / step) << levels << " levels, byte " << byte;
        }
    }
    EXPECT_EQ(posterize_level_multiplier(0), 0);
    EXPECT_EQ(posterize_level_multiplier(257), 0);
}

// The level-decided form against the plain form posterised: pictures whose
// means sit on rounding boundaries inside a level (most of them) and on level
// boundaries (31/32, 63/64 and 127/128 checkerboards), every level count
// including those whose steps are not powers of two and those outside
// 1..256, whole and in bands sharing one set of tables.
TEST(BilateralCertified, LevelDecidedFormGivesThePlainFormsLevels) {
    std::vector<Picture> pictures = boundary_pictures();
    for (const std::uint8_t a : {63, 127, 95}) {
        pictures.push_back(two_colour(std::to_string(a) + " checkerboard", 45, 23, a,
                                      static_cast<std::uint8_t>(a + 1),
                                      [](std::int32_t x, std::int32_t y, std::int32_t) {
                                          return (x + y) % 2 == 0;
                                      }));
    }
    pictures.push_back(bundled_sample());
    const std::vector<Params> params = {{3, 3.0, 30.0}, {1, 1.5, 12.0}, {5, 2.0, 20.0},
                                        {15, 4.0, 30.0}, {3, 50.0, 255.0}};
    for (const std::int32_t levels : {8, 1, 2, 3, 4, 5, 16, 32, 64, 128, 255, 256, 0, 300}) {
        for (const Params& q : params) {
            for (const Picture& p : pictures) {
                if (q.radius == 15 && p.width * p.height > 10000) continue;
                if ((levels != 8 || q.radius != 3) && p.width * p.height > 10000) continue;
                const std::int32_t stride = stride_of(p.width);
                const HeapPtr<std::uint8_t> plain(bilateral_smooth_reference(
                    p.pixels.data(), p.width, p.height, stride, q.radius, q.sigma_space,
                    q.sigma_color));
                ASSERT_TRUE(plain);
                posterize(plain.get(), p.width, p.height, stride, levels);
                const Bytes expected(plain.get(), plain.get() + p.pixels.size());
                const std::string what = p.name + ", radius " + std::to_string(q.radius) +
                                         ", " + std::to_string(levels) + " levels";
                const HeapPtr<std::uint8_t> fused(bilateral_smooth_posterized(
                    p.pixels.data(), p.width, p.height, stride, q.radius, q.sigma_space,
                    q.sigma_color, levels));
                ASSERT_TRUE(fused) << what;
                EXPECT_EQ(Bytes(fused.get(), fused.get() + p.pixels.size()), expected) << what;
                SharedBilateralTables tables;
                ASSERT_TRUE(build_shared_bilateral_tables(
                    fastest_bilateral_path(), p.pixels.data(), p.width, p.height, stride,
                    q.radius, q.sigma_space, q.sigma_color, &tables));
                Bytes bands(p.pixels.size(), 0xCD);
                const std::int32_t cut = p.height / 3;
                for (const auto& [y0, y1] : std::vector<std::pair<std::int32_t, std::int32_t>>{
                         {0, cut}, {cut, p.height}}) {
                    ASSERT_TRUE(bilateral_smooth_posterize_rows(tables.tables, p.pixels.data(),
                                                                bands.data(), p.width, p.height,
                                                                stride, levels, y0, y1));
                }
                EXPECT_EQ(bands, expected) << what << " in bands";
            }
        }
    }
}

// Where the bound is not derived the exact path runs, with the same bytes.
TEST(BilateralCertified, ParametersOutsideTheBoundGoExact) {
    const std::vector<Params> outside = {{16, 4.0, 30.0}, {3, 3.0, 0.0}, {3, 3.0, 1e-30}};
    for (const Params& q : outside) {
        const std::vector<double> spatial = spatial_table(q);
        std::vector<float> log2_spatial(spatial.size());
        CertifiedConstants constants{};
        EXPECT_FALSE(certify_parameters(spatial.data(), q.radius, q.sigma_color,
                                        log2_spatial.data(), &constants))
            << "radius " << q.radius << " sigma_color " << q.sigma_color;
        EXPECT_TRUE(same_as_reference(Picture{"random", 70, 20, pattern_pixels(70, 20, 4)}, q));
    }
}

// Vertical stripes of b - 1 and b in each channel (b = 32, 64 and 128, level
// boundaries of 8 levels, and within a level of 7), with the colour sigma
// that gives each stripe exactly half of every window's weight at radius 3
// and sigma_space 3: every mean sits on b - 1/2, where the byte and the level
// are decided by the last bits of the sums.
std::pair<Picture, Params> balanced_stripes() {
    const std::vector<double> spatial = spatial_table(Params{});
    double same = 0.0;
    double other = 0.0;
    for (std::int32_t i = 0; i < 7; ++i) {
        for (std::int32_t j = 0; j < 7; ++j) (j % 2 == 1 ? other : same) += spatial[i * 7 + j];
    }
    const Params q{3, 3.0, std::sqrt(-3.0 / std::log(same / other) / 2.0)};
    Picture p{"balanced stripes on level boundaries", 64, 20, pattern_pixels(64, 20, 3)};
    const std::uint8_t b[3] = {32, 64, 128};
    for (std::int32_t y = 0; y < p.height; ++y) {
        for (std::int32_t x = 0; x < p.width; ++x) {
            for (std::int32_t k = 0; k < 3; ++k) {
                p.pixels[static_cast<std::size_t>(y) * stride_of(p.width) + 3 * x + k] =
                    static_cast<std::uint8_t>(b[k] - (x % 2 == 0 ? 1 : 0));
            }
        }
    }
    return {p, q};
}

// Two values of every channel on either side of a level boundary of the
// given level count (a = k * step - 1, b = k * step), laid out by pick.
Picture on_level_boundary(const std::string& name, std::int32_t levels, std::int32_t k,
                          bool (*pick)(std::int32_t, std::int32_t, std::int32_t)) {
    const std::int32_t step = 256 / levels;
    const std::int32_t b = k * step > 255 ? 255 : k * step;
    return two_colour(name + " on the boundary " + std::to_string(b) + " of " +
                          std::to_string(levels) + " levels",
                      67, 29, static_cast<std::uint8_t>(b - 1), static_cast<std::uint8_t>(b),
                      pick);
}

// Tiles, stripes and random two-level pictures on level boundaries, the
// whole output against the plain form posterised, with the rule that gives
// rows to the exact kernel after a bad one turned off: every row then goes
// through the pass's vector decisions and the exact recomputation of each
// uncertain pixel, on every instruction set. The byte-decided pass too.
TEST(BilateralCertified, AdversarialPicturesThroughThePassesOwnDecisions) {
    set_exact_row_runs(false);
    std::vector<std::pair<Picture, std::int32_t>> cases;
    for (const std::int32_t levels : {8, 5, 3, 2, 7, 64, 256}) {
        const std::int32_t middle = levels / 2 > 0 ? levels / 2 : 1;
        cases.emplace_back(on_level_boundary("2x2 tiles", levels, middle,
                                             [](std::int32_t x, std::int32_t y, std::int32_t k) {
                                                 return (x / 2 + y / 2 + k) % 2 == 0;
                                             }),
                           levels);
        cases.emplace_back(on_level_boundary("stripes", levels, 1,
                                             [](std::int32_t x, std::int32_t, std::int32_t k) {
                                                 return (x + k) % 3 == 0;
                                             }),
                           levels);
        cases.emplace_back(on_level_boundary("rows", levels, middle,
                                             [](std::int32_t, std::int32_t y, std::int32_t k) {
                                                 return (y + k) % 2 == 0;
                                             }),
                           levels);
        cases.emplace_back(on_level_boundary("random two-level", levels, middle,
                                             [](std::int32_t x, std::int32_t y, std::int32_t k) {
                                                 // Unsigned: the products wrap.
                                                 const std::uint32_t h =
                                                     static_cast<std::uint32_t>(x) * 73856093u ^
                                                     static_cast<std::uint32_t>(y) * 19349663u ^
                                                     static_cast<std::uint32_t>(k) * 83492791u;
                                                 return ((h * 2654435761u) >> 31) != 0;
                                             }),
                           levels);
    }
    const std::vector<Params> params = {{3, 3.0, 30.0}, {2, 3.0, 30.0}, {5, 5.0, 50.0}};
    for (const Params& q : params) {
        for (const auto& [p, levels] : cases) {
            const std::int32_t stride = stride_of(p.width);
            const HeapPtr<std::uint8_t> plain(bilateral_smooth_reference(
                p.pixels.data(), p.width, p.height, stride, q.radius, q.sigma_space,
                q.sigma_color));
            ASSERT_TRUE(plain);
            const Bytes smoothed(plain.get(), plain.get() + p.pixels.size());
            posterize(plain.get(), p.width, p.height, stride, levels);
            const Bytes expected(plain.get(), plain.get() + p.pixels.size());
            for (const InstructionSet cap : testing::instruction_set_caps()) {
                const testing::CappedAt capped(cap);
                const std::string what = p.name + ", radius " + std::to_string(q.radius) +
                                         " on " + capped.name();
                const HeapPtr<std::uint8_t> fused(bilateral_smooth_posterized(
                    p.pixels.data(), p.width, p.height, stride, q.radius, q.sigma_space,
                    q.sigma_color, levels));
                ASSERT_TRUE(fused) << what;
                ASSERT_EQ(Bytes(fused.get(), fused.get() + p.pixels.size()), expected) << what;
                const HeapPtr<std::uint8_t> bytes(
                    bilateral_smooth_with(BilateralPath::kCertified, p.pixels.data(), p.width,
                                          p.height, stride, q.radius, q.sigma_space,
                                          q.sigma_color));
                ASSERT_TRUE(bytes) << what;
                ASSERT_EQ(Bytes(bytes.get(), bytes.get() + p.pixels.size()), smoothed) << what;
            }
        }
    }
    // The balanced stripes: no pixel's level is certain, and each is
    // recomputed by itself.
    {
        const auto [p, q] = balanced_stripes();
        const std::int32_t stride = stride_of(p.width);
        const HeapPtr<std::uint8_t> plain(bilateral_smooth_reference(
            p.pixels.data(), p.width, p.height, stride, q.radius, q.sigma_space, q.sigma_color));
        ASSERT_TRUE(plain);
        posterize(plain.get(), p.width, p.height, stride, 8);
        const Bytes expected(plain.get(), plain.get() + p.pixels.size());
        for (const InstructionSet cap : testing::instruction_set_caps()) {
            const testing::CappedAt capped(cap);
            const HeapPtr<std::uint8_t> fused(bilateral_smooth_posterized(
                p.pixels.data(), p.width, p.height, stride, q.radius, q.sigma_space,
                q.sigma_color, 8));
            ASSERT_TRUE(fused);
            EXPECT_EQ(Bytes(fused.get(), fused.get() + p.pixels.size()), expected)
                << p.name << " on " << capped.name();
        }
    }
    // The pass does decide levels on the other pictures: most of their
    // pixels are certain, the rest recomputed.
    std::int32_t decided = 0;
    std::int32_t total = 0;
    for (const auto& [p, levels] : cases) {
        const Params q;
        std::vector<float> measured(4 * static_cast<std::size_t>(p.width) * p.height, NAN);
        ASSERT_TRUE(bilateral_certified_measure(p.pixels.data(), p.width, p.height,
                                                stride_of(p.width), q.radius, q.sigma_space,
                                                q.sigma_color, measured.data()));
        const std::int32_t m = posterize_level_multiplier(levels);
        for (std::int32_t y = 0; y < p.height; ++y) {
            for (std::int32_t x = q.radius; x < p.width - q.radius; ++x) {
                const float* v = &measured[4 * (static_cast<std::size_t>(y) * p.width + x)];
                bool certain = true;
                for (int k = 0; k < 3; ++k) {
                    const std::int32_t c =
                        p.pixels[static_cast<std::size_t>(y) * stride_of(p.width) + 3 * x + k];
                    const auto level = [&](float end) {
                        const std::int32_t byte = c + static_cast<std::int32_t>(std::floor(end));
                        return ((byte < 0 ? 0 : byte > 255 ? 255 : byte) * m) >> 16;
                    };
                    certain = certain && level(v[k] - v[3]) == level(v[k] + v[3]);
                }
                decided += certain ? 1 : 0;
                ++total;
            }
        }
    }
    std::printf("levels the pass decided on the level-boundary pictures: %d of %d pixels\n",
                decided, total);
    EXPECT_GT(decided, total / 10);
    EXPECT_LT(decided, total);
    set_exact_row_runs(true);
}

// A host program's rounding mode reaches none of the smoothing's arithmetic:
// under rounding down, up and towards zero the weight tables and the pass's
// sums and deltas are those of rounding to nearest, to the bit, every path
// gives the bytes the plain form gives under rounding to nearest, on every
// instruction set, and the host's mode comes back afterwards.
TEST(BilateralCertified, HostsRoundingModeChangesNoByte) {
    constexpr std::int32_t kLargest = 3 * 255 * 255;
    const auto tables = [] {
        std::vector<double> t(kLargest + 1 + 49);
        build_colour_weights(t.data(), kLargest, 30.0);
        build_spatial_weights(t.data() + kLargest + 1, 3, 3.0);
        return t;
    };
    const Picture noise{"random", 70, 16, pattern_pixels(70, 16, 5)};
    const auto measure = [&noise] {
        std::vector<float> m(4 * static_cast<std::size_t>(noise.width) * noise.height, 0.0f);
        EXPECT_TRUE(bilateral_certified_measure(noise.pixels.data(), noise.width, noise.height,
                                                stride_of(noise.width), 3, 3.0, 30.0,
                                                m.data()));
        return m;
    };
    const std::vector<double> nearest_tables = tables();
    for (const InstructionSet cap : testing::instruction_set_caps()) {
        const testing::CappedAt capped(cap);
        const std::vector<float> nearest_sums = measure();
        for (const int mode : {FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) {
            ASSERT_EQ(std::fesetround(mode), 0);
            const std::vector<double> t = tables();
            const std::vector<float> m = measure();
            std::fesetround(FE_TONEAREST);
            EXPECT_TRUE(t == nearest_tables) << "mode " << mode;
            EXPECT_TRUE(std::memcmp(m.data(), nearest_sums.data(), m.size() * sizeof(float)) == 0)
                << "mode " << mode << " on " << capped.name();
        }
    }

    std::vector<Picture> pictures = boundary_pictures();
    pictures.push_back(on_level_boundary("random two-level", 8, 4,
                                         [](std::int32_t x, std::int32_t y, std::int32_t k) {
                                             return ((x * 7 + y * 13 + k * 5) * 2654435761u) >>
                                                        31 !=
                                                    0;
                                         }));
    const Picture sample = bundled_sample();
    ASSERT_FALSE(sample.pixels.empty());
    // The sample's first rows, to keep the exact sums short.
    pictures.push_back(Picture{"bundled sample, top", sample.width, 24,
                               Bytes(sample.pixels.begin(),
                                     sample.pixels.begin() + 24 * stride_of(sample.width))});
    std::vector<Params> params(pictures.size());
    const auto [stripes, balanced] = balanced_stripes();
    pictures.push_back(stripes);
    params.push_back(balanced);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const Picture& p = pictures[i];
        const Params& q = params[i];
        const std::int32_t stride = stride_of(p.width);
        const HeapPtr<std::uint8_t> plain(bilateral_smooth_reference(
            p.pixels.data(), p.width, p.height, stride, q.radius, q.sigma_space, q.sigma_color));
        ASSERT_TRUE(plain);
        const Bytes expected(plain.get(), plain.get() + p.pixels.size());
        posterize(plain.get(), p.width, p.height, stride, 8);
        const Bytes levels(plain.get(), plain.get() + p.pixels.size());
        for (const InstructionSet cap : testing::instruction_set_caps()) {
            const testing::CappedAt capped(cap);
            for (const int mode : {FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) {
                ASSERT_EQ(std::fesetround(mode), 0);
                const HeapPtr<std::uint8_t> certified(
                    bilateral_smooth_with(BilateralPath::kCertified, p.pixels.data(), p.width,
                                          p.height, stride, q.radius, q.sigma_space,
                                          q.sigma_color));
                const HeapPtr<std::uint8_t> exact(bilateral_smooth_with(
                    fastest_exact_path(), p.pixels.data(), p.width, p.height, stride, q.radius,
                    q.sigma_space, q.sigma_color));
                const HeapPtr<std::uint8_t> reference(bilateral_smooth_reference(
                    p.pixels.data(), p.width, p.height, stride, q.radius, q.sigma_space,
                    q.sigma_color));
                const HeapPtr<std::uint8_t> fused(bilateral_smooth_posterized(
                    p.pixels.data(), p.width, p.height, stride, q.radius, q.sigma_space,
                    q.sigma_color, 8));
                const int after = std::fegetround();
                std::fesetround(FE_TONEAREST);
                EXPECT_EQ(after, mode);
                ASSERT_TRUE(certified && exact && reference && fused);
                const std::string what =
                    p.name + ", mode " + std::to_string(mode) + " on " + capped.name();
                EXPECT_EQ(Bytes(certified.get(), certified.get() + p.pixels.size()), expected)
                    << what;
                EXPECT_EQ(Bytes(exact.get(), exact.get() + p.pixels.size()), expected) << what;
                EXPECT_EQ(Bytes(reference.get(), reference.get() + p.pixels.size()), expected)
                    << what;
                EXPECT_EQ(Bytes(fused.get(), fused.get() + p.pixels.size()), levels) << what;
            }
        }
    }
}

}  // namespace
}  // namespace posterink
