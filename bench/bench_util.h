// What every benchmark here shares: the photograph sizes and the
// nanoseconds-per-pixel counter.
#ifndef POSTERINK_BENCH_BENCH_UTIL_H
#define POSTERINK_BENCH_BENCH_UTIL_H

#include <benchmark/benchmark.h>

#include "photo.h"

namespace posterink::bench {

// 640 x 480, 1920 x 1080 and 4000 x 3000, as the two arguments.
inline void photo_sizes(benchmark::internal::Benchmark* b) {
    b->Args({640, 480})->Args({1920, 1080})->Args({4000, 3000});
}

inline const Photo& photo_for(const benchmark::State& state) {
    return photo(static_cast<std::int32_t>(state.range(0)),
                 static_cast<std::int32_t>(state.range(1)));
}

// Adds time_per_Gpx, the time of one iteration over the number of pixels, in
// seconds per gigapixel: the same figure as nanoseconds per pixel, in a unit
// the library can print (an inverted rate is shown with an "s").
inline void count_pixels(benchmark::State& state, const Photo& p) {
    const double giga_pixels = static_cast<double>(p.width) * p.height * 1e-9;
    state.counters["time_per_Gpx"] = benchmark::Counter(
        giga_pixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace posterink::bench

#endif
