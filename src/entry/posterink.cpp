// The exported conversion: load, smooth, posterise, outline, save.
#include "posterink.h"

#include <cstdint>
#include <cstdio>

#include "bmp/bmp24.h"
#include "entry/path_narrow.h"
#include "filters/bilateral/bilateral.h"
#include "filters/edge_mask.h"
#include "filters/tone.h"
#include "image/heap.h"

namespace posterink {
namespace {

// The look is fixed: callers choose only the files.
constexpr std::int32_t kSmoothingRadius = 3;
constexpr double kSmoothingSigmaSpace = 3.0;
constexpr double kSmoothingSigmaColor = 30.0;
constexpr std::int32_t kPosterLevels = 8;
constexpr std::int32_t kSobelThreshold = 100;
constexpr std::int32_t kDilationRadius = 1;
constexpr std::int32_t kDarkenAmount = 80;

HeapPtr<std::uint8_t> obtain_plane(std::int32_t width, std::int32_t height) {
    return HeapPtr<std::uint8_t>(static_cast<std::uint8_t*>(
        heap_alloc(static_cast<std::size_t>(width) * static_cast<std::size_t>(height))));
}

}  // namespace
}  // namespace posterink

extern "C" int PosterInk(const wchar_t* input, const wchar_t* output) {
    using namespace posterink;

    const HeapPtr<char> input_path(path_to_narrow(input));
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t stride = 0;
    const HeapPtr<std::uint8_t> source(load_bmp24(input_path.get(), &width, &height, &stride));
    if (!source) return POSTERINK_FAILURE;

    const HeapPtr<std::uint8_t> smoothed(bilateral_smooth(source.get(), width, height, stride,
                                                          kSmoothingRadius, kSmoothingSigmaSpace,
                                                          kSmoothingSigmaColor));
    if (!smoothed) {
        std::fputs("Error: OOM in smoothing\n", stderr);
        return POSTERINK_FAILURE;
    }
    posterize(smoothed.get(), width, height, stride, kPosterLevels);

    {
        // Both planes are requested before either is looked at.
        const HeapPtr<std::uint8_t> luma = obtain_plane(width, height);
        const HeapPtr<std::uint8_t> mask = obtain_plane(width, height);
        if (!luma || !mask) {
            std::fputs("Error: OOM in edges\n", stderr);
            return POSTERINK_FAILURE;
        }
        // Outlines come from the picture as loaded, so smoothing and
        // posterisation never move them.
        luma_plane(source.get(), luma.get(), width, height, stride);
        sobel_edge_mask(luma.get(), mask.get(), width, height, kSobelThreshold);
        dilate_mask(mask.get(), width, height, kDilationRadius);
        darken_under_mask(smoothed.get(), mask.get(), width, height, stride, kDarkenAmount);
    }

    // The output name is converted only now, after all the filtering.
    const HeapPtr<char> output_path(path_to_narrow(output));
    const int saved = save_bmp24(output_path.get(), width, height, stride, smoothed.get());
    return saved == 1 ? POSTERINK_SUCCESS : POSTERINK_FAILURE;
}
