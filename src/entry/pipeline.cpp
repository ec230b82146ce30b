// The chain of filters behind every conversion.
#include "entry/pipeline.h"

#include <cstddef>
#include <cstdint>

#include "filters/bilateral/posterized.h"
#include "filters/edge_mask.h"
#include "filters/tone.h"

namespace posterink {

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

    // Both planes are requested before either is looked at.
    const HeapPtr<std::uint8_t> luma = heap_alloc_plane(width, height);
    const HeapPtr<std::uint8_t> mask = heap_alloc_plane(width, height);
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

}  // namespace posterink
