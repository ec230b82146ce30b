// The relative error of the certified pass's 2^f over every float f in [0, 1]
// ([0, 1) and then f = 1, which the pass reaches from t just below 0), on
// every instruction set Highway compiled the pass for that this processor
// runs: the measurement behind kExp2Error; and that of its whole 2^t over
// every float t in [-125, 0], which checks the range reduction's share,
// kRangeReductionError, as well. Run by hand; it takes a few minutes.
#include <hwy/targets.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "filters/bilateral/certified.h"

namespace {

// The whole exponential, range reduction included, over every float t in
// [-125, 0], against the bound the pass is allowed: p's error and the range
// reduction's together.
bool whole_range(std::vector<float>& t, std::vector<float>& out, const char* target) {
    const double allowed =
        (1.0 + posterink::kExp2Error) * (1.0 + posterink::kRangeReductionError) - 1.0;
    double worst = 0.0;
    float worst_at = 0.0f;
    // The floats in [-125, 0] are the bit patterns 0x80000000 .. 0xC2FA0000.
    // The last chunk is moved back to end there.
    const std::uint32_t end = 0xC2FA0001u;
    const std::size_t count = t.size();
    for (std::uint32_t first = 0x80000000u;; first += static_cast<std::uint32_t>(count)) {
        if (first > end - count) first = static_cast<std::uint32_t>(end - count);
        for (std::size_t i = 0; i < count; ++i) {
            const auto bits = static_cast<std::uint32_t>(first + i);
            std::memcpy(&t[i], &bits, sizeof bits);
        }
        posterink::certified_exp2(t.data(), out.data(), count);
        for (std::size_t i = 0; i < count; ++i) {
            const double error =
                std::fabs(out[i] / std::exp2(static_cast<double>(t[i])) - 1.0);
            if (error > worst) {
                worst = error;
                worst_at = t[i];
            }
        }
        if (first == end - count) break;
    }
    const bool within = worst <= allowed;
    std::printf("%-10s 2^t, t in [-125, 0]: largest relative error %.4g at t = %a: %s %.3g\n",
                target, worst, static_cast<double>(worst_at), within ? "within" : "ABOVE",
                allowed);
    return within;
}

}  // namespace

int main() {
    using posterink::certified_exp2;
    constexpr std::size_t kChunk = 1 << 16;
    std::vector<float> f(kChunk);
    std::vector<float> p(kChunk);
    int status = 0;
    for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        double worst = 0.0;
        float worst_at = 0.0f;
        // The floats in [0, 1) are the bit patterns 0 .. 0x3F7FFFFF.
        const std::uint32_t end = 0x3F800000u;
        for (std::uint32_t first = 0; first < end; first += kChunk) {
            const std::size_t count = end - first < kChunk ? end - first : kChunk;
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint32_t bits = first + static_cast<std::uint32_t>(i);
                std::memcpy(&f[i], &bits, sizeof bits);
            }
            certified_exp2(f.data(), p.data(), count);
            for (std::size_t i = 0; i < count; ++i) {
                const double error = std::fabs(p[i] / std::exp2(static_cast<double>(f[i])) - 1.0);
                if (error > worst) {
                    worst = error;
                    worst_at = f[i];
                }
            }
        }
        // f = 1: 2^1 itself has f = 0, but t = -2^-26 has i = -1 and t + 1
        // rounds to 1, so the pass returns p(1) / 2 exactly. (On AVX-512,
        // which rounds t + 1 down to 1 - 2^-24 and never reaches f = 1, this
        // counts the range reduction's share as well: more, not less.)
        std::fill(f.begin(), f.end(), -0x1p-26f);
        certified_exp2(f.data(), p.data(), f.size());
        const double at_one = std::fabs(static_cast<double>(p[0]) - 1.0);
        if (at_one > worst) {
            worst = at_one;
            worst_at = 1.0f;
        }
        const bool within = worst <= posterink::kExp2Error;
        std::printf("%-10s polynomial: largest relative error %.4g at f = %a: %s kExp2Error %.3g\n",
                    hwy::TargetName(target), worst, static_cast<double>(worst_at),
                    within ? "within" : "ABOVE", posterink::kExp2Error);
        status |= within ? 0 : 1;
        status |= whole_range(f, p, hwy::TargetName(target)) ? 0 : 1;
    }
    hwy::SetSupportedTargetsForTest(0);
    return status;
}
