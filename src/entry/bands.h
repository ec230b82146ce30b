// Work on a picture split into bands of rows, shared among threads.
#ifndef POSTERINK_ENTRY_BANDS_H
#define POSTERINK_ENTRY_BANDS_H

#include <cstdint>
#include <functional>

namespace posterink {

// Rows [0, height) cut into count bands of near-equal height, in order:
// band i is [band_start(i), band_start(i + 1)).
std::int32_t band_start(std::int32_t band, std::int32_t count, std::int32_t height);

// How many bands a picture of height rows is cut into for threads threads:
// a few a thread, each at least a few dozen rows where the picture allows,
// never more than rows.
std::int32_t band_count(std::int32_t threads, std::int32_t height);

// band_count for a run whose caller follows it (progress or a cancel flag):
// as many more bands as keep each band's smoothing, of the window's radius,
// to a small share of a second on one core, since a stop waits for the
// band each thread is on; never more than rows.
std::int32_t watched_band_count(std::int32_t threads, std::int32_t width, std::int32_t height,
                                std::int32_t radius);

// How the calling thread follows a run of bands and stops it.
struct BandWatch {
    // Called on the calling thread only, one call at a time, once for each
    // band finished, with the number finished so far; false stops the run.
    // Not called again once the run is stopping.
    std::function<bool(std::int32_t finished)> on_band;
    // Or null. Read with an atomic load by every thread before it takes a
    // band; a value other than 0 stops the run.
    const std::int32_t* cancel_flag = nullptr;
};

enum class BandOutcome { kDone, kFailed, kStopped };

// Runs work(y0, y1) once for every one of count bands of [0, height) on up to
// threads threads, the caller's included, each taking the next band left, and
// returns once every band taken has finished. kFailed when a call returned
// false (no band is taken after that), kStopped when the watch stopped the
// run before every band was done (or on its last band), else kDone. Threads
// that cannot be started leave their share to the others, the caller's
// thread at the least, so the work is done whatever the system allows.
BandOutcome for_each_band(std::int32_t count, std::int32_t threads, std::int32_t height,
                          const std::function<bool(std::int32_t, std::int32_t)>& work,
                          const BandWatch& watch = {});

// A stage of a chain run by bands: its work on rows [y0, y1), and how many
// rows beyond a band of its own it reads of what the stage before wrote.
struct BandStage {
    std::function<bool(std::int32_t y0, std::int32_t y1)> work;
    std::int32_t reach = 0;
};

// Runs every stage of stages[0 .. stage_count) on every one of count bands
// of [0, height) on up to threads threads, the caller's included. A band's
// stage starts as soon as the stage before has finished the bands within its
// reach, not once it has finished the whole picture, and the later stages
// are taken first, so the first rows come through the last stage early,
// while later rows are still in the first. kFailed when a call returned
// false (no band is taken after that), else kDone. Threads that cannot be
// started leave their share to the others.
BandOutcome for_each_band_in_stages(std::int32_t count, std::int32_t threads, std::int32_t height,
                                    const BandStage* stages, int stage_count);

}  // namespace posterink

#endif
