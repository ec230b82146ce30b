// OpenCV beside the smoothing and beside the whole conversion, one thread: the
// peers the figures are quoted against. Its single-precision filter gives
// other bytes than this one's; the timings, not the results, are compared.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <string>

#include "bench_util.h"
#include "opencv_bilateral.h"
#include "photo.h"

namespace posterink::bench {
namespace {

void BM_OpenCvBilateral(benchmark::State& state) {
    time_opencv_bilateral(state, photo_for(state), 1);
}

// The conversion's chain written with OpenCV, file to file, as a program
// using it would: smoothing, eight levels, outlines where the Sobel gradient of
// the original's BT.601 luma exceeds 100, thickened by a 3 x 3 square, darkened
// by 80. The peer of BM_PosterInk.
void BM_OpenCvProgram(benchmark::State& state) {
    cv::setNumThreads(1);
    const Photo& p = photo_for(state);
    ScratchDir dir;
    const std::string in = dir.file("in.bmp");
    const std::string out = dir.file("out.bmp");
    write_photo(in, p);
    cv::Mat levels(1, 256, CV_8U);
    for (int v = 0; v < 256; ++v) {
        levels.at<std::uint8_t>(v) = static_cast<std::uint8_t>(v / 32 * 32 + 16);
    }
    const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
    for (auto _ : state) {
        const cv::Mat src = cv::imread(in, cv::IMREAD_COLOR);
        if (src.empty()) {
            state.SkipWithError("OpenCV could not read the picture");
            return;
        }
        cv::Mat smooth;
        cv::bilateralFilter(src, smooth, 7, 30.0, 3.0);
        cv::LUT(smooth, levels, smooth);
        cv::Mat luma;
        cv::cvtColor(src, luma, cv::COLOR_BGR2GRAY);
        cv::Mat gx;
        cv::Mat gy;
        cv::Sobel(luma, gx, CV_32F, 1, 0);
        cv::Sobel(luma, gy, CV_32F, 0, 1);
        cv::Mat magnitude;
        cv::magnitude(gx, gy, magnitude);
        cv::Mat mask = magnitude > 100.0f;
        cv::dilate(mask, mask, square);
        cv::subtract(smooth, cv::Scalar(80, 80, 80), smooth, mask);
        if (!cv::imwrite(out, smooth)) {
            state.SkipWithError("OpenCV could not write the picture");
            return;
        }
    }
    count_pixels(state, p);
}

BENCHMARK(BM_OpenCvBilateral)->Apply(photo_sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvProgram)->Apply(photo_sizes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace posterink::bench
