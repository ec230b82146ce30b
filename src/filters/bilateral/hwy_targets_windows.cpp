// Highway's choice of instruction set at run time, for Windows builds, which
// have Highway's headers but not its library (Debian builds that for Linux
// only). The certified pass's dispatch tables come from the headers as on
// Linux; these are the four functions of the library they call, with the
// processor asked through the compiler's own feature test. A target is only
// offered where every feature Highway compiles it with is present, and the
// test includes the system's support for the wider registers.
#include <hwy/targets.h>

#include <atomic>
#include <cstdint>

namespace hwy {

namespace {

// Set only by tests, to run the pass on each target in turn; 0 otherwise.
std::atomic<std::int64_t> targets_for_test{0};

// The targets above the cap of POSTERINK_MAX_ISA (filters/instruction_sets.h).
std::atomic<std::int64_t> disabled{0};

std::int64_t detected_targets() {
    std::int64_t targets = HWY_STATIC_TARGET;
    const bool ssse3 = __builtin_cpu_supports("ssse3");
    const bool sse4 = ssse3 && __builtin_cpu_supports("sse4.1") &&
                      __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("pclmul") &&
                      __builtin_cpu_supports("aes");
    const bool avx2 = sse4 && __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2") &&
                      __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
                      __builtin_cpu_supports("fma") && __builtin_cpu_supports("f16c");
    const bool avx3 = avx2 && __builtin_cpu_supports("avx512f") &&
                      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
                      __builtin_cpu_supports("avx512bw");
    if (ssse3) targets |= HWY_SSSE3;
    if (sse4) targets |= HWY_SSE4;
    if (avx2) targets |= HWY_AVX2;
    if (avx3) targets |= HWY_AVX3;
    return targets;
}

}  // namespace

ChosenTarget& GetChosenTarget() {
    static ChosenTarget chosen;
    return chosen;
}

std::int64_t SupportedTargets() {
    std::int64_t targets = targets_for_test.load();
    if (targets == 0) targets = detected_targets();
    // The portable target stays whatever is disabled, as in Highway's library.
    targets &= ~disabled.load();
    if (targets == 0) targets = HWY_STATIC_TARGET;
    GetChosenTarget().Update(targets);
    return targets;
}

void DisableTargets(std::int64_t disabled_targets) {
    disabled.store(disabled_targets);
    GetChosenTarget().DeInit();
}

void SetSupportedTargetsForTest(std::int64_t targets) {
    targets_for_test.store(targets);
    GetChosenTarget().DeInit();
}

}  // namespace hwy
