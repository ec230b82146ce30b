// The chain of filters behind every conversion.
#include "entry/pipeline.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "filters/bilateral/posterized.h"
#include "filters/edge_mask.h"
#include "filters/tone.h"

namespace posterink {

namespace {

std::size_t rows_bytes(std::int32_t width, std::int32_t rows) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(rows);
}

// The rows the outline pass keeps, each a block of its own: the brightness
// of the three rows the Sobel operator reads, the Sobel row and the dilated
// mask row, and the row window's reach of the rows the column window reads.
// Kept as rings of rows rather than whole planes, so that every row is made,
// used and overwritten while it is still in the cache, and no page of a
// plane is touched for the first time.
constexpr std::int32_t kLumaRing = 3;
constexpr std::int32_t kMaskRows = 2;

// Brightness, Sobel threshold, dilation and darkening of the smoothed
// picture, one row after the other: the bytes of luma_plane, sobel_edge_mask,
// dilate_mask and darken_under_mask over whole planes. Without reach (its
// block could not be obtained) the mask stays undilated, as dilate_mask
// leaves it.
void outline_by_rows(ConstBgrRaster source, BgrRaster pixels, std::int32_t width,
                     std::int32_t height, std::int32_t stride, const LookParameters& look,
                     std::uint8_t* luma, std::uint8_t* mask_rows, std::uint8_t* reach,
                     std::int32_t reach_rows) {
    if (width <= 0 || height <= 0) return;
    const std::int32_t limit = sobel_edge_limit(look.edge_threshold);
    const auto luma_of = [&](std::int32_t y) { return luma + rows_bytes(width, y % kLumaRing); };
    const auto raster_row = [&](std::int32_t y) {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
    };
    std::uint8_t* edges = mask_rows;
    std::uint8_t* marks = mask_rows + width;
    // The column window as dilate_rows_down clips it.
    const std::int32_t ry = look.outline_radius < height ? look.outline_radius : height - 1;
    const auto darken_row = [&](std::int32_t y) {
        const std::int32_t lo = y - ry < 0 ? 0 : y - ry;
        const std::int32_t hi = y + ry >= height ? height - 1 : y + ry;
        dilate_row_down(reach, reach_rows, lo, hi - lo + 1, marks, width);
        darken_row_under_mask(pixels + raster_row(y), marks, width, look.darken);
    };
    luma_row(source, luma_of(0), width);
    for (std::int32_t y = 0; y < height; ++y) {
        if (y + 1 < height) luma_row(source + raster_row(y + 1), luma_of(y + 1), width);
        if (y == 0 || y == height - 1) {
            std::memset(edges, 0, static_cast<std::size_t>(width));
        } else {
            sobel_edge_row(luma_of(y - 1), luma_of(y), luma_of(y + 1), edges, width, limit);
        }
        if (reach == nullptr) {
            darken_row_under_mask(pixels + raster_row(y), edges, width, look.darken);
            continue;
        }
        // An empty window marks nothing.
        if (look.outline_radius < 0) continue;
        dilate_row_across(edges, reach + rows_bytes(width, y % reach_rows), width,
                          look.outline_radius);
        if (y >= ry) darken_row(y - ry);
    }
    if (reach == nullptr || look.outline_radius < 0) return;
    for (std::int32_t y = height - ry < 0 ? 0 : height - ry; y < height; ++y) darken_row(y);
}

}  // namespace

bool uses_classic_stages(const LookParameters& look) {
    return !look.edges_from_smoothed && !look.blur_edges && !look.thin_edges && !look.auto_threshold &&
           !look.round_brush && !look.smooth_outlines && !look.full_range &&
           look.palette_colours == 0 && look.user_palette_size == 0;
}

bool share_smoothing_tables(ConstBgrRaster source, std::int32_t width, std::int32_t height,
                            std::int32_t stride, const LookParameters& look,
                            std::int32_t threads, SharedBilateralTables& tables,
                            PipelineResult& result) {
    if (build_shared_bilateral_tables(fastest_bilateral_path(), source, width, height, stride,
                                      look.smoothing_radius, look.sigma_space, look.sigma_color,
                                      &tables)) {
        tables.tables.tile_scratch = tile_scratch_bytes(threads);
        return true;
    }
    result.pixels.reset();
    result.failure = "Error: OOM in smoothing";
    return false;
}

PipelineResult run_pipeline(ConstBgrRaster source, std::int32_t width, std::int32_t height,
                            std::int32_t stride, const LookParameters& look) {
    PipelineResult result;
    result.pixels.reset(bilateral_smooth_posterized(source, width, height, stride,
                                                    look.smoothing_radius, look.sigma_space,
                                                    look.sigma_color, look.levels));
    if (!result.pixels) {
        result.failure = "Error: OOM in smoothing";
        return result;
    }
    if (!look.outline) return result;

    // The brightness and mask blocks are both requested before either is
    // looked at.
    const HeapPtr<std::uint8_t> luma(
        static_cast<std::uint8_t*>(heap_alloc(rows_bytes(width, kLumaRing))));
    const HeapPtr<std::uint8_t> mask(
        static_cast<std::uint8_t*>(heap_alloc(rows_bytes(width, kMaskRows))));
    if (!luma || !mask) {
        result.pixels.reset();
        result.failure = "Error: OOM in edges";
        return result;
    }
    // The column window reads the reach of 2 ry + 1 rows, no more than the
    // picture has.
    const std::int32_t ry = look.outline_radius < height ? look.outline_radius : height - 1;
    const std::int32_t reach_rows = ry < 0 ? 1 : 2 * ry + 1;
    const HeapPtr<std::uint8_t> reach(
        static_cast<std::uint8_t*>(heap_alloc(rows_bytes(width, reach_rows))));
    // Outlines come from the picture as loaded, so smoothing and
    // posterisation never move them.
    outline_by_rows(source, result.pixels.get(), width, height, stride, look, luma.get(),
                    mask.get(), reach.get(), reach_rows);
    return result;
}

}  // namespace posterink
