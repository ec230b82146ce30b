// One picture on several cores: the whole chain of filters by bands of rows,
// directly and through posterink_render, and, for scale, OpenCV's bilateral filter of the same window with its own
// threads (when the build found OpenCV).
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "entry/pipeline.h"
#include "photo.h"
#include "posterink.h"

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

// The same chain through the in-memory API: on a bitmap's own rows, which it
// reads where they lie, and on top-down RGBA, which it converts to bitmap
// rows and back by bands.
void time_render(benchmark::State& state, bool rgba) {
    const Photo& p = photo_for(state);
    const std::ptrdiff_t bytes = rgba ? 4 : 3;
    std::vector<std::uint8_t> src;
    std::ptrdiff_t stride = p.stride;
    const std::uint8_t* top = p.pixels.data() + static_cast<std::ptrdiff_t>(p.height - 1) * p.stride;
    if (rgba) {
        stride = 4 * static_cast<std::ptrdiff_t>(p.width);
        src.assign(static_cast<std::size_t>(stride) * p.height, 255);
        for (std::int32_t y = 0; y < p.height; ++y) {
            for (std::int32_t x = 0; x < p.width; ++x) {
                const std::uint8_t* in = top - static_cast<std::ptrdiff_t>(y) * p.stride + 3 * x;
                std::uint8_t* out = &src[static_cast<std::size_t>(y * stride + 4 * x)];
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
        }
        top = src.data();
    } else {
        stride = -stride;
    }
    std::vector<std::uint8_t> dst(static_cast<std::size_t>(p.height) * p.width * bytes);
    const posterink_layout layout = rgba ? POSTERINK_LAYOUT_RGBA : POSTERINK_LAYOUT_BGR;
    posterink_options options;
    posterink_options_default(&options);
    options.threads = static_cast<std::int32_t>(state.range(2));
    posterink_error error;
    for (auto _ : state) {
        if (posterink_render(top, p.width, p.height, stride, layout, dst.data(),
                             bytes * p.width, layout, nullptr, &options, &error) != POSTERINK_OK) {
            state.SkipWithError(error.message);
            return;
        }
        benchmark::DoNotOptimize(dst.data());
    }
    count_pixels(state, p);
}

void BM_RenderBitmapRows(benchmark::State& state) { time_render(state, false); }
BENCHMARK(BM_RenderBitmapRows)->Apply(sizes_and_threads);

void BM_RenderRgba(benchmark::State& state) { time_render(state, true); }
BENCHMARK(BM_RenderRgba)->Apply(sizes_and_threads);

#ifdef POSTERINK_BENCH_OPENCV
// The smoothing alone, in single precision, with OpenCV's own threads.
void BM_OpenCvBilateral(benchmark::State& state) {
    time_opencv_bilateral(state, photo_for(state), static_cast<int>(state.range(2)));
}
BENCHMARK(BM_OpenCvBilateral)->Apply(sizes_and_threads);
#endif

}  // namespace
}  // namespace posterink::bench
