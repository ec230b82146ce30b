// OpenCV's bilateral filter of the smoothing's window (d = 7, sigma_color 30,
// sigma_space 3), timed on a photo with a given number of OpenCV threads: the
// peer the smoothing's figures are quoted against.
#ifndef POSTERINK_BENCH_OPENCV_BILATERAL_H
#define POSTERINK_BENCH_OPENCV_BILATERAL_H

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>

#include "bench_util.h"
#include "photo.h"

namespace posterink::bench {

inline void time_opencv_bilateral(benchmark::State& state, const Photo& p, int threads) {
    cv::setNumThreads(threads);
    const cv::Mat src(p.height, p.width, CV_8UC3, const_cast<std::uint8_t*>(p.pixels.data()),
                      static_cast<std::size_t>(p.stride));
    cv::Mat dst;
    for (auto _ : state) {
        cv::bilateralFilter(src, dst, 7, 30.0, 3.0);
        benchmark::DoNotOptimize(dst.data);
    }
    count_pixels(state, p);
}

}  // namespace posterink::bench

#endif
