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

// Runs work(y0, y1) once for every one of count bands of [0, height) on up to
// threads threads, the caller's included, each taking the next band left, and
// returns once all have finished: whether every call returned true. Threads
// that cannot be started leave their share to the others, the caller's thread
// at the least, so the work is done whatever the system allows.
bool for_each_band(std::int32_t count, std::int32_t threads, std::int32_t height,
                   const std::function<bool(std::int32_t, std::int32_t)>& work);

}  // namespace posterink

#endif
