// Work on a picture split into bands of rows, one thread a band.
#ifndef POSTERINK_ENTRY_BANDS_H
#define POSTERINK_ENTRY_BANDS_H

#include <cstdint>
#include <functional>

namespace posterink {

// Rows [0, height) cut into count bands of near-equal height, in order:
// band i is [band_start(i), band_start(i + 1)).
std::int32_t band_start(std::int32_t band, std::int32_t count, std::int32_t height);

// Runs work(y0, y1) once for every one of count bands of [0, height), each on
// a thread of its own (the caller's thread takes the first), and returns once
// all have finished: whether every call returned true. A thread that cannot
// be started leaves its band to the caller's thread, so the work is done
// whatever the system allows.
bool for_each_band(std::int32_t count, std::int32_t height,
                   const std::function<bool(std::int32_t, std::int32_t)>& work);

}  // namespace posterink

#endif
