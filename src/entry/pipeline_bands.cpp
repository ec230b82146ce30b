// Every look's chain of filters by bands of rows: each stage reads only the
// source or complete rows of the stage before, and what a stage gathers from
// the whole picture (colour and gradient counts) adds up the same in any
// order, so the bytes do not depend on the number of threads.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

#include "entry/bands.h"
#include "entry/pipeline.h"
#include "filters/bilateral/bilateral.h"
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

}  // namespace

PipelineResult run_pipeline_by_bands(ConstBgrRaster source, std::int32_t width,
                                     std::int32_t height, std::int32_t stride,
                                     const LookParameters& look, std::int32_t threads) {
    const std::int32_t bands = band_count(threads, height);
    const bool palette_mode = look.palette_colours > 0 || look.user_palette_size > 0;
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
    // The brightness plane, later the outlines' coverage, and the mask.
    HeapPtr<std::uint8_t> luma;
    HeapPtr<std::uint8_t> mask;
    if (look.outline) {
        luma = heap_alloc_plane(width, height);
        mask = heap_alloc_plane(width, height);
        if (!luma || !mask) {
            result.pixels.reset();
            result.failure = "Error: OOM in edges";
            return result;
        }
    }
    std::uint8_t* const out = result.pixels.get();
    const auto raster_row = [&](std::int32_t y) {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
    };
    const auto plane_row = [&](std::int32_t y) {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    };
    std::mutex counts_lock;
    if (palette_mode) {
        std::memset(colour_counts.get(), 0, sizeof(std::uint32_t) * kPaletteBins);
    }

    // Stage one reads only the source: smoothing, the brightness the edges
    // are taken from, and the colours or the levels.
    const bool smoothed = for_each_band(bands, threads, height, [&](std::int32_t y0, std::int32_t y1) {
        if (!bilateral_smooth_rows(source, out, width, height, stride, look.smoothing_radius,
                                   look.sigma_space, look.sigma_color, y0, y1)) {
            return false;
        }
        if (look.outline) {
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
    });
    if (!smoothed) {
        result.pixels.reset();
        result.failure = "Error: OOM in smoothing";
        return result;
    }
    if (palette_mode) {
        try {
            if (look.user_palette_size > 0) {
                PaletteColour colours[kMaxPaletteColours];
                for (std::int32_t k = 0; k < look.user_palette_size && k < kMaxPaletteColours; ++k) {
                    const std::uint32_t c = look.user_palette[k];
                    colours[k] = {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                                  static_cast<std::uint8_t>(c)};
                }
                palette_from_colours(colours, look.user_palette_size, *palette);
            } else {
                palette_from_counts(colour_counts.get(), look.palette_colours, *palette);
            }
        } catch (const std::bad_alloc&) {
            result.pixels.reset();
            result.failure = "Error: OOM in smoothing";
            return result;
        }
    }
    if (!look.outline) {
        if (palette_mode) {
            for_each_band(bands, threads, height, [&](std::int32_t y0, std::int32_t y1) {
                apply_palette(out, width, stride, y0, y1, *palette);
                return true;
            });
        }
        return result;
    }

    // The brightness the edges are found in, and where the marks go; with
    // the blur the two planes change roles, and either way the brightness
    // plane takes the outlines' coverage once the marks are made.
    std::uint8_t* bright = luma.get();
    std::uint8_t* marks = mask.get();
    if (look.blur_edges) {
        const bool blurred = for_each_band(bands, threads, height, [&](std::int32_t y0, std::int32_t y1) {
            const HeapPtr<std::int32_t> row = heap_array<std::int32_t>(static_cast<std::size_t>(width));
            if (!row) return false;
            binomial_blur_rows(luma.get(), mask.get(), width, height, y0, y1, row.get());
            return true;
        });
        if (!blurred) {
            result.pixels.reset();
            result.failure = "Error: OOM in edges";
            return result;
        }
        bright = mask.get();
        marks = luma.get();
    }

    // The thresholds, from the gradient of the whole brightness plane.
    EdgeThresholds thresholds{look.edge_threshold / 2, look.edge_threshold};
    if (look.auto_threshold) {
        const HeapPtr<std::uint32_t> gradients = heap_array<std::uint32_t>(kGradientBins);
        if (!gradients) {
            result.pixels.reset();
            result.failure = "Error: OOM in edges";
            return result;
        }
        std::memset(gradients.get(), 0, sizeof(std::uint32_t) * kGradientBins);
        for_each_band(bands, threads, height, [&](std::int32_t y0, std::int32_t y1) {
            std::uint32_t counts[kGradientBins] = {};
            count_gradients(bright, width, height, y0, y1, counts);
            add_counts(counts_lock, gradients.get(), counts, kGradientBins);
            return true;
        });
        thresholds = auto_edge_thresholds(gradients.get(), look.edge_share);
    }

    // Stage two: the palette, and the edges from the whole brightness plane.
    for_each_band(bands, threads, height, [&](std::int32_t y0, std::int32_t y1) {
        if (palette_mode) apply_palette(out, width, stride, y0, y1, *palette);
        if (look.thin_edges) {
            thin_edge_rows(bright, marks, width, height, thresholds.low, thresholds.high, y0, y1);
        } else {
            sobel_edge_rows(bright, marks, width, height, thresholds.high, y0, y1);
        }
        return true;
    });
    // A chain of weak edges may cross every band.
    if (look.thin_edges) connect_edges(marks, width, height);

    // Stage three: the brush reads the whole mask and writes the band's
    // coverage over its brightness rows, then darkens.
    std::uint8_t* const cover = bright;
    const bool square = !look.round_brush && !look.smooth_outlines;
    for_each_band(bands, threads, height, [&](std::int32_t y0, std::int32_t y1) {
        if (square) {
            dilate_rows_across(marks, cover, width, look.outline_radius, y0, y1);
        } else {
            brush_rows(marks, cover, width, height, look.outline_radius, look.smooth_outlines, y0,
                       y1);
            darken_by_coverage(out + raster_row(y0), cover + plane_row(y0), width, y1 - y0,
                               stride, look.darken);
        }
        return true;
    });
    if (square) {
        // The square's column half reads the whole row reach.
        for_each_band(bands, threads, height, [&](std::int32_t y0, std::int32_t y1) {
            dilate_rows_down(cover, marks, width, height, look.outline_radius, y0, y1);
            darken_under_mask(out + raster_row(y0), marks + plane_row(y0), width, y1 - y0,
                              stride, look.darken);
            return true;
        });
    }
    return result;
}

}  // namespace posterink
