#include "filters/bilateral/block_layout.h"

#include "filters/bilateral/path_choice.h"

namespace posterink {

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
