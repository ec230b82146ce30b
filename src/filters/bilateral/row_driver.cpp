// The fast smoothing row by row: the plain form's arithmetic with the
// exponentials taken from tables, the borders clipped pixel by pixel, and the
// interior handed to a vector kernel, or to the certified pass with the pixels
// it cannot certify recomputed by the exact kernel.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "filters/bilateral/bilateral.h"
#include "filters/bilateral/block_layout.h"
#include "filters/bilateral/border_pixels.h"
#include "filters/bilateral/certified.h"
#include "filters/bilateral/fallback.h"
#include "filters/bilateral/interior.h"
#include "filters/bilateral/round_to_nearest.h"
#include "filters/bilateral/row_driver.h"
#include "filters/bilateral/tables.h"
#include "image/heap.h"

namespace posterink {

namespace {

void unpack_floats(const std::uint8_t* pixels, std::int32_t width, std::uint8_t* slot,
                   const BlockLayout& l) {
    certified_unpack_floats(pixels, width, slot_floats(slot, l, 0), slot_floats(slot, l, 1),
                            slot_floats(slot, l, 2));
}

bool has_interior(std::int32_t radius, std::int32_t width) {
    return radius >= 0 && width > 2 * static_cast<std::int64_t>(radius);
}

// The columns the scratch is laid out for: a tile's with tile_scratch bytes
// allowed, or the whole picture's for 0.
std::int32_t scratch_width(std::int32_t radius, std::int32_t width, std::size_t tile_scratch) {
    return tile_scratch > 0 && has_interior(radius, width)
               ? tile_scratch_width(radius, width, tile_scratch)
               : width;
}

BlockLayout scratch_for(const BilateralTables& t, std::int32_t width, std::size_t tile_scratch) {
    return layout_scratch(t.n, has_interior(t.radius, width), t.certified, t.pairs, t.radius,
                          scratch_width(t.radius, width, tile_scratch));
}

// The columns of one tile: output columns [x0, x1) of the interior, read
// with radius columns either side.
struct Tile {
    std::int32_t x0;
    std::int32_t x1;
};

// Rows [y0, y1) of one tile's columns with the tables given and the scratch
// laid out at base. The tile is smoothed as a picture of its own, its
// columns and their halo, whose interior is the tile: the window of every
// one of its pixels lies inside that picture, so every kernel sees exactly
// the neighbours of the whole picture. The clipped borders of the whole
// picture go with the first and last tiles. measured, when not null, gets
// what the certified pass computes, as for bilateral_certified_measure.
void smooth_tile(const BilateralTables& t, const SmoothingInput& p, BgrRaster out,
                 std::int32_t y0, std::int32_t y1, Tile tile, std::uint8_t* base,
                 const BlockLayout& layout, float* measured, std::int32_t level_multiplier) {
    const std::int32_t width = p.width;
    const std::int32_t height = p.height;
    const std::int32_t radius = t.radius;
    const std::size_t n = t.n;
    // The tile's picture: columns [left, left + sub_width) of the whole.
    const std::int32_t left = tile.x0 - radius;
    const std::int32_t sub_width = tile.x1 - tile.x0 + 2 * radius;
    const std::size_t sub_offset = 3 * static_cast<std::size_t>(left);
    const std::int32_t unpack_width = unpack_columns(sub_width, width - left);
    const std::int32_t first_read = y0 - radius > 0 ? y0 - radius : 0;
    const bool certified = t.certified;
    auto* float_window = reinterpret_cast<FloatRow*>(base + layout.float_window);
    auto* uncertain = reinterpret_cast<std::int32_t*>(base + layout.uncertain);
    const bool pairs = t.pairs;
    const std::size_t pair_slots = static_cast<std::size_t>(radius) + 1;
    const auto pair_row = [&](std::int32_t row) {
        return reinterpret_cast<float*>(base + layout.pair_ring +
                                        static_cast<std::size_t>(row) % pair_slots *
                                            layout.pair_row_bytes);
    };
    float* pair_window[31];
    // Rows get their pair weights in order, the first one the window of the
    // first output row reaches, once the rows below them are unpacked.
    std::int32_t next_weighted = first_read;
    std::int32_t exact_rows_left = 0;
    // What the certified rows of the tile cost since the last decision: the
    // rule weighs a whole row's worth of columns, the picture's interior, so
    // that a narrow tile's few uncertain pixels do not send it to the exact
    // kernel on their own.
    const std::int32_t row_columns = width - 2 * radius;
    std::int32_t seen_columns = 0;
    std::int32_t seen_uncertain = 0;
    std::int32_t seen_recomputed = 0;

    auto* window = reinterpret_cast<WindowRow*>(base + layout.window);
    std::uint8_t* ring = base + layout.ring;
    // Rows are unpacked once each, into slot (row mod n), just before the
    // first output row whose window reaches them.
    std::int32_t next_unpacked = first_read;
    // Under the certified pass the exact kernels' arrays of a row are
    // unpacked only when an exact row or an uncertain pixel needs them: on
    // most certified rows none does. The row each slot holds them for, -1
    // for none (windows of up to 31 rows; wider ones unpack every row).
    constexpr std::size_t kLazySlots = 31;
    const bool lazy = certified && n <= kLazySlots;
    std::int32_t exact_row_of[kLazySlots];
    for (std::size_t s = 0; s < kLazySlots; ++s) exact_row_of[s] = -1;
    const auto unpack_exact = [&](std::int32_t row) {
        const std::size_t s = static_cast<std::size_t>(row) % n;
        if (lazy) {
            if (exact_row_of[s] == row) return;
            exact_row_of[s] = row;
        }
        t.kernels.unpack(p.pixels + static_cast<std::size_t>(row) * p.stride + sub_offset,
                         unpack_width, slot_arrays(ring + s * layout.slot_bytes, layout));
    };
    const auto unpack_window = [&](std::int32_t first, std::int32_t last) {
        if (!lazy) return;
        for (std::int32_t row = first; row <= last; ++row) unpack_exact(row);
    };

    const std::int32_t row_bytes = 3 * width;
    for (std::int32_t y = y0; y < y1; ++y) {
        std::uint8_t* out_row = out + static_cast<std::size_t>(y) * p.stride;
        std::uint8_t* sub_out = out_row + sub_offset;
        const std::int32_t dy_lo = radius < y ? -radius : -y;
        const std::int32_t dy_hi = radius < height - 1 - y ? radius : height - 1 - y;
        for (; next_unpacked <= y + dy_hi; ++next_unpacked) {
            const std::size_t s = static_cast<std::size_t>(next_unpacked) % n;
            const std::uint8_t* in_row =
                p.pixels + static_cast<std::size_t>(next_unpacked) * p.stride + sub_offset;
            if (lazy) exact_row_of[s] = -1;
            if (!lazy || exact_rows_left > 0) unpack_exact(next_unpacked);
            // Single-precision rows only where a certified row's window
            // will reach them: the pass resumes at row y + exact_rows_left.
            if (certified && exact_rows_left <= next_unpacked - y + radius) {
                unpack_floats(in_row, sub_width, ring + s * layout.slot_bytes, layout);
            }
        }
        for (std::int32_t i = 0; i <= dy_hi - dy_lo; ++i) {
            const std::size_t s = static_cast<std::size_t>(y + dy_lo + i) % n;
            window[i] = slot_view(ring + s * layout.slot_bytes, layout);
            if (certified) {
                float_window[i] = slot_float_view(ring + s * layout.slot_bytes, layout);
            }
        }
        // A tile reads a short piece of each picture row, too short for the
        // processor to see a stream in it and fetch ahead: the next input row
        // the tile unpacks and its next output row are asked for here.
        if (sub_width < width) {
            const std::int32_t ahead = y + dy_hi + 1 < height ? y + dy_hi + 1 : y + dy_hi;
            const std::uint8_t* next_in = p.pixels + static_cast<std::size_t>(ahead) * p.stride +
                                          sub_offset;
            std::uint8_t* next_out = sub_out + (y + 1 < y1 ? p.stride : 0);
            for (std::int32_t b = 0; b < 3 * unpack_width; b += 64) {
                __builtin_prefetch(next_in + b);
                __builtin_prefetch(next_out + b, 1);
            }
        }
        const bool certified_row = certified && exact_rows_left == 0;
        // A row after exact ones needs the weights of its window's rows only.
        if (next_weighted < y + dy_lo) next_weighted = y + dy_lo;
        for (; pairs && certified_row && next_weighted <= y; ++next_weighted) {
            // Row next_weighted and those below it, at window index
            // next_weighted - (y + dy_lo) on; the pass makes the middle
            // of the output row's own.
            const std::int32_t first = next_weighted - (y + dy_lo);
            certified_pair_weights(PairWeightsRow{
                float_window + first, dy_hi - dy_lo + 1 - first, t.log2_spatial, t.constants,
                radius, sub_width, pair_row(next_weighted), layout.pair_stride,
                next_weighted == y});
        }
        if (pairs) {
            for (std::int32_t i = 0; i <= -dy_lo; ++i) pair_window[i] = pair_row(y + dy_lo + i);
        }
        const std::int32_t right = sub_width - radius;
        if (tile.x0 == radius) {
            for (std::int32_t x = 0; x < radius; ++x) smooth_pixel_clipped(t, p, out_row, x, y);
        }
        const InteriorSpan exact{window, dy_hi - dy_lo + 1, -dy_lo,
                                 t.spatial + static_cast<std::size_t>(dy_lo + radius) * n,
                                 t.colour, radius, radius, right, sub_out};
        if (certified_row) {
            const std::size_t row_offset = static_cast<std::size_t>(dy_lo + radius) * n;
            const std::int32_t count = smooth_interior_certified(CertifiedSpan{
                float_window, dy_hi - dy_lo + 1, -dy_lo, t.log2_spatial + row_offset,
                t.constants, radius, radius, right, sub_out, uncertain,
                pairs ? pair_window : nullptr, layout.pair_stride,
                measured == nullptr
                    ? nullptr
                    : measured + 4 * (static_cast<std::size_t>(y) * width + tile.x0),
                level_multiplier});
            if (count > 0) unpack_window(y + dy_lo, y + dy_hi);
            const std::int32_t recomputed =
                recompute_uncertain(exact, t.kernels, uncertain, count);
            seen_columns += right - radius;
            seen_uncertain += count;
            seen_recomputed += recomputed;
            if (measured == nullptr && seen_columns >= row_columns) {
                exact_rows_left = exact_rows_after(seen_uncertain, seen_recomputed, seen_columns);
                seen_columns = 0;
                seen_uncertain = 0;
                seen_recomputed = 0;
            }
        } else {
            unpack_window(y + dy_lo, y + dy_hi);
            t.kernels.interior(exact);
            if (exact_rows_left > 0) --exact_rows_left;
        }
        if (tile.x1 == width - radius) {
            for (std::int32_t x = tile.x1; x < width; ++x) {
                smooth_pixel_clipped(t, p, out_row, x, y);
            }
            // Zero padding keeps stale heap contents out of the file written later.
            if (p.stride > row_bytes) {
                std::memset(out_row + row_bytes, 0,
                            static_cast<std::size_t>(p.stride - row_bytes));
            }
        }
    }
}

// Rows [y0, y1) with the scratch laid out at base for
// scratch_width(tile_scratch): tile by tile, each tile all its rows before
// the next, so that the scratch holds one tile's columns, not the picture's.
void smooth_rows(const BilateralTables& t, const SmoothingInput& p, BgrRaster out,
                 std::int32_t y0, std::int32_t y1, std::size_t tile_scratch, std::uint8_t* base,
                 const BlockLayout& layout, float* measured, std::int32_t level_multiplier) {
    const RoundToNearest nearest;
    const std::int32_t width = p.width;
    if (!has_interior(t.radius, width)) {
        const std::int32_t row_bytes = 3 * width;
        for (std::int32_t y = y0; y < y1; ++y) {
            std::uint8_t* out_row = out + static_cast<std::size_t>(y) * p.stride;
            for (std::int32_t x = 0; x < width; ++x) smooth_pixel_clipped(t, p, out_row, x, y);
            if (p.stride > row_bytes) {
                std::memset(out_row + row_bytes, 0,
                            static_cast<std::size_t>(p.stride - row_bytes));
            }
        }
        return;
    }
    const std::int32_t interior = width - 2 * t.radius;
    const std::int32_t tiles = tile_scratch > 0 ? tile_count(t.radius, width, tile_scratch) : 1;
    for (std::int32_t i = 0; i < tiles; ++i) {
        const Tile tile{t.radius + tile_start(i, tiles, interior),
                        t.radius + tile_start(i + 1, tiles, interior)};
        smooth_tile(t, p, out, y0, y1, tile, base, layout, measured, level_multiplier);
    }
}

}  // namespace

bool smooth_rows_alone(BilateralPath path, const SmoothingInput& p, BgrRaster out,
                       std::int32_t radius, double sigma_space, double sigma_color,
                       std::int32_t y0, std::int32_t y1, float* measured,
                       std::int32_t level_multiplier) {
    // The rows the window reaches from the range; the colour table needs only
    // the distances between their pixels.
    const std::int64_t reach = radius < 0 ? 0 : radius;
    const auto first_read = static_cast<std::int32_t>(y0 - reach > 0 ? y0 - reach : 0);
    const auto last_read =
        static_cast<std::int32_t>(y1 + reach < p.height ? y1 + reach : p.height);
    const std::int32_t max_dist2 =
        radius < 0 ? 0 : largest_distance2(p.pixels, p.width, first_read, last_read, p.stride);
    const std::size_t tables_bytes = bilateral_tables_bytes(radius, max_dist2);
    // The scratch is laid out for the certified pass whenever it may run, so
    // that its size is known before the tables decide.
    const Kernels kernels = kernels_for(path);
    const bool may_certify = certified_pass_fits(kernels, radius, p.width) &&
                             (measured != nullptr || certified_pass_pays(radius));
    const BlockLayout largest =
        layout_scratch(radius < 0 ? 0 : 2 * static_cast<std::size_t>(radius) + 1,
                       has_interior(radius, p.width), may_certify,
                       may_certify && pair_ring_fits(radius, p.width), radius, p.width);
    const HeapPtr<std::uint8_t> block(static_cast<std::uint8_t*>(
        heap_alloc(add_size(add_size(tables_bytes, largest.total), kAlign))));
    if (!block) return false;
    std::uint8_t* base = aligned_base(block.get());
    const BilateralTables t =
        fill_bilateral_tables(base, path, p.width, radius, sigma_space, sigma_color, max_dist2,
                              measured != nullptr);
    if (measured != nullptr && !t.certified) return false;
    // One call smooths the picture, or its caller's band, in whole rows: its
    // scratch, one of a kind, is small beside the picture it writes.
    smooth_rows(t, p, out, y0, y1, 0, base + tables_bytes, scratch_for(t, p.width, 0), measured,
                level_multiplier);
    return true;
}

bool smooth_rows_with_tables(const BilateralTables& tables, const SmoothingInput& p,
                             BgrRaster out, std::int32_t y0, std::int32_t y1,
                             std::int32_t level_multiplier) {
    // A band of the picture, of which the threads of one conversion smooth
    // several side by side, each with a scratch of its own, goes in tiles.
    const std::size_t tile_scratch = y1 - y0 < p.height ? tables.tile_scratch : 0;
    const BlockLayout layout = scratch_for(tables, p.width, tile_scratch);
    const HeapPtr<std::uint8_t> block(
        static_cast<std::uint8_t*>(heap_alloc(add_size(layout.total, kAlign))));
    if (!block) return false;
    smooth_rows(tables, p, out, y0, y1, tile_scratch, aligned_base(block.get()), layout, nullptr,
                level_multiplier);
    return true;
}

bool bilateral_smooth_rows_shared(const BilateralTables& tables, ConstBgrRaster pixels,
                                  BgrRaster out, std::int32_t width, std::int32_t height,
                                  std::int32_t stride, std::int32_t y0, std::int32_t y1) {
    return smooth_rows_with_tables(tables, SmoothingInput{pixels, width, height, stride}, out,
                                   y0, y1, 0);
}

BgrRaster bilateral_smooth(ConstBgrRaster pixels, std::int32_t width, std::int32_t height,
                           std::int32_t stride, std::int32_t radius, double sigma_space,
                           double sigma_color) {
    return bilateral_smooth_with(fastest_bilateral_path(), pixels, width, height, stride,
                                 radius, sigma_space, sigma_color);
}

BgrRaster bilateral_smooth_with(BilateralPath path, ConstBgrRaster pixels, std::int32_t width,
                                std::int32_t height, std::int32_t stride, std::int32_t radius,
                                double sigma_space, double sigma_color) {
    BgrRaster out = static_cast<BgrRaster>(
        heap_alloc(static_cast<std::size_t>(height) * static_cast<std::size_t>(stride)));
    if (out == nullptr) return nullptr;
    if (!bilateral_smooth_rows_with(path, pixels, out, width, height, stride, radius,
                                    sigma_space, sigma_color, 0, height)) {
        heap_free(out);
        return nullptr;
    }
    return out;
}

bool bilateral_smooth_rows(ConstBgrRaster pixels, BgrRaster out, std::int32_t width,
                           std::int32_t height, std::int32_t stride, std::int32_t radius,
                           double sigma_space, double sigma_color, std::int32_t y0,
                           std::int32_t y1) {
    return bilateral_smooth_rows_with(fastest_bilateral_path(), pixels, out, width, height,
                                      stride, radius, sigma_space, sigma_color, y0, y1);
}

bool bilateral_smooth_rows_with(BilateralPath path, ConstBgrRaster pixels, BgrRaster out,
                                std::int32_t width, std::int32_t height, std::int32_t stride,
                                std::int32_t radius, double sigma_space, double sigma_color,
                                std::int32_t y0, std::int32_t y1) {
    return smooth_rows_alone(path, SmoothingInput{pixels, width, height, stride}, out, radius,
                             sigma_space, sigma_color, y0, y1, nullptr, 0);
}

bool bilateral_certified_measure(ConstBgrRaster pixels, std::int32_t width, std::int32_t height,
                                 std::int32_t stride, std::int32_t radius, double sigma_space,
                                 double sigma_color, float* measured) {
    const HeapPtr<std::uint8_t> out(static_cast<std::uint8_t*>(
        heap_alloc(static_cast<std::size_t>(height) * static_cast<std::size_t>(stride))));
    return out && smooth_rows_alone(BilateralPath::kCertified,
                                    SmoothingInput{pixels, width, height, stride}, out.get(),
                                    radius, sigma_space, sigma_color, 0, height, measured, 0);
}

}  // namespace posterink
