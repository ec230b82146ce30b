// The chain of filters by bands of rows, a few bands a thread.
#include <cstddef>
#include <cstdint>
#include <thread>

#include "entry/bands.h"
#include "entry/pipeline.h"
#include "entry/stage_runner.h"
#include "filters/bilateral/bilateral.h"
#include "filters/bilateral/posterized.h"
#include "filters/edge_mask.h"
#include "filters/tone.h"

namespace posterink {

PipelineResult run_pipeline_in_bands(ConstBgrRaster source, std::int32_t width,
                                     std::int32_t height, std::int32_t stride,
                                     const LookParameters& look, const BandedRun& run) {
    // Threads beyond the processor's cores would only take turns on them,
    // each holding a band's scratch of its own meanwhile: a thousand asked
    // for cost as much as one a core, never more.
    std::int32_t threads = run.threads < 1 ? 1 : run.threads;
    const unsigned cores = std::thread::hardware_concurrency();
    if (cores > 0 && static_cast<unsigned>(threads) > cores) threads = static_cast<std::int32_t>(cores);
    if (!uses_classic_stages(look)) {
        BandedRun capped = run;
        capped.threads = threads;
        return run_pipeline_with_stages(source, width, height, stride, look, capped);
    }
    // Bands serve the threads and, for a watched run, the progress calls and
    // stops; one thread that nobody watches runs the picture as one band,
    // which builds the smoothing's tables once.
    const bool watched = run.progress || run.cancel_flag != nullptr;
    const std::int32_t bands =
        watched ? watched_band_count(threads, width, height, look.smoothing_radius)
                : threads > 1 ? band_count(threads, height) : 1;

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

    // The stages' shares of the fraction done, by a rough cost a row (the
    // smoothing's window dominates): 0 the source's rows, 1 smoothing and
    // posterisation, 2 edges, 3 darkening and delivery; those not run weigh
    // nothing.
    const double window = 2.0 * look.smoothing_radius + 1.0;
    const double weight[4] = {run.prepare ? 1.0 : 0.0, window * window, look.outline ? 1.0 : 0.0,
                              look.outline || run.deliver ? 1.0 : 0.0};
    StageRunner stages(run, bands, threads, height, weight, 4, result);

    if (run.prepare && !stages.run(0, [&](std::int32_t y0, std::int32_t y1) {
            run.prepare(y0, y1);
            return true;
        }, nullptr)) {
        return result;
    }

    // Stage one reads only the source, and the weight tables every band shares.
    SharedBilateralTables tables;
    if (!share_smoothing_tables(source, width, height, stride, look, threads, tables, result)) {
        return result;
    }
    const auto smooth = [&](std::int32_t y0, std::int32_t y1) {
        if (!bilateral_smooth_posterize_rows(tables.tables, source, out, width, height, stride,
                                             look.levels, y0, y1)) {
            return false;
        }
        if (look.outline) {
            luma_plane(source + raster_row(y0), luma.get() + plane_row(y0), width, y1 - y0,
                       stride);
        }
        return true;
    };
    // Stage two reads the whole brightness plane; the row half of the
    // dilation reads only the band's own mask rows.
    const auto find_edges = [&](std::int32_t y0, std::int32_t y1) {
        sobel_edge_rows(luma.get(), mask.get(), width, height, look.edge_threshold, y0, y1);
        if (dilate) dilate_rows_across(mask.get(), reach.get(), width, look.outline_radius, y0, y1);
        return true;
    };
    // Stage three reads the whole row reach, and darkens under the band's
    // own finished mask rows.
    const auto finish = [&](std::int32_t y0, std::int32_t y1) {
        if (dilate) {
            dilate_rows_down(reach.get(), mask.get(), width, height, look.outline_radius, y0, y1);
        }
        if (look.outline) {
            darken_under_mask(out + raster_row(y0), mask.get() + plane_row(y0), width, y1 - y0,
                              stride, look.darken);
        }
        if (run.deliver) run.deliver(out, y0, y1);
        return true;
    };

    if (run.deliver_early && run.deliver && !watched && !run.prepare && bands > 1) {
        // The Sobel operator reads a row either side, the dilation down its
        // radius; without outlines the last stage reads the band's own rows.
        BandStage chain[3] = {{smooth, 0}, {find_edges, 1}, {finish, dilate ? look.outline_radius : 0}};
        const int count = look.outline ? 3 : 2;
        if (!look.outline) chain[1] = chain[2];
        if (for_each_band_in_stages(bands, threads, height, chain, count) != BandOutcome::kDone) {
            result.pixels.reset();
            result.failure = "Error: OOM in smoothing";
        }
        return result;
    }

    const bool smoothed = stages.run(1, smooth, "Error: OOM in smoothing");
    // No later stage reads the tables; held on, they would sit beside the
    // mask and dilation planes at the conversion's peak.
    tables.block.reset();
    if (!smoothed) return result;
    if (!look.outline && !run.deliver) return result;
    if (look.outline && !stages.run(2, find_edges, nullptr)) return result;
    // Rows are delivered only here, after the smoothing has read every
    // source row: the caller's source may be the destination.
    stages.run(3, finish, nullptr);
    return result;
}

PipelineResult run_pipeline_on_threads(ConstBgrRaster source, std::int32_t width,
                                       std::int32_t height, std::int32_t stride,
                                       const LookParameters& look, std::int32_t threads) {
    if ((threads <= 1 || height <= 1) && uses_classic_stages(look)) {
        return run_pipeline(source, width, height, stride, look);
    }
    BandedRun run;
    run.threads = threads;
    return run_pipeline_in_bands(source, width, height, stride, look, run);
}

}  // namespace posterink
