#include "entry/bands.h"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace posterink {
namespace {

// The caller may store into its flag from any thread at any time.
bool flag_raised(const std::int32_t* flag) {
    if (flag == nullptr) return false;
#if defined(__GNUC__)
    return __atomic_load_n(flag, __ATOMIC_ACQUIRE) != 0;
#else
    return *static_cast<const volatile std::int32_t*>(flag) != 0;
#endif
}

}  // namespace

std::int32_t band_start(std::int32_t band, std::int32_t count, std::int32_t height) {
    return static_cast<std::int32_t>(static_cast<std::int64_t>(height) * band / count);
}

constexpr std::int32_t kBandsPerThread = 4;
constexpr std::int32_t kLeastBandRows = 32;

// A few bands a thread even out bands that take longer than others (more
// pixels on the exact path, a core shared with other work); each band of the
// smoothing unpacks the rows its window reaches above and below it once
// more, so bands stay tall enough for that to be small beside their rows.
std::int32_t band_count(std::int32_t threads, std::int32_t height) {
    if (threads < 1) threads = 1;
    const std::int32_t wanted = threads * kBandsPerThread;
    const std::int32_t by_height = height / kLeastBandRows;
    std::int32_t bands = wanted < by_height ? wanted : by_height;
    if (bands < threads) bands = threads < height ? threads : height;
    return bands < 1 ? 1 : bands;
}

// A band's rough cost, in window taps of the smoothing a pixel plus the
// taps the pixel's other work is worth, is kept under this: from a twentieth
// to a seventh of a second on one core of an AMD EPYC with AVX2, by the
// picture and the look.
constexpr double kWatchedBandTaps = 2.0e8;
constexpr double kPixelTaps = 84.0;

std::int32_t watched_band_count(std::int32_t threads, std::int32_t width, std::int32_t height,
                                std::int32_t radius) {
    const std::int32_t bands = band_count(threads, height);
    const double window = 2.0 * radius + 1.0;
    const double row_taps = static_cast<double>(width) * (window * window + kPixelTaps);
    const double wanted = std::ceil(row_taps * height / kWatchedBandTaps);
    if (wanted <= bands) return bands;
    return wanted < height ? static_cast<std::int32_t>(wanted) : height;
}

