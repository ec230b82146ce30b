// The stages of a chain run one after another by bands of rows, each weighed
// for the fraction of the run done, with why a stage did not finish.
#ifndef POSTERINK_ENTRY_STAGE_RUNNER_H
#define POSTERINK_ENTRY_STAGE_RUNNER_H

#include <cstdint>
#include <functional>

#include "entry/bands.h"
#include "entry/pipeline.h"

namespace posterink {

class StageRunner {
public:
    // weight[0 .. stage_count) are the stages' shares of the fraction done,
    // by a rough cost a row, 0 for a stage not run; the array outlives the
    // runner. Every stage runs on bands bands of [0, height) on up to
    // threads threads, followed through run's progress and cancel flag, and
    // tells its outcome into result.
    StageRunner(const BandedRun& run, std::int32_t bands, std::int32_t threads,
                std::int32_t height, const double* weight, int stage_count,
                PipelineResult& result);

    // Runs work on every band as stage: true to go on, else the result's
    // pixels are released and it says why not (failure when a band's work
    // failed, else stopped). The last band of the last stage weighed gives
    // exactly 1.
    bool run(int stage, const std::function<bool(std::int32_t, std::int32_t)>& work,
             const char* failure);

private:
    const BandedRun& run_;
    std::int32_t bands_;
    std::int32_t threads_;
    std::int32_t height_;
    const double* weight_;
    double total_ = 0.0;
    double before_ = 0.0;  // the weight of the stages finished
    PipelineResult& result_;
};

}  // namespace posterink

#endif
