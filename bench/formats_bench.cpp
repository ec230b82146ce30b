// The tool's readers and writers, each format against the 24-bit bitmap of
// the same picture: the readers on the scaled photographs (what the tool is
// given), the writers on their posters (what it writes). Before timing, every
// file is read back and checked for the picture's size (and, for the
// lossless formats, its very pixels).
#include <benchmark/benchmark.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "bench_util.h"
#include "entry/pipeline.h"
#include "formats/picture.h"

namespace posterink::bench {
namespace {

constexpr PictureFormat kFormats[] = {PictureFormat::bmp, PictureFormat::png, PictureFormat::jpeg};

PictureFormat format_for(const benchmark::State& state) {
    return kFormats[state.range(2)];
}

// Writes the photo in format and checks what comes back.
std::string written(const ScratchDir& dir, const Photo& p, PictureFormat format) {
    const std::string path = dir.file(std::string("picture") + extension_of(format));
    std::string message;
    if (!write_picture_file(path.c_str(), format, kDefaultJpegQuality, p.width, p.height, p.stride,
                            p.pixels.data(), {}, &message)) {
        throw std::runtime_error(message);
    }
    Picture back;
    if (!read_picture_file(path.c_str(), {}, &back, &message) || back.width != p.width ||
        back.height != p.height) {
        throw std::runtime_error(message);
    }
    if (format != PictureFormat::jpeg &&
        std::memcmp(back.pixels.get(), p.pixels.data(), p.pixels.size()) != 0) {
        throw std::runtime_error("other pixels read back from " + path);
    }
    return path;
}

void sizes_and_formats(benchmark::internal::Benchmark* b) {
    for (const auto& size : {std::pair{640, 480}, std::pair{1920, 1080}, std::pair{4000, 3000}}) {
        for (int f = 0; f < 3; ++f) b->Args({size.first, size.second, f});
    }
}

void BM_ReadPicture(benchmark::State& state) {
    const Photo& p = photo_for(state);
    ScratchDir dir;
    const std::string path = written(dir, p, format_for(state));
    for (auto _ : state) {
        Picture picture;
        std::string message;
        benchmark::DoNotOptimize(read_picture_file(path.c_str(), {}, &picture, &message));
    }
    count_pixels(state, p);
}

void BM_WritePicture(benchmark::State& state) {
    const Photo& photo = photo_for(state);
    const PipelineResult result =
        run_pipeline(photo.pixels.data(), photo.width, photo.height, photo.stride, LookParameters{});
    if (!result.pixels) throw std::runtime_error(result.failure);
    Photo p = photo;
    std::memcpy(p.pixels.data(), result.pixels.get(), p.pixels.size());
    ScratchDir dir;
    const PictureFormat format = format_for(state);
    const std::string path = written(dir, p, format);
    for (auto _ : state) {
        std::string message;
        benchmark::DoNotOptimize(write_picture_file(path.c_str(), format, kDefaultJpegQuality,
                                                    p.width, p.height, p.stride, p.pixels.data(),
                                                    {}, &message));
    }
    count_pixels(state, p);
}

// The third argument: 0 BMP, 1 PNG, 2 JPEG.
BENCHMARK(BM_ReadPicture)->Apply(sizes_and_formats)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePicture)->Apply(sizes_and_formats)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace posterink::bench