BandOutcome for_each_band(std::int32_t count, std::int32_t threads, std::int32_t height,
                          const std::function<bool(std::int32_t, std::int32_t)>& work,
                          const BandWatch& watch) {
    std::atomic<std::int32_t> next{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> failed{false};
    std::mutex lock;
    std::condition_variable changed;
    std::int32_t finished = 0;  // guarded by lock, as is running
    std::int32_t running = 0;

    // Every thread takes the next band not yet taken until none is left, so a
    // band that takes longer holds up one thread, not the others. False once
    // there is nothing more to take.
    const auto take_band = [&]() {
        if (stop.load()) return false;
        if (flag_raised(watch.cancel_flag)) {
            stop = true;
            return false;
        }
        const std::int32_t band = next++;
        if (band >= count) return false;
        if (!work(band_start(band, count, height), band_start(band + 1, count, height))) {
            failed = true;
            stop = true;
        }
        {
            const std::lock_guard<std::mutex> hold(lock);
            ++finished;
        }
        changed.notify_all();
        return true;
    };
    const auto helper = [&]() {
        while (take_band()) {
        }
        {
            const std::lock_guard<std::mutex> hold(lock);
            --running;
        }
        changed.notify_all();
    };

    std::vector<std::thread> helpers;
    helpers.reserve(static_cast<std::size_t>(threads > count ? count : threads));
    for (std::int32_t t = 1; t < threads && t < count; ++t) {
        {
            const std::lock_guard<std::mutex> hold(lock);
            ++running;
        }
        try {
            helpers.emplace_back(helper);
        } catch (const std::exception&) {
            const std::lock_guard<std::mutex> hold(lock);
            --running;
            break;
        }
    }

    // The calling thread works too (alone if no other thread could be
    // started), tells the watch of every band finished between its own, and
    // once nothing is left to take, as the other threads finish theirs.
    std::int32_t told = 0;
    std::unique_lock<std::mutex> hold(lock, std::defer_lock);
    const auto tell = [&]() {
        hold.lock();
        const std::int32_t done = finished;
        hold.unlock();
        while (told < done && !stop.load()) {
            ++told;
            if (watch.on_band && !watch.on_band(told)) stop = true;
        }
        told = done;
    };
    while (take_band()) tell();
    hold.lock();
    while (running > 0 || told < finished) {
        if (told < finished) {
            hold.unlock();
            tell();
            hold.lock();
        } else {
            changed.wait(hold);
        }
    }
    hold.unlock();
    for (std::thread& t : helpers) t.join();

    if (failed) return BandOutcome::kFailed;
    return stop.load() ? BandOutcome::kStopped : BandOutcome::kDone;
}

BandOutcome for_each_band_in_stages(std::int32_t count, std::int32_t threads, std::int32_t height,
                                    const BandStage* stages, int stage_count) {
    std::mutex lock;
    std::condition_variable changed;
    // Guarded by lock: which bands each stage has taken and finished, the
    // calls not yet taken, and a failure.
    const auto bands = static_cast<std::size_t>(count);
    std::vector<std::vector<bool>> taken(static_cast<std::size_t>(stage_count), std::vector<bool>(bands));
    std::vector<std::vector<bool>> finished(static_cast<std::size_t>(stage_count), std::vector<bool>(bands));
    std::int64_t untaken = static_cast<std::int64_t>(count) * stage_count;
    bool failed = false;

    // The band that holds row y.
    const auto band_of = [&](std::int32_t y) {
        std::int32_t band = static_cast<std::int32_t>(static_cast<std::int64_t>(y) * count / height);
        while (band + 1 < count && band_start(band + 1, count, height) <= y) ++band;
        while (band > 0 && band_start(band, count, height) > y) --band;
        return band;
    };
    const auto ready = [&](int stage, std::int32_t band) {
        if (stage == 0) return true;
        const std::int32_t reach = stages[stage].reach;
        const std::int32_t y0 = band_start(band, count, height);
        const std::int32_t y1 = band_start(band + 1, count, height);
        const std::int32_t first = band_of(y0 - reach > 0 ? y0 - reach : 0);
        const std::int32_t last = band_of(y1 - 1 + reach < height ? y1 - 1 + reach : height - 1);
        const std::vector<bool>& before = finished[static_cast<std::size_t>(stage - 1)];
        for (std::int32_t b = first; b <= last; ++b) {
            if (!before[static_cast<std::size_t>(b)]) return false;
        }
        return true;
    };
    // The topmost band that is ready, of the latest stage that has one; bands
    // finish out of order, so one late band holds up only its neighbours.
    const auto next_call = [&](int* stage, std::int32_t* band) {
        for (int s = stage_count - 1; s >= 0; --s) {
            const std::vector<bool>& mine = taken[static_cast<std::size_t>(s)];
            for (std::int32_t b = 0; b < count; ++b) {
                if (!mine[static_cast<std::size_t>(b)] && ready(s, b)) {
                    *stage = s;
                    *band = b;
                    return true;
                }
            }
        }
        return false;
    };
    const auto worker = [&]() {
        std::unique_lock<std::mutex> hold(lock);
        while (!failed && untaken > 0) {
            int stage = 0;
            std::int32_t band = 0;
            // Nothing ready: a band still running will make something so.
            if (!next_call(&stage, &band)) {
                changed.wait(hold);
                continue;
            }
            taken[static_cast<std::size_t>(stage)][static_cast<std::size_t>(band)] = true;
            --untaken;
            hold.unlock();
            const bool ok = stages[stage].work(band_start(band, count, height),
                                               band_start(band + 1, count, height));
            hold.lock();
            finished[static_cast<std::size_t>(stage)][static_cast<std::size_t>(band)] = true;
            if (!ok) failed = true;
            changed.notify_all();
        }
    };

    std::vector<std::thread> helpers;
    helpers.reserve(static_cast<std::size_t>(threads > count ? count : threads));
    for (std::int32_t t = 1; t < threads && t < count; ++t) {
        try {
            helpers.emplace_back(worker);
        } catch (const std::exception&) {
            break;
        }
    }
    worker();
    for (std::thread& t : helpers) t.join();
    return failed ? BandOutcome::kFailed : BandOutcome::kDone;
}

}  // namespace posterink
