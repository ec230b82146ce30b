// The chain of filters with the stages for photographs, by bands of rows:
// each stage reads only the source or complete rows of the stage before, and
// what a stage gathers from the whole picture (colour and gradient counts)
// adds up the same in any order, so the bytes do not depend on the number of
// threads.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

#include "entry/bands.h"
#include "entry/pipeline.h"
#include "entry/stage_runner.h"
#include "filters/bilateral/bilateral.h"
#include "filters/bilateral/tables.h"
#include "filters/edge_mask.h"
#include "filters/edge_threshold.h"
#include "filters/outline_brush.h"
#include "filters/palette.h"
#include "filters/plane_blur.h"
#include "filters/thin_edges.h"
#include "filters/tone.h"

namespace posterink {
namespace {

template <typename T>
HeapPtr<T> heap_array(std::size_t count) {
    return HeapPtr<T>(static_cast<T*>(heap_alloc(count * sizeof(T))));
}

// Adds a band's counts into the picture's, one band at a time.
void add_counts(std::mutex& lock, std::uint32_t* total, const std::uint32_t* band,
                std::int32_t count) {
    const std::lock_guard<std::mutex> hold(lock);
    for (std::int32_t i = 0; i < count; ++i) total[i] += band[i];
}

void posterize_look(BgrRaster rows, std::int32_t width, std::int32_t height, std::int32_t stride,
                    const LookParameters& look) {
    if (look.full_range) {
        posterize_full_range(rows, width, height, stride, look.levels);
    } else {
        posterize(rows, width, height, stride, look.levels);
    }
}

void choose_palette(const LookParameters& look, const std::uint32_t* counts, Palette& palette) {
    if (look.user_palette_size == 0) {
        palette_from_counts(counts, look.palette_colours, palette);
        return;
    }
    PaletteColour colours[kMaxPaletteColours];
    const std::int32_t n =
        look.user_palette_size < kMaxPaletteColours ? look.user_palette_size : kMaxPaletteColours;
    for (std::int32_t k = 0; k < n; ++k) {
        const std::uint32_t c = look.user_palette[k];
        colours[k] = {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                      static_cast<std::uint8_t>(c)};
    }
    palette_from_colours(colours, n, palette);
}

// The stages a look runs, in order, each with its rough cost a row.
enum Stage { kPrepare, kSmooth, kBlur, kGradients, kEdges, kSettle, kBrush, kDown, kStageCount };

}  // namespace

PipelineResult run_pipeline_with_stages(ConstBgrRaster source, std::int32_t width,
                                        std::int32_t height, std::int32_t stride,
                                        const LookParameters& look, const BandedRun& run) {
    const std::int32_t threads = run.threads < 1 ? 1 : run.threads;
    // One thread that nobody watches runs the picture as one band, in whole
    // rows.
    const bool watched = run.progress || run.cancel_flag != nullptr;
    const std::int32_t bands =
        watched ? watched_band_count(threads, width, height, look.smoothing_radius)
                : threads > 1 ? band_count(threads, height) : 1;
    const bool palette_mode = look.palette_colours > 0 || look.user_palette_size > 0;
    const bool square = !look.round_brush && !look.smooth_outlines;
    const bool outline = look.outline;

    PipelineResult result;
    result.pixels = heap_array<std::uint8_t>(static_cast<std::size_t>(height) *
                                             static_cast<std::size_t>(stride));
    HeapPtr<Palette> palette;
    HeapPtr<std::uint32_t> colour_counts;
    if (palette_mode) {
        palette = heap_array<Palette>(1);
        colour_counts = heap_array<std::uint32_t>(kPaletteBins);
    }
    if (!result.pixels || (palette_mode && (!palette || !colour_counts))) {
        result.pixels.reset();
        result.failure = "Error: OOM in smoothing";
        return result;
    }
    // The brightness plane and the mask; the blur writes the blurred
    // brightness into the mask plane, and the two then change roles. Once
    // the marks are made, the brightness plane takes the outlines' coverage.
    HeapPtr<std::uint8_t> luma;
    HeapPtr<std::uint8_t> mask;
    if (outline) {
        luma = heap_alloc_plane(width, height);
        mask = heap_alloc_plane(width, height);
        if (!luma || !mask) {
            result.pixels.reset();
            result.failure = "Error: OOM in edges";
            return result;
        }
    }
    std::uint8_t* const out = result.pixels.get();
    std::uint8_t* bright = luma.get();
    std::uint8_t* marks = mask.get();
    const auto raster_row = [&](std::int32_t y) {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
    };
    const auto plane_row = [&](std::int32_t y) {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    };
    std::mutex counts_lock;
    if (palette_mode) std::memset(colour_counts.get(), 0, sizeof(std::uint32_t) * kPaletteBins);

    // Each stage's share of the fraction done, by a rough cost a row (the
    // smoothing's window dominates); those not run weigh nothing.
    const double window = 2.0 * look.smoothing_radius + 1.0;
    double weight[kStageCount] = {};
    weight[kPrepare] = run.prepare ? 1.0 : 0.0;
    weight[kSmooth] = window * window;
    weight[kBlur] = outline && look.blur_edges ? 1.0 : 0.0;
    weight[kGradients] = outline && look.auto_threshold ? 1.0 : 0.0;
    weight[kEdges] = outline || palette_mode ? 1.0 : 0.0;
    weight[kSettle] = outline && look.thin_edges ? 1.0 : 0.0;
    weight[kBrush] = outline || run.deliver ? 1.0 : 0.0;
    weight[kDown] = outline && square ? 1.0 : 0.0;
    StageRunner stages(run, bands, threads, height, weight, kStageCount, result);

    if (run.prepare && !stages.run(kPrepare, [&](std::int32_t y0, std::int32_t y1) {
            run.prepare(y0, y1);
            return true;
        }, nullptr)) {
        return result;
    }

    // Stage one reads only the source, and the weight tables every band
    // shares: smoothing, the brightness the edges are taken from, and the
    // colours counted or the levels.
    SharedBilateralTables tables;
    if (!share_smoothing_tables(source, width, height, stride, look, threads, tables, result)) {
        return result;
    }
    const bool smoothed = stages.run(kSmooth, [&](std::int32_t y0, std::int32_t y1) {
        if (!bilateral_smooth_rows_shared(tables.tables, source, out, width, height, stride, y0,
                                          y1)) {
            return false;
        }
        if (outline) {
            const std::uint8_t* from = look.edges_from_smoothed ? out : source;
            luma_plane(from + raster_row(y0), luma.get() + plane_row(y0), width, y1 - y0, stride);
        }
        if (look.user_palette_size > 0) return true;
        if (look.palette_colours > 0) {
            const HeapPtr<std::uint32_t> counts = heap_array<std::uint32_t>(kPaletteBins);
            if (!counts) return false;
            std::memset(counts.get(), 0, sizeof(std::uint32_t) * kPaletteBins);
            count_colours(out, width, stride, y0, y1, counts.get());
            add_counts(counts_lock, colour_counts.get(), counts.get(), kPaletteBins);
            return true;
        }
        posterize_look(out + raster_row(y0), width, y1 - y0, stride, look);
        return true;
    }, "Error: OOM in smoothing");
    tables.block.reset();
    if (!smoothed) return result;
    if (palette_mode) {
        try {
            choose_palette(look, colour_counts.get(), *palette);
        } catch (const std::bad_alloc&) {
            result.pixels.reset();
            result.failure = "Error: OOM in smoothing";
            return result;
        }
    }

    if (outline && look.blur_edges) {
        const bool blurred = stages.run(kBlur, [&](std::int32_t y0, std::int32_t y1) {
            const HeapPtr<std::int32_t> row =
                heap_array<std::int32_t>(2 * static_cast<std::size_t>(width));
            if (!row) return false;
            binomial_blur_rows(luma.get(), mask.get(), width, height, y0, y1, row.get());
            return true;
        }, "Error: OOM in edges");
        if (!blurred) return result;
        bright = mask.get();
        marks = luma.get();
    }

    // The thresholds, from the gradient of the whole brightness plane.
    EdgeThresholds thresholds{look.edge_threshold / 2, look.edge_threshold};
    if (outline && look.auto_threshold) {
        const HeapPtr<std::uint32_t> gradients = heap_array<std::uint32_t>(kGradientBins);
        if (!gradients) {
            result.pixels.reset();
            result.failure = "Error: OOM in edges";
            return result;
        }
        std::memset(gradients.get(), 0, sizeof(std::uint32_t) * kGradientBins);
        if (!stages.run(kGradients, [&](std::int32_t y0, std::int32_t y1) {
                std::uint32_t counts[kGradientBins] = {};
                count_gradients(bright, width, height, y0, y1, counts);
                add_counts(counts_lock, gradients.get(), counts, kGradientBins);
                return true;
            }, nullptr)) {
            return result;
        }
        thresholds = auto_edge_thresholds(gradients.get(), look.edge_share);
    }

    // The palette, and the edges from the whole brightness plane.
    if ((outline || palette_mode) && !stages.run(kEdges, [&](std::int32_t y0, std::int32_t y1) {
            if (palette_mode) apply_palette(out, width, stride, y0, y1, *palette);
            if (!outline) return true;
            if (look.thin_edges) {
                thin_edge_rows(bright, marks, width, height, thresholds.low, thresholds.high, y0,
                               y1);
            } else {
                sobel_edge_rows(bright, marks, width, height, thresholds.high, y0, y1);
            }
            return true;
        }, nullptr)) {
        return result;
    }
    // A chain of weak edges may cross every band; settling the marks then
    // goes by bands again.
    if (outline && look.thin_edges) {
        join_edges(marks, width, height);
        if (!stages.run(kSettle, [&](std::int32_t y0, std::int32_t y1) {
                settle_edge_rows(marks, width, y0, y1);
                return true;
            }, nullptr)) {
            return result;
        }
    }

    // The brush reads the whole mask and writes the band's coverage over its
    // brightness rows, then darkens; rows are delivered once final, after the
    // smoothing has read every source row (the caller's source may be the
    // destination).
    std::uint8_t* const cover = bright;
    if ((outline || run.deliver) && !stages.run(kBrush, [&](std::int32_t y0, std::int32_t y1) {
            if (outline && square) {
                dilate_rows_across(marks, cover, width, look.outline_radius, y0, y1);
                return true;
            }
            if (outline) {
                brush_rows(marks, cover, width, height, look.outline_radius, look.smooth_outlines,
                           y0, y1);
                darken_by_coverage(out + raster_row(y0), cover + plane_row(y0), width, y1 - y0,
                                   stride, look.darken);
            }
            if (run.deliver) run.deliver(out, y0, y1);
            return true;
        }, nullptr)) {
        return result;
    }
    if (outline && square) {
        // The square's column half reads the whole row reach.
        stages.run(kDown, [&](std::int32_t y0, std::int32_t y1) {
            dilate_rows_down(cover, marks, width, height, look.outline_radius, y0, y1);
            darken_under_mask(out + raster_row(y0), marks + plane_row(y0), width, y1 - y0, stride,
                              look.darken);
            if (run.deliver) run.deliver(out, y0, y1);
            return true;
        }, nullptr);
    }
    return result;
}

}  // namespace posterink
