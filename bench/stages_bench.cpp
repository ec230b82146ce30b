// The stages other than the smoothing, file reading and writing, and the whole
// conversion from file to file.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench_util.h"
#include "bmp/bmp24.h"
#include "entry/pipeline.h"
#include "filters/edge_mask.h"
#include "filters/tone.h"
#include "image/heap.h"
#include "photo.h"
#include "posterink.h"

namespace posterink::bench {
namespace {

// The same look as the OpenCV program in the peer benchmark: eight levels, threshold 100, a 3 x 3
// square for a dilation of 1, and darkening by 80. A change here has to be made there too for the
// two to stay comparable.
constexpr std::int32_t kLevels = 8;
constexpr std::int32_t kThreshold = 100;
constexpr std::int32_t kDilation = 1;
constexpr std::int32_t kDarken = 80;

using Plane = std::vector<std::uint8_t>;

// Planes have one byte per pixel and no row padding, unlike the photo, whose rows are stride bytes
// apart.
Plane luma_of(const Photo& p) {
    Plane luma(static_cast<std::size_t>(p.width) * p.height);
    luma_plane(p.pixels.data(), luma.data(), p.width, p.height, p.stride);
    return luma;
}

// The mask is returned as Sobel leaves it, not yet thickened; BM_Dilate needs it that way and
// BM_Darken dilates it itself.
Plane edges_of(const Photo& p) {
    const Plane luma = luma_of(p);
    Plane mask(luma.size());
    sobel_edge_mask(luma.data(), mask.data(), p.width, p.height, kThreshold);
    return mask;
}

// The output plane is allocated once, ahead of the loop, so only the conversion is timed.
// ClobberMemory makes the compiler treat the written plane as read, which keeps the stores from
// being dropped.
void BM_Luma(benchmark::State& state) {
    const Photo& p = photo_for(state);
    Plane luma(static_cast<std::size_t>(p.width) * p.height);
    for (auto _ : state) {
        luma_plane(p.pixels.data(), luma.data(), p.width, p.height, p.stride);
        benchmark::ClobberMemory();
    }
    count_pixels(state, p);
}

void BM_Sobel(benchmark::State& state) {
    const Photo& p = photo_for(state);
    // Computed ahead of the loop, so that the brightness conversion stays out of the Sobel figure.
    const Plane luma = luma_of(p);
    Plane mask(luma.size());
    for (auto _ : state) {
        sobel_edge_mask(luma.data(), mask.data(), p.width, p.height, kThreshold);
        benchmark::ClobberMemory();
    }
    count_pixels(state, p);
}

void BM_Dilate(benchmark::State& state) {
    const Photo& p = photo_for(state);
    const Plane edges = edges_of(p);
    Plane mask = edges;
    for (auto _ : state) {
        // Each pass starts from the Sobel mask, not from the last pass's result.
        state.PauseTiming();
        // Both vectors have the same size, so this copies into the existing buffer without
        // allocating. Pausing and resuming the clock has a cost of its own, which weighs most on
        // the smallest picture.
        mask = edges;
        state.ResumeTiming();
        dilate_mask(mask.data(), p.width, p.height, kDilation);
        benchmark::ClobberMemory();
    }
    count_pixels(state, p);
}

void BM_Posterize(benchmark::State& state) {
    const Photo& p = photo_for(state);
    // A copy, since posterize works in place and the cached photo is shared. It is not restored
    // between passes: from the second one on, the input is already posterised.
    std::vector<std::uint8_t> px = p.pixels;
    for (auto _ : state) {
        posterize(px.data(), p.width, p.height, p.stride, kLevels);
        benchmark::ClobberMemory();
    }
    count_pixels(state, p);
}

void BM_Darken(benchmark::State& state) {
    const Photo& p = photo_for(state);
    // Mask and dilation are prepared before timing. The passes all darken the same copy, so the
    // pixels under the mask change from pass to pass while the mask, and with it the set of
    // pixels, stays the same.
    Plane mask = edges_of(p);
    dilate_mask(mask.data(), p.width, p.height, kDilation);
    std::vector<std::uint8_t> px = p.pixels;
    for (auto _ : state) {
        darken_under_mask(px.data(), mask.data(), p.width, p.height, p.stride, kDarken);
        benchmark::ClobberMemory();
    }
    count_pixels(state, p);
}

// The file is written just before the loop and read again in each pass, so the system will usually
// serve it from its file cache; the figure is then for reading and unpacking more than for the
// disk.
void BM_LoadBmp(benchmark::State& state) {
    const Photo& p = photo_for(state);
    ScratchDir dir;
    const std::string path = dir.file("in.bmp");
    write_photo(path, p);
    for (auto _ : state) {
        std::int32_t w = 0;
        std::int32_t h = 0;
        std::int32_t stride = 0;
        HeapPtr<std::uint8_t> px(load_bmp24(path.c_str(), &w, &h, &stride));
        benchmark::DoNotOptimize(px.get());
    }
    count_pixels(state, p);
}

// Every pass writes to the same path, so after the first one an existing file is replaced.
void BM_SaveBmp(benchmark::State& state) {
    const Photo& p = photo_for(state);
    ScratchDir dir;
    const std::string path = dir.file("out.bmp");
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            save_bmp24(path.c_str(), p.width, p.height, p.stride, p.pixels.data()));
    }
    count_pixels(state, p);
}

