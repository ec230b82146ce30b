// The smoothing, plain and fast on each instruction set path, on photographs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "bench_util.h"
#include "filters/bilateral/bilateral.h"
#include "filters/bilateral/posterized.h"
#include "filters/bilateral/weights.h"
#include "image/heap.h"
#include "photo.h"

namespace posterink::bench {
namespace {

// Radius 3 is a 7 x 7 window; with these sigmas it matches the d = 7, 30, 3 that the OpenCV peer
// is given.
constexpr std::int32_t kRadius = 3;
constexpr double kSigmaSpace = 3.0;
constexpr double kSigmaColor = 30.0;

// The caller owns the returned raster, which has the photo's own stride and so p.pixels.size()
// bytes.
HeapPtr<std::uint8_t> smooth_plain(const Photo& p) {
    return HeapPtr<std::uint8_t>(bilateral_smooth_reference(
        p.pixels.data(), p.width, p.height, p.stride, kRadius, kSigmaSpace, kSigmaColor));
}

// The reference result of each size, computed once.
const std::vector<std::uint8_t>& reference_result(const Photo& p) {
    // The key is the size alone. That is enough for pictures from photo(), which are the same for
    // the same size, but another picture of a cached size would be given the wrong result.
    static std::map<std::pair<std::int32_t, std::int32_t>, std::vector<std::uint8_t>> cache;
    auto it = cache.find({p.width, p.height});
    if (it == cache.end()) {
        const HeapPtr<std::uint8_t> out = smooth_plain(p);
        it = cache
                 .emplace(std::make_pair(p.width, p.height),
                          std::vector<std::uint8_t>(out.get(), out.get() + p.pixels.size()))
                 .first;
    }
    return it->second;
}

// Each result is released at the end of its iteration, so the timings include handing the memory
// back as well as the filtering.
void BM_SmoothReference(benchmark::State& state) {
    const Photo& p = photo_for(state);
    for (auto _ : state) {
        HeapPtr<std::uint8_t> out = smooth_plain(p);
        benchmark::DoNotOptimize(out.get());
    }
    count_pixels(state, p);
}

// Times one path on a photograph after comparing its output with the plain form's, byte for byte
// and padding included. Each path is registered on every processor, so one that cannot run here is
// reported as skipped and never called.
void BM_Smooth(benchmark::State& state, BilateralPath path) {
    if (!bilateral_path_supported(path)) {
        state.SkipWithError("this processor lacks the path");
        return;
    }
    const Photo& p = photo_for(state);
    auto smooth = [&] {
        return HeapPtr<std::uint8_t>(bilateral_smooth_with(path, p.pixels.data(), p.width,
                                                           p.height, p.stride, kRadius,
                                                           kSigmaSpace, kSigmaColor));
    };
    {
        // The check runs once, before the timed loop, and its block frees the output before timing
        // starts. The first path to ask for a size also pays for the reference result, which takes
        // seconds at 4000 x 3000; later paths find it in the cache.
        const HeapPtr<std::uint8_t> out = smooth();
        if (!out || !std::equal(reference_result(p).begin(), reference_result(p).end(),
                                out.get())) {
            state.SkipWithError("the result differs from the reference");
            return;
        }
    }
    for (auto _ : state) {
        HeapPtr<std::uint8_t> out = smooth();
        benchmark::DoNotOptimize(out.get());
    }
    count_pixels(state, p);
}

// The worst picture for the certified pass: vertical stripes of two colours,
// a and a + (11, 5, 3), with a colour sigma that gives each stripe exactly half
// of every window's weight, so that every mean sits on a rounding boundary.
struct BoundaryStripes {
    Photo photo;
    // Takes the place of kSigmaColor for this picture; the even split of the weights holds only
    // together with kRadius and kSigmaSpace, from which it is computed.
    double sigma_color = 0.0;
};

// Built on the first call and shared from then on, so the set-up cost falls outside the timed
// loops.
const BoundaryStripes& boundary_stripes() {
    static const BoundaryStripes stripes = [] {
        BoundaryStripes b;
        double spatial[49];
        build_spatial_weights(spatial, kRadius, kSigmaSpace);
        double own = 0.0;
        double other = 0.0;
        // k % 7 is the column in the window and the centre is column 3. Columns 1, 3 and 5 are an
        // even distance from it and show the centre's own colour; columns 0, 2, 4 and 6 show the
        // other one.
        for (int k = 0; k < 49; ++k) (k % 7 % 2 == 1 ? own : other) += spatial[k];
        // Solves own = other * exp(-D / (2 * sigma^2)) for sigma, where D = 121 + 25 + 9 = 155 is
        // the squared distance between the two colours. The logarithm must be negative, so own has
        // to be smaller than other. With equal weights the means are 40 + 5.5 = 45.5, 90 + 2.5 =
        // 92.5 and 200 + 1.5 = 201.5: the three differences are odd so that each mean ends in a
        // half.
        b.sigma_color = std::sqrt(-(11.0 * 11 + 5 * 5 + 3 * 3) / std::log(own / other) / 2.0);
        Photo& p = b.photo;
        p.width = 1920;
        p.height = 1080;
        p.stride = (3 * p.width + 3) & ~3;
        p.pixels.assign(static_cast<std::size_t>(p.height) * p.stride, 0);
        for (std::int32_t y = 0; y < p.height; ++y) {
            for (std::int32_t x = 0; x < p.width; ++x) {
                std::uint8_t* px = &p.pixels[static_cast<std::size_t>(y) * p.stride + 3 * x];
                // Even columns are (40, 90, 200) and odd ones (51, 95, 203). The stripes are one
                // pixel wide, as the column split in the sigma's computation assumes.
                const bool odd = x % 2 == 1;
                px[0] = static_cast<std::uint8_t>(40 + (odd ? 11 : 0));
                px[1] = static_cast<std::uint8_t>(90 + (odd ? 5 : 0));
                px[2] = static_cast<std::uint8_t>(200 + (odd ? 3 : 0));
            }
        }
        return b;
    }();
    return stripes;
}

void BM_SmoothBoundaryStripes(benchmark::State& state, BilateralPath path) {
    if (!bilateral_path_supported(path)) {
        state.SkipWithError("this processor lacks the path");
        return;
    }
    const BoundaryStripes& b = boundary_stripes();
    const Photo& p = b.photo;
    // The path is a parameter here because the same call also produces the expected result.
    auto smooth = [&](BilateralPath with) {
        return HeapPtr<std::uint8_t>(bilateral_smooth_with(with, p.pixels.data(), p.width,
                                                           p.height, p.stride, kRadius,
                                                           kSigmaSpace, b.sigma_color));
    };
    {
        const HeapPtr<std::uint8_t> out = smooth(path);
        // The expected bytes come from the portable path, not from reference_result: its cache is
        // keyed by size, and the 1920 x 1080 photograph would share an entry with the stripes.
        const HeapPtr<std::uint8_t> exact = smooth(BilateralPath::kPortable);
        if (!out || !exact ||
            !std::equal(exact.get(), exact.get() + p.pixels.size(), out.get())) {
            state.SkipWithError("the result differs from the portable path's");
            return;
        }
    }
    for (auto _ : state) {
        HeapPtr<std::uint8_t> out = smooth(path);
        benchmark::DoNotOptimize(out.get());
    }
    count_pixels(state, p);
}

// The level-decided form the library's chain runs (eight levels): on the
// stripes every mean sits on a rounding boundary but inside a level.
void BM_SmoothPosterizedBoundaryStripes(benchmark::State& state) {
    // With eight levels of 32 values, the mean 45.5 lies in 32..63 whichever way it rounds, 92.5
    // in 64..95 and 201.5 in 192..223, so the level is settled without deciding the rounding.
    const BoundaryStripes& b = boundary_stripes();
    const Photo& p = b.photo;
    for (auto _ : state) {
        HeapPtr<std::uint8_t> out(bilateral_smooth_posterized(p.pixels.data(), p.width, p.height,
                                                              p.stride, kRadius, kSigmaSpace,
                                                              b.sigma_color, 8));
        benchmark::DoNotOptimize(out.get());
    }
    count_pixels(state, p);
}

// The form called here takes no path argument, so there is no support check as in BM_Smooth.
void BM_SmoothPosterized(benchmark::State& state) {
    const Photo& p = photo_for(state);
    for (auto _ : state) {
        HeapPtr<std::uint8_t> out(bilateral_smooth_posterized(p.pixels.data(), p.width, p.height,
                                                              p.stride, kRadius, kSigmaSpace,
                                                              kSigmaColor, 8));
        benchmark::DoNotOptimize(out.get());
    }
    count_pixels(state, p);
}

// Other windows and sigmas on a 512 x 512 photograph: the arguments are the
// radius, sigma_space and sigma_color (both times 10).
void BM_SmoothParameters(benchmark::State& state, BilateralPath path) {
    if (!bilateral_path_supported(path)) {
        state.SkipWithError("this processor lacks the path");
        return;
    }
    const Photo& p = photo(512, 512);
    // Benchmark arguments are integers, hence the sigmas in tenths: 15 stands for 1.5 and 2550 for
    // 255.
    const auto radius = static_cast<std::int32_t>(state.range(0));
    const double sigma_space = static_cast<double>(state.range(1)) / 10.0;
    const double sigma_color = static_cast<double>(state.range(2)) / 10.0;
    for (auto _ : state) {
        HeapPtr<std::uint8_t> out(bilateral_smooth_with(path, p.pixels.data(), p.width,
                                                        p.height, p.stride, radius,
                                                        sigma_space, sigma_color));
        benchmark::DoNotOptimize(out.get());
    }
    count_pixels(state, p);
}

// Runs the same argument sets as BM_SmoothParameters, so the two can be compared row by row.
void BM_SmoothPosterizedParameters(benchmark::State& state) {
    const Photo& p = photo(512, 512);
    const auto radius = static_cast<std::int32_t>(state.range(0));
    const double sigma_space = static_cast<double>(state.range(1)) / 10.0;
    const double sigma_color = static_cast<double>(state.range(2)) / 10.0;
    for (auto _ : state) {
        HeapPtr<std::uint8_t> out(bilateral_smooth_posterized(
            p.pixels.data(), p.width, p.height, p.stride, radius, sigma_space, sigma_color, 8));
        benchmark::DoNotOptimize(out.get());
    }
    count_pixels(state, p);
}

// The first set is the radius and sigmas used elsewhere in these benchmarks; the others go from a
// 3 x 3 window to a 31 x 31 one. A sigma_color of 1000 makes the colour weight nearly flat: even
// the largest squared distance, 3 * 255^2 = 195075, gives exp(-195075 / 2000000), about 0.91.
void parameters(benchmark::internal::Benchmark* b) {
    b->ArgNames({"r", "ss10", "sc10"});
    // Only the first element names its type; the list's element type is deduced from it and the
    // bare braces after it follow.
    for (const auto& q : {std::vector<std::int64_t>{3, 30, 300}, {1, 15, 120}, {1, 30, 300},
                          {1, 500, 10000}, {2, 30, 300}, {5, 50, 500}, {8, 80, 800},
                          {15, 40, 300}, {15, 500, 2550}, {15, 500, 10000}}) {
        b->Args(q);
    }
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(BM_SmoothParameters, avx2, BilateralPath::kAvx2)->Apply(parameters);
BENCHMARK_CAPTURE(BM_SmoothParameters, avx512, BilateralPath::kAvx512)->Apply(parameters);
BENCHMARK_CAPTURE(BM_SmoothParameters, certified, BilateralPath::kCertified)->Apply(parameters);
BENCHMARK(BM_SmoothPosterizedParameters)->Apply(parameters);
BENCHMARK(BM_SmoothPosterized)->Apply(photo_sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmoothPosterizedBoundaryStripes)->Unit(benchmark::kMillisecond);

// The plain form at 4000 x 3000 takes seconds: one pass is enough.
BENCHMARK(BM_SmoothReference)
    ->Args({640, 480})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmoothReference)->Args({4000, 3000})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Smooth, portable, BilateralPath::kPortable)
    ->Apply(photo_sizes)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Smooth, avx2, BilateralPath::kAvx2)
    ->Apply(photo_sizes)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Smooth, avx512, BilateralPath::kAvx512)
    ->Apply(photo_sizes)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Smooth, certified, BilateralPath::kCertified)
    ->Apply(photo_sizes)
    ->Unit(benchmark::kMillisecond);
// No sizes are applied because the stripes have one fixed size. The portable path is not timed on
// them; it serves as the yardstick for the other three.
BENCHMARK_CAPTURE(BM_SmoothBoundaryStripes, avx2, BilateralPath::kAvx2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SmoothBoundaryStripes, avx512, BilateralPath::kAvx512)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SmoothBoundaryStripes, certified, BilateralPath::kCertified)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace posterink::bench
