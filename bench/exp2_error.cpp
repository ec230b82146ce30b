// The relative error of the certified pass's 2^f over every float f in [0, 1],
// on every instruction set Highway compiled the pass for that this processor
// runs: the measurement behind kExp2Error. Run by hand; it takes a minute or
// two.
#include <hwy/targets.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "filters/bilateral/certified.h"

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
        // f = 1 itself reaches the polynomial only from the range reduction:
        // t = -2^-26 gives floor(t) = -1 and f = fl(t + 1) = 1, so the result
        // is p(1) / 2, to be held against 2^1 / 2.
        const float just_below_zero = -0x1p-26f;
        std::vector<float> t(kChunk, just_below_zero);
        certified_exp2(t.data(), p.data(), kChunk);
        const double at_one = std::fabs(static_cast<double>(p[0]) - 1.0);
        if (at_one > worst) {
            worst = at_one;
            worst_at = 1.0f;
        }
        const bool within = worst <= posterink::kExp2Error;
        std::printf("%-10s largest relative error %.4g at f = %a: %s kExp2Error %.3g\n",
                    hwy::TargetName(target), worst, static_cast<double>(worst_at),
                    within ? "within" : "ABOVE", posterink::kExp2Error);
        status |= within ? 0 : 1;
    }
    hwy::SetSupportedTargetsForTest(0);
    return status;
}
