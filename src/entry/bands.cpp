#include "entry/bands.h"

#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace posterink {

std::int32_t band_start(std::int32_t band, std::int32_t count, std::int32_t height) {
    return static_cast<std::int32_t>(static_cast<std::int64_t>(height) * band / count);
}

std::int32_t band_count(std::int32_t threads, std::int32_t height) {
    // A few bands a thread even out bands that take longer than others (more
    // pixels on the exact path, a core shared with other work); each band of
    // the smoothing builds its own tables, so bands stay tall enough for that
    // to be small beside their rows.
    constexpr std::int32_t kBandsPerThread = 4;
    constexpr std::int32_t kLeastBandRows = 32;
    if (threads < 1) threads = 1;
    const std::int32_t wanted = threads * kBandsPerThread;
    const std::int32_t by_height = height / kLeastBandRows;
    std::int32_t bands = wanted < by_height ? wanted : by_height;
    if (bands < threads) bands = threads < height ? threads : height;
    return bands < 1 ? 1 : bands;
}

bool for_each_band(std::int32_t count, std::int32_t threads, std::int32_t height,
                   const std::function<bool(std::int32_t, std::int32_t)>& work) {
    // Each band's outcome lives in its own byte, so no two threads share a write.
    std::vector<char> ok(static_cast<std::size_t>(count), 0);
    std::atomic<std::int32_t> next{0};
    // Every thread takes the next band not yet taken until none is left, so a
    // band that takes longer holds up one thread, not the others.
    auto take_bands = [&]() {
        for (std::int32_t band = next++; band < count; band = next++) {
            ok[band] = work(band_start(band, count, height), band_start(band + 1, count, height));
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(static_cast<std::size_t>(threads));
    for (std::int32_t t = 1; t < threads && t < count; ++t) {
        try {
            helpers.emplace_back(take_bands);
        } catch (const std::system_error&) {
            break;
        }
    }
    // The caller's thread works too, and alone does everything if no other
    // thread could be started.
    take_bands();
    for (std::thread& t : helpers) t.join();
    bool all = true;
    for (const char band_ok : ok) all = all && band_ok;
    return all;
}

}  // namespace posterink
