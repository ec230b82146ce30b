// The chain of filters behind every conversion.
#include "entry/pipeline.h"

#include <cstddef>
#include <cstdint>

#include "entry/bands.h"
#include "filters/bilateral/bilateral.h"
#include "filters/edge_mask.h"
#include "filters/tone.h"

namespace posterink {
namespace {

HeapPtr<std::uint8_t> obtain_plane(std::int32_t width, std::int32_t height) {
    return HeapPtr<std::uint8_t>(static_cast<std::uint8_t*>(
        heap_alloc(static_cast<std::size_t>(width) * static_cast<std::size_t>(height))));
}

}  // namespace

PipelineResult run_pipeline(ConstBgrRaster source, std::int32_t width, std::int32_t height,
                            std::int32_t stride, const LookParameters& look) {
    PipelineResult result;
    result.pixels.reset(bilateral_smooth(source, width, height, stride, look.smoothing_radius,
                                         look.sigma_space, look.sigma_color));
    if (!result.pixels) {
        result.failure = "Error: OOM in smoothing";
        return result;
    }
    posterize(result.pixels.get(), width, height, stride, look.levels);
    if (!look.outline) return result;

    // Both planes are requested before either is looked at.
    const HeapPtr<std::uint8_t> luma = obtain_plane(width, height);
    const HeapPtr<std::uint8_t> mask = obtain_plane(width, height);
    if (!luma || !mask) {
        result.pixels.reset();
        result.failure = "Error: OOM in edges";
        return result;
    }
    // Outlines come from the picture as loaded, so smoothing and
    // posterisation never move them.
    luma_plane(source, luma.get(), width, height, stride);
    sobel_edge_mask(luma.get(), mask.get(), width, height, look.edge_threshold);
    dilate_mask(mask.get(), width, height, look.outline_radius);
    darken_under_mask(result.pixels.get(), mask.get(), width, height, stride, look.darken);
    return result;
}

PipelineResult run_pipeline_on_threads(ConstBgrRaster source, std::int32_t width,
                                       std::int32_t height, std::int32_t stride,
                                       const LookParameters& look, std::int32_t threads) {
    const std::int32_t bands = threads < height ? threads : height;
    if (bands <= 1) return run_pipeline(source, width, height, stride, look);

    PipelineResult result;
    result.pixels.reset(static_cast<std::uint8_t*>(
        heap_alloc(static_cast<std::size_t>(height) * static_cast<std::size_t>(stride))));
    if (!result.pixels) {
        result.failure = "Error: OOM in smoothing";
        return result;
    }
    // Every plane is obtained before any band starts, so that a band never
    // fails half-way through a stage for want of one.
    const bool dilate = look.outline && look.outline_radius > 0;
    HeapPtr<std::uint8_t> luma;
    HeapPtr<std::uint8_t> mask;
    HeapPtr<std::uint8_t> reach;
    if (look.outline) {
        luma = obtain_plane(width, height);
        mask = obtain_plane(width, height);
        if (dilate) reach = obtain_plane(width, height);
        if (!luma || !mask || (dilate && !reach)) {
            result.pixels.reset();
            result.failure = "Error: OOM in edges";
            return result;
        }
    }
    std::uint8_t* const out = result.pixels.get();
    const auto rows_at = [&](std::uint8_t* raster, std::int32_t y) {
        return raster + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
    };
    const auto plane_at = [&](std::uint8_t* plane, std::int32_t y) {
        return plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    };

    // Stage one reads only the source.
    const bool smoothed = for_each_band(bands, height, [&](std::int32_t y0, std::int32_t y1) {
        if (!bilateral_smooth_rows(source, out, width, height, stride, look.smoothing_radius,
                                   look.sigma_space, look.sigma_color, y0, y1)) {
            return false;
        }
        posterize(rows_at(out, y0), width, y1 - y0, stride, look.levels);
        if (look.outline) {
            luma_plane(source + static_cast<std::size_t>(y0) * static_cast<std::size_t>(stride),
                       plane_at(luma.get(), y0), width, y1 - y0, stride);
        }
        return true;
    });
    if (!smoothed) {
        result.pixels.reset();
        result.failure = "Error: OOM in smoothing";
        return result;
    }
    if (!look.outline) return result;

    // Stage two reads the whole brightness plane; the row half of the
    // dilation reads only the band's own mask rows.
    for_each_band(bands, height, [&](std::int32_t y0, std::int32_t y1) {
        sobel_edge_rows(luma.get(), mask.get(), width, height, look.edge_threshold, y0, y1);
        if (dilate) dilate_rows_across(mask.get(), reach.get(), width, look.outline_radius, y0, y1);
        return true;
    });
    // Stage three reads the whole row reach, and darkens under the band's
    // own finished mask rows.
    for_each_band(bands, height, [&](std::int32_t y0, std::int32_t y1) {
        if (dilate) {
            dilate_rows_down(reach.get(), mask.get(), width, height, look.outline_radius, y0, y1);
        }
        darken_under_mask(rows_at(out, y0), plane_at(mask.get(), y0), width, y1 - y0, stride,
                          look.darken);
        return true;
    });
    return result;
}

}  // namespace posterink
