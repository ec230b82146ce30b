// One picture on several cores: the whole chain of filters by bands of rows,
// and, for scale, OpenCV's bilateral filter of the same window with its own
// threads (when the build found OpenCV).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <thread>

#include "bench_util.h"
#include "entry/pipeline.h"
#include "entry/knobs.h"
#include "posterink.h"
#include "photo.h"

#ifdef POSTERINK_BENCH_OPENCV
#include "opencv_bilateral.h"
#endif

namespace posterink::bench {
namespace {

// 1920 x 1080, 4000 x 3000 and 8000 x 6000, each with 1, 2, 4, 8 and every
// core's thread.
void sizes_and_threads(benchmark::internal::Benchmark* b) {
    const auto cores = static_cast<std::int64_t>(std::thread::hardware_concurrency());
    for (const auto& size : {std::pair<int, int>{1920, 1080}, {4000, 3000}, {8000, 6000}}) {
        for (const std::int64_t threads : {std::int64_t{1}, std::int64_t{2}, std::int64_t{4},
                                           std::int64_t{8}, cores}) {
            if (threads > cores && threads != 1) continue;
            b->Args({size.first, size.second, threads});
        }
    }
    b->ArgNames({"w", "h", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BM_Pipeline(benchmark::State& state) {
    const Photo& p = photo_for(state);
    const auto threads = static_cast<std::int32_t>(state.range(2));
    for (auto _ : state) {
        PipelineResult r = run_pipeline_on_threads(p.pixels.data(), p.width, p.height, p.stride,
                                                   LookParameters{}, threads);
        if (!r.pixels) {
            state.SkipWithError(r.failure);
            return;
        }
        benchmark::DoNotOptimize(r.pixels.get());
    }
    count_pixels(state, p);
}
BENCHMARK(BM_Pipeline)->Apply(sizes_and_threads);

// Each style on 4000 x 3000 with one thread and with every core's, beside
// the library's look ("classic") in the same run.
void styles_and_threads(benchmark::internal::Benchmark* b) {
    const auto cores = static_cast<std::int64_t>(std::thread::hardware_concurrency());
    for (std::int64_t style = 0; style < posterink_style_count(); ++style) {
        for (const std::int64_t threads : {std::int64_t{1}, cores}) b->Args({4000, 3000, threads, style});
    }
    b->ArgNames({"w", "h", "threads", "style"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BM_Style(benchmark::State& state) {
    const Photo& p = photo_for(state);
    const auto threads = static_cast<std::int32_t>(state.range(2));
    const char* name = posterink_style_name(static_cast<int>(state.range(3)));
    state.SetLabel(name);
    posterink_look chosen;
    posterink_look_default(&chosen);
    posterink_look_from_style(&chosen, name, nullptr);
    const LookParameters look = look_parameters(chosen);
    for (auto _ : state) {
        PipelineResult r = run_pipeline_on_threads(p.pixels.data(), p.width, p.height, p.stride,
                                                   look, threads);
        if (!r.pixels) {
            state.SkipWithError(r.failure);
            return;
        }
        benchmark::DoNotOptimize(r.pixels.get());
    }
    count_pixels(state, p);
}
BENCHMARK(BM_Style)->Apply(styles_and_threads);

#ifdef POSTERINK_BENCH_OPENCV
// The smoothing alone, in single precision, with OpenCV's own threads.
void BM_OpenCvBilateral(benchmark::State& state) {
    time_opencv_bilateral(state, photo_for(state), static_cast<int>(state.range(2)));
}
BENCHMARK(BM_OpenCvBilateral)->Apply(sizes_and_threads);
#endif

}  // namespace
}  // namespace posterink::bench
