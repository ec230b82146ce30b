#include "entry/bands.h"

#include <system_error>
#include <thread>
#include <vector>

namespace posterink {

std::int32_t band_start(std::int32_t band, std::int32_t count, std::int32_t height) {
    return static_cast<std::int32_t>(static_cast<std::int64_t>(height) * band / count);
}

bool for_each_band(std::int32_t count, std::int32_t height,
                   const std::function<bool(std::int32_t, std::int32_t)>& work) {
    // Each band's outcome lives in its own byte, so no two threads share a write.
    std::vector<char> done(static_cast<std::size_t>(count), 0);
    std::vector<char> ok(static_cast<std::size_t>(count), 0);
    auto run = [&](std::int32_t band) {
        ok[band] = work(band_start(band, count, height), band_start(band + 1, count, height));
        done[band] = 1;
    };
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(count));
    for (std::int32_t band = 1; band < count; ++band) {
        try {
            threads.emplace_back(run, band);
        } catch (const std::system_error&) {
            break;
        }
    }
    run(0);
    for (std::thread& t : threads) t.join();
    bool all = true;
    for (std::int32_t band = 0; band < count; ++band) {
        if (!done[band]) run(band);
        all = all && ok[band];
    }
    return all;
}

}  // namespace posterink
