/*
 * Carries a run through its stages: the constructor sums the stage weights, and each call to run
 * passes its work to for_each_band, then counts that stage's weight as finished. Stages must
 * therefore run in the order of their weights, each once.
 */
#include "entry/stage_runner.h"

namespace posterink {

StageRunner::StageRunner(const BandedRun& run, std::int32_t bands, std::int32_t threads,
                         std::int32_t height, const double* weight, int stage_count,
                         PipelineResult& result)
    : run_(run), bands_(bands), threads_(threads), height_(height), weight_(weight),
      result_(result) {
    for (int s = 0; s < stage_count; ++s) total_ += weight[s];
}

bool StageRunner::run(int stage, const std::function<bool(std::int32_t, std::int32_t)>& work,
                      const char* failure) {
    BandWatch watch;
    watch.cancel_flag = run_.cancel_flag;
    if (run_.progress) {
        const bool last = before_ + weight_[stage] >= total_;
        watch.on_band = [this, stage, last](std::int32_t finished) {
            // With weights 1 and 3, two of four bands into stage 1 give (1 + 3 * 2 / 4) / 4 =
            // 0.625.
            const double fraction =
                last && finished == bands_
                    ? 1.0
                    : (before_ + weight_[stage] * finished / bands_) / total_;
            return run_.progress(fraction);
        };
    }
    const BandOutcome outcome = for_each_band(bands_, threads_, height_, work, watch);
    // The callback reads before_, so it grows only after for_each_band returns.
    before_ += weight_[stage];
    if (outcome == BandOutcome::kDone) return true;
    result_.pixels.reset();
    if (outcome == BandOutcome::kFailed) {
        result_.failure = failure;
    } else {
        result_.stopped = true;
    }
    return false;
}

}  // namespace posterink
