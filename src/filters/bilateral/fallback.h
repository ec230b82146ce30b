// What the exact kernel recomputes after the certified pass: the columns the
// pass could not decide, and whole rows after a row it could mostly not
// decide.
#ifndef POSTERINK_FILTERS_BILATERAL_FALLBACK_H
#define POSTERINK_FILTERS_BILATERAL_FALLBACK_H

#include <cstdint>

#include "filters/bilateral/interior.h"
#include "filters/bilateral/path_choice.h"

namespace posterink {

// Rows computed by the exact kernel alone after a row on which the certified
// pass paid for too much exact recomputation; then the pass tries again. Each
// try costs a row of both passes, so tries are kept a few hundred rows apart.
constexpr std::int32_t kExactRowsAfterUncertain = 256;

// Recomputes the listed columns, in increasing order, by the exact kernel, in
// runs as wide as it takes at a time: uncertain columns near one another then
// cost one vector pass, not one each. Returns how many columns it recomputed.
std::int32_t recompute_uncertain(const InteriorSpan& exact, const Kernels& kernels,
                                 const std::int32_t* columns, std::int32_t count);

// Whether the rule below sends rows to the exact kernel: on, unless a test
// turned it off (set_exact_row_runs), so that a whole picture made to defeat
// the bound goes through the pass's own decisions, every uncertain pixel
// recomputed by itself, instead of mostly through the exact kernel.
bool exact_row_runs();

// For tests only: turns the rule off, or on again. Not while other threads
// smooth.
void set_exact_row_runs(bool on);

// The rows after this one that go straight to the exact kernel. The pass
// costs 0.4 to 0.8 of the exact kernel's time (measured on AVX2 and AVX-512
// processors, radius 2 to 15), so once the exact kernel recomputes an eighth
// of the row (uncertain pixels each cost a run of its lanes) the two together
// come near the exact kernel alone, and a row left a quarter uncertain (a
// picture made to sit on rounding boundaries) would cost more.
inline std::int32_t exact_rows_after(std::int32_t uncertain, std::int32_t recomputed,
                                     std::int32_t columns) {
    return exact_row_runs() && (4 * static_cast<std::int64_t>(uncertain) >= columns ||
                                8 * static_cast<std::int64_t>(recomputed) >= columns)
               ? kExactRowsAfterUncertain
               : 0;
}

}  // namespace posterink

#endif
