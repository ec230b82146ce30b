// The smoothing, plain and fast on each instruction set path, on photographs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "bench_util.h"
#include "filters/bilateral/bilateral.h"
#include "image/heap.h"
#include "photo.h"

namespace posterink::bench {
namespace {

constexpr std::int32_t kRadius = 3;
constexpr double kSigmaSpace = 3.0;
constexpr double kSigmaColor = 30.0;

HeapPtr<std::uint8_t> smooth_plain(const Photo& p) {
    return HeapPtr<std::uint8_t>(bilateral_smooth_reference(
        p.pixels.data(), p.width, p.height, p.stride, kRadius, kSigmaSpace, kSigmaColor));
}

// The reference result of each size, computed once.
const std::vector<std::uint8_t>& reference_result(const Photo& p) {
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

void BM_SmoothReference(benchmark::State& state) {
    const Photo& p = photo_for(state);
    for (auto _ : state) {
        HeapPtr<std::uint8_t> out = smooth_plain(p);
        benchmark::DoNotOptimize(out.get());
    }
    count_pixels(state, p);
}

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

}  // namespace
}  // namespace posterink::bench
