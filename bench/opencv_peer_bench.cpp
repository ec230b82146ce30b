// OpenCV's bilateral filter on the same photographs, one thread, with the
// diameter and sigmas of the smoothing: the peer its figures are quoted
// against. Its single-precision result differs from this one's.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench_util.h"
#include "photo.h"

namespace posterink::bench {
namespace {

void BM_OpenCvBilateral(benchmark::State& state) {
    cv::setNumThreads(1);
    const Photo& p = photo_for(state);
    const cv::Mat src(p.height, p.width, CV_8UC3, const_cast<std::uint8_t*>(p.pixels.data()),
                      static_cast<std::size_t>(p.stride));
    cv::Mat dst;
    for (auto _ : state) {
        cv::bilateralFilter(src, dst, 7, 30.0, 3.0);
        benchmark::DoNotOptimize(dst.data);
    }
    count_pixels(state, p);
}

BENCHMARK(BM_OpenCvBilateral)->Apply(photo_sizes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace posterink::bench
