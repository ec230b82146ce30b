// The chain of filters by bands of rows, a few bands a thread.
#include <cstddef>
#include <cstdint>

#include "entry/bands.h"
#include "entry/pipeline.h"
#include "filters/bilateral/bilateral.h"
#include "filters/bilateral/posterized.h"
#include "filters/edge_mask.h"
#include "filters/tone.h"

namespace posterink {
namespace {

constexpr std::int32_t kBandsPerThread = 4;
constexpr std::int32_t kLeastBandRows = 32;

}  // namespace

PipelineResult run_pipeline_on_threads(ConstBgrRaster source, std::int32_t width,
                                       std::int32_t height, std::int32_t stride,
                                       const LookParameters& look, std::int32_t threads) {
    if (threads <= 1 || height <= 1) return run_pipeline(source, width, height, stride, look);
    // A few bands a thread even out bands that take longer than others (more
    // pixels on the exact path, a core shared with other work); each band of
    // the smoothing unpacks the rows its window reaches above and below it,
    // so bands stay tall enough for that to be small beside their rows.
    const std::int32_t wanted = threads * kBandsPerThread;
    const std::int32_t by_height = height / kLeastBandRows;
    std::int32_t bands = wanted < by_height ? wanted : by_height;
    if (bands < threads) bands = threads < height ? threads : height;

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
        luma = heap_alloc_plane(width, height);
        mask = heap_alloc_plane(width, height);
        if (dilate) reach = heap_alloc_plane(width, height);
        if (!luma || !mask || (dilate && !reach)) {
            result.pixels.reset();
            result.failure = "Error: OOM in edges";
            return result;
        }
    }
    std::uint8_t* const out = result.pixels.get();
    // Where row y starts in a raster and in a plane.
    const auto raster_row = [&](std::int32_t y) {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
    };
    const auto plane_row = [&](std::int32_t y) {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    };

    // Stage one reads only the source, and the weight tables every band shares.
    SharedBilateralTables tables;
    const bool smoothed =
        build_shared_bilateral_tables(fastest_bilateral_path(), source, width, height, stride,
                                      look.smoothing_radius, look.sigma_space,
                                      look.sigma_color, &tables) &&
        for_each_band(bands, threads, height, [&](std::int32_t y0, std::int32_t y1) {
        if (!bilateral_smooth_posterize_rows(tables.tables, source, out, width, height, stride,
                                             look.levels, y0, y1)) {
            return false;
        }
        if (look.outline) {
            luma_plane(source + raster_row(y0), luma.get() + plane_row(y0), width, y1 - y0,
                       stride);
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
    for_each_band(bands, threads, height, [&](std::int32_t y0, std::int32_t y1) {
        sobel_edge_rows(luma.get(), mask.get(), width, height, look.edge_threshold, y0, y1);
        if (dilate) dilate_rows_across(mask.get(), reach.get(), width, look.outline_radius, y0, y1);
        return true;
    });
    // Stage three reads the whole row reach, and darkens under the band's
    // own finished mask rows.
    for_each_band(bands, threads, height, [&](std::int32_t y0, std::int32_t y1) {
        if (dilate) {
            dilate_rows_down(reach.get(), mask.get(), width, height, look.outline_radius, y0, y1);
        }
        darken_under_mask(out + raster_row(y0), mask.get() + plane_row(y0), width, y1 - y0,
                          stride, look.darken);
        return true;
    });
    return result;
}

}  // namespace posterink
