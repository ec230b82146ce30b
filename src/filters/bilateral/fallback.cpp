/*
 * Covers the columns the certified pass left undecided with exact-kernel runs, and holds the
 * process-wide switch that exact_rows_after reads.
 */
#include "filters/bilateral/fallback.h"

#include <atomic>

namespace posterink {

namespace {

std::atomic<bool> exact_runs_on{true};

}  // namespace

bool exact_row_runs() { return exact_runs_on.load(std::memory_order_relaxed); }

void set_exact_row_runs(bool on) { exact_runs_on.store(on); }

std::int32_t recompute_uncertain(const InteriorSpan& exact, const Kernels& kernels,
                                 const std::int32_t* columns, std::int32_t count) {
    std::int32_t recomputed = 0;
    std::int32_t done = exact.x_begin;
    for (std::int32_t i = 0; i < count; ++i) {
        // Already inside the previous run; this test relies on the columns increasing.
        if (columns[i] < done) continue;
        InteriorSpan run = exact;
        run.x_end = columns[i] + kernels.lanes < exact.x_end ? columns[i] + kernels.lanes
                                                              : exact.x_end;
        // Near x_end the run slides back to keep its full width: with 4 lanes, x_end 10 and column
        // 8 it covers 6 to 9.
        run.x_begin = run.x_end - kernels.lanes > exact.x_begin ? run.x_end - kernels.lanes
                                                                : exact.x_begin;
        kernels.interior(run);
        // Overlap counts once: if the previous run ended at 7, that run adds 3, not 4.
        recomputed += run.x_end - (run.x_begin > done ? run.x_begin : done);
        done = run.x_end;
    }
    return recomputed;
}

}  // namespace posterink
