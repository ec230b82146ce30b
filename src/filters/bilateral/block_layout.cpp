#include "filters/bilateral/block_layout.h"

#include "filters/bilateral/path_choice.h"

namespace posterink {

std::size_t tile_scratch_bytes(std::int32_t threads) {
    const auto count = static_cast<std::size_t>(threads < 1 ? 1 : threads);
    const std::size_t share = kBandsScratchBytes / count;
    return share > kTileScratchBytes ? share : kTileScratchBytes;
}

std::int32_t tile_columns(std::int32_t radius, std::int32_t width, std::size_t scratch) {
    const std::int32_t interior = width - 2 * radius;
    const auto n = 2 * static_cast<std::size_t>(radius) + 1;
    // The slot arrays of every window row, the uncertain list and, where the
    // pass keeps them, the ring's pair weights, each by the column.
    std::size_t per_column = n * (2 * sizeof(std::int32_t) + 3 * sizeof(double) +
                                  3 * sizeof(float)) +
                             sizeof(std::int32_t);
    if (pair_ring_fits(radius, width)) {
        per_column += (static_cast<std::size_t>(radius) + 1) * pair_offsets(radius) *
                      sizeof(float);
    }
    const std::size_t fit = scratch / per_column;
    std::int64_t columns = static_cast<std::int64_t>(fit) - 2 * static_cast<std::int64_t>(radius);
    if (columns < kLeastTileColumns) columns = kLeastTileColumns;
    return columns < interior ? static_cast<std::int32_t>(columns) : interior;
}

std::int32_t tile_count(std::int32_t radius, std::int32_t width, std::size_t scratch) {
    const std::int32_t interior = width - 2 * radius;
    const std::int32_t columns = tile_columns(radius, width, scratch);
    return interior / columns + (interior % columns != 0 ? 1 : 0);
}

std::int32_t tile_start(std::int32_t tile, std::int32_t count, std::int32_t interior) {
    if (tile >= count) return interior;
    const std::int64_t steps = interior / kTileStep;
    return static_cast<std::int32_t>(kTileStep * (steps * tile / count));
}

std::int32_t unpack_columns(std::int32_t sub_width, std::int32_t readable) {
    // Groups of 8 while 2 more pixels can be read: a width of 2 past a
    // multiple of 8 leaves 2 to go one by one, the fewest.
    const std::int32_t wanted = sub_width + (10 - sub_width % 8) % 8;
    return wanted < readable ? wanted : readable;
}

std::int32_t tile_picture_width(std::int32_t radius, std::int32_t width, std::size_t scratch) {
    if (radius < 0 || width <= 2 * static_cast<std::int64_t>(radius)) return width;
    const std::int32_t interior = width - 2 * radius;
    const std::int32_t tiles = tile_count(radius, width, scratch);
    std::int32_t widest = 0;
    for (std::int32_t i = 0; i < tiles; ++i) {
        const std::int32_t w = tile_start(i + 1, tiles, interior) - tile_start(i, tiles, interior);
        widest = w > widest ? w : widest;
    }
    return widest + 2 * radius;
}

std::int32_t tile_scratch_width(std::int32_t radius, std::int32_t width, std::size_t scratch) {
    const std::int32_t sub_width = tile_picture_width(radius, width, scratch);
    return sub_width < width ? sub_width + kUnpackSlack : width;
}

BlockLayout layout_scratch(std::size_t n, bool interior, bool certified, bool pairs,
                           std::int32_t radius, std::int32_t width) {
    BlockLayout l;
    if (!interior) return l;
    l.window = 0;
    l.ring = aligned_size(mul_size(n, sizeof(WindowRow)));
    l.int_bytes = aligned_size(static_cast<std::size_t>(width) * sizeof(std::int32_t));
    l.double_bytes = aligned_size(static_cast<std::size_t>(width) * sizeof(double));
    if (certified) {
        l.float_bytes = aligned_size(static_cast<std::size_t>(width) * sizeof(float));
    }
    // Five cache lines more than the arrays need: slots of common widths
    // would otherwise lie a multiple of 4 KiB apart, and the same columns
    // of all window rows would crowd into the same few cache sets.
    l.slot_bytes = 2 * l.int_bytes + 3 * l.double_bytes + 3 * l.float_bytes + 5 * kAlign;
    std::size_t end = add_size(l.ring, mul_size(n, l.slot_bytes));
    if (certified) {
        l.float_window = aligned_size(end);
        l.uncertain = aligned_size(add_size(l.float_window, mul_size(n, sizeof(FloatRow))));
        end = add_size(l.uncertain, static_cast<std::size_t>(width) * sizeof(std::int32_t));
    }
    if (pairs) {
        l.pair_stride =
            aligned_size(static_cast<std::size_t>(width) * sizeof(float)) / sizeof(float);
        l.pair_row_bytes = mul_size(pair_offsets(radius), l.pair_stride * sizeof(float));
        l.pair_ring = aligned_size(end);
        end = add_size(l.pair_ring, pair_ring_bytes(radius, width));
    }
    l.total = aligned_size(end);
    return l;
}

}  // namespace posterink
