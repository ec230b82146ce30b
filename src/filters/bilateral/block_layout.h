// Where each array of one band's scratch block lies: the window row
// descriptors, a ring of 2 * radius + 1 unpacked input rows and, for the
// certified pass, its window, float arrays to each slot, the list of uncertain
// columns and, for windows small enough, a ring of radius + 1 rows of pair
// weights.
#ifndef POSTERINK_FILTERS_BILATERAL_BLOCK_LAYOUT_H
#define POSTERINK_FILTERS_BILATERAL_BLOCK_LAYOUT_H

#include <cstddef>
#include <cstdint>

#include "filters/bilateral/certified.h"
#include "filters/bilateral/interior.h"

namespace posterink {

constexpr std::size_t kAlign = 64;

// Sizes saturate, so a window too large for the address space becomes a
// request no heap serves and fails like any other.
inline std::size_t add_size(std::size_t a, std::size_t b) {
    return a > SIZE_MAX - b ? SIZE_MAX : a + b;
}

inline std::size_t mul_size(std::size_t a, std::size_t b) {
    return b != 0 && a > SIZE_MAX / b ? SIZE_MAX : a * b;
}

inline std::size_t aligned_size(std::size_t bytes) {
    return add_size(bytes, kAlign - 1) & ~(kAlign - 1);
}

// The first 64-byte boundary in a heap block.
inline std::uint8_t* aligned_base(void* block) {
    return reinterpret_cast<std::uint8_t*>(
        (reinterpret_cast<std::uintptr_t>(block) + kAlign - 1) & ~std::uintptr_t{kAlign - 1});
}

// Offsets from the start of the scratch, which is 64-byte aligned.
struct BlockLayout {
    std::size_t window = 0;
    std::size_t ring = 0;
    std::size_t int_bytes = 0;     // one int32 array of a slot
    std::size_t double_bytes = 0;  // one double array of a slot
    std::size_t float_bytes = 0;   // one float array of a slot, or 0
    std::size_t slot_bytes = 0;
    std::size_t float_window = 0;
    std::size_t uncertain = 0;
    std::size_t pair_ring = 0;
    std::size_t pair_stride = 0;  // floats from one offset's weights to the next
    std::size_t pair_row_bytes = 0;
    std::size_t total = 0;        // a multiple of 64
};

// The interior of a picture wider than a tile is smoothed in tiles of
// columns, each with its halo of radius columns either side, so that a
// band's scratch holds one tile's columns, about as many bytes as it is
// allowed whatever the picture's width. All the threads of one conversion
// together are allowed kBandsScratchBytes, each at least kTileScratchBytes:
// wider tiles cost less (fewer halos), so few threads keep whole rows or
// wide tiles, and many threads narrow ones.
constexpr std::size_t kBandsScratchBytes = std::size_t{2} << 20;
constexpr std::size_t kTileScratchBytes = std::size_t{128} << 10;
std::size_t tile_scratch_bytes(std::int32_t threads);

// The most interior columns one tile takes with scratch bytes allowed: the
// scratch's by the column, at least kLeastTileColumns, at most the whole
// interior. radius >= 0 and width > 2 * radius.
constexpr std::int32_t kLeastTileColumns = 64;
std::int32_t tile_columns(std::int32_t radius, std::int32_t width, std::size_t scratch);

// Tiles begin at multiples of the widest vector of any kernel, so that no
// tile but the last ends in a partial vector computed twice.
constexpr std::int32_t kTileStep = 16;

// The tiles the interior is cut into: tile i is interior columns
// [tile_start(i), tile_start(i + 1)), near-equal in whole steps, the last
// with what is left over; each is at least a step wide.
std::int32_t tile_count(std::int32_t radius, std::int32_t width, std::size_t scratch);
std::int32_t tile_start(std::int32_t tile, std::int32_t count, std::int32_t interior);

// Columns unpacked past a tile's own: the vector unpacking goes one pixel at
// a time over the last columns it may not read beyond, so a tile inside the
// picture is unpacked to a column where that tail is shortest.
constexpr std::int32_t kUnpackSlack = 8;

// The columns to unpack for a tile picture sub_width wide whose row has
// readable columns after it.
std::int32_t unpack_columns(std::int32_t sub_width, std::int32_t readable);

// The width of the picture each tile is smoothed as, its widest tile with
// the halo, and the columns the scratch is laid out for (with the unpacking's
// slack); the picture's own width for both when it has no interior or one
// tile.
std::int32_t tile_picture_width(std::int32_t radius, std::int32_t width, std::size_t scratch);
std::int32_t tile_scratch_width(std::int32_t radius, std::int32_t width, std::size_t scratch);

// The scratch of a window n rows tall over a picture width pixels wide; none
// without interior columns.
BlockLayout layout_scratch(std::size_t n, bool interior, bool certified, bool pairs,
                           std::int32_t radius, std::int32_t width);

// The arrays of one ring slot.
inline RowArrays slot_arrays(std::uint8_t* slot, const BlockLayout& l) {
    return RowArrays{
        reinterpret_cast<std::int32_t*>(slot),
        reinterpret_cast<std::int32_t*>(slot + l.int_bytes),
        reinterpret_cast<double*>(slot + 2 * l.int_bytes),
        reinterpret_cast<double*>(slot + 2 * l.int_bytes + l.double_bytes),
        reinterpret_cast<double*>(slot + 2 * l.int_bytes + 2 * l.double_bytes),
    };
}

inline WindowRow slot_view(std::uint8_t* slot, const BlockLayout& l) {
    const RowArrays a = slot_arrays(slot, l);
    return WindowRow{a.packed_bg, a.packed_r, a.blue, a.green, a.red};
}

// The certified pass's arrays of one ring slot, after the exact ones.
inline float* slot_floats(std::uint8_t* slot, const BlockLayout& l, std::size_t channel) {
    return reinterpret_cast<float*>(slot + 2 * l.int_bytes + 3 * l.double_bytes +
                                    channel * l.float_bytes);
}

inline FloatRow slot_float_view(std::uint8_t* slot, const BlockLayout& l) {
    return FloatRow{slot_floats(slot, l, 0), slot_floats(slot, l, 1), slot_floats(slot, l, 2)};
}

}  // namespace posterink

#endif