// Widens char by char, which is right only for ASCII, so the temporary directory's path must be
// plain ASCII too.
std::wstring wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// PosterInk's chain with the smoothing left out: the loaded raster is
// posterised and darkened in place of the smoothed one.
void BM_AllButSmoothing(benchmark::State& state) {
    const Photo& p = photo_for(state);
    ScratchDir dir;
    const std::string in = dir.file("in.bmp");
    const std::string out = dir.file("out.bmp");
    write_photo(in, p);
    for (auto _ : state) {
        std::int32_t w = 0;
        std::int32_t h = 0;
        std::int32_t stride = 0;
        const HeapPtr<std::uint8_t> px(load_bmp24(in.c_str(), &w, &h, &stride));
        const std::size_t plane = static_cast<std::size_t>(w) * h;
        const HeapPtr<std::uint8_t> luma(static_cast<std::uint8_t*>(heap_alloc(plane)));
        const HeapPtr<std::uint8_t> mask(static_cast<std::uint8_t*>(heap_alloc(plane)));
        // One test covers the load and both planes before any stage uses them. SkipWithError does
        // not leave the loop by itself, hence the return.
        if (!px || !luma || !mask) {
            state.SkipWithError("the conversion failed");
            return;
        }
        // The brightness must be taken before posterize overwrites px in place, because the
        // outlines are found in the original picture and not in its flattened levels.
        luma_plane(px.get(), luma.get(), w, h, stride);
        posterize(px.get(), w, h, stride, kLevels);
        sobel_edge_mask(luma.get(), mask.get(), w, h, kThreshold);
        dilate_mask(mask.get(), w, h, kDilation);
        darken_under_mask(px.get(), mask.get(), w, h, stride, kDarken);
        benchmark::DoNotOptimize(save_bmp24(out.c_str(), w, h, stride, px.get()));
    }
    count_pixels(state, p);
}

// The chain in memory as PosterInk runs it on one thread, with and without
// the outline (its brightness, Sobel threshold, dilation and darkening, row
// by row): the difference is what the outline costs inside the chain, where
// the source is no longer in the cache.
void BM_Chain(benchmark::State& state, bool outline) {
    const Photo& p = photo_for(state);
    LookParameters look;
    // The only setting that differs between the two registered variants; the rest of the look
    // keeps its defaults.
    look.outline = outline;
    for (auto _ : state) {
        const PipelineResult r = run_pipeline(p.pixels.data(), p.width, p.height, p.stride, look);
        if (!r.pixels) {
            state.SkipWithError("the conversion failed");
            return;
        }
        benchmark::DoNotOptimize(r.pixels.get());
    }
    count_pixels(state, p);
}

// Times the library's entry point from file to file, so reading, converting and writing all count.
// BM_OpenCvProgram is its counterpart.
void BM_PosterInk(benchmark::State& state) {
    const Photo& p = photo_for(state);
    ScratchDir dir;
    const std::wstring in = wide(dir.file("in.bmp"));
    const std::wstring out = wide(dir.file("out.bmp"));
    write_photo(dir.file("in.bmp"), p);
    for (auto _ : state) {
        if (PosterInk(in.c_str(), out.c_str()) != POSTERINK_SUCCESS) {
            state.SkipWithError("the conversion failed");
            return;
        }
    }
    count_pixels(state, p);
}

BENCHMARK(BM_Luma)->Apply(photo_sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sobel)->Apply(photo_sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dilate)->Apply(photo_sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Posterize)->Apply(photo_sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Darken)->Apply(photo_sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBmp)->Apply(photo_sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveBmp)->Apply(photo_sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllButSmoothing)->Apply(photo_sizes)->Unit(benchmark::kMillisecond);
// The second macro argument becomes part of the name, as in BM_Chain/outline/640/480, and the
// third is passed as the outline flag.
BENCHMARK_CAPTURE(BM_Chain, outline, true)->Apply(photo_sizes)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Chain, no_outline, false)->Apply(photo_sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PosterInk)->Apply(photo_sizes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace posterink::bench
