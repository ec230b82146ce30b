#include "filters/instruction_sets.h"

#include <atomic>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <hwy/targets.h>

namespace posterink {

namespace {

struct Named {
    const char* name;
    InstructionSet set;
};

constexpr Named kNames[] = {{"avx512", InstructionSet::kAvx512}, {"avx2", InstructionSet::kAvx2},
                            {"sse4", InstructionSet::kSse4},     {"ssse3", InstructionSet::kSsse3},
                            {"scalar", InstructionSet::kScalar}};

// A build for one fixed instruction set has no dispatch to cap.
#if !defined(HWY_COMPILE_ONLY_STATIC)
// Highway's targets above the cap. A lower bit is a better target, so a cap
// at an x86 target disables the bits below it (no Arm target among them);
// scalar leaves only the portable targets, everywhere.
std::int64_t targets_above(InstructionSet cap) {
    switch (cap) {
        case InstructionSet::kAvx512:
            return HWY_AVX3 - 1;
        case InstructionSet::kAvx2:
            return HWY_AVX2 - 1;
        case InstructionSet::kSse4:
            return HWY_SSE4 - 1;
        case InstructionSet::kSsse3:
            return HWY_SSSE3 - 1;
        case InstructionSet::kScalar:
            return ~(HWY_EMU128 | HWY_SCALAR);
        case InstructionSet::kUncapped:
            break;
    }
    return 0;
}

void cap_highway(InstructionSet cap) { hwy::DisableTargets(targets_above(cap)); }
#else
void cap_highway(InstructionSet) {}
#endif

struct Cap {
    std::atomic<int> set;
    Cap() : set(static_cast<int>(instruction_set_named(std::getenv("POSTERINK_MAX_ISA")))) {
        cap_highway(static_cast<InstructionSet>(set.load()));
    }
};

Cap& cap_state() {
    static Cap cap;
    return cap;
}

}  // namespace

InstructionSet instruction_set_named(const char* value) {
    if (value == nullptr) return InstructionSet::kUncapped;
    for (const Named& n : kNames) {
        std::size_t i = 0;
        while (n.name[i] != '\0' && std::tolower(static_cast<unsigned char>(value[i])) == n.name[i]) {
            ++i;
        }
        if (n.name[i] == '\0' && value[i] == '\0') return n.set;
    }
    return InstructionSet::kUncapped;
}

const char* instruction_set_name(InstructionSet set) {
    for (const Named& n : kNames) {
        if (n.set == set) return n.name;
    }
    return "no cap";
}

InstructionSet instruction_set_cap() {
    return static_cast<InstructionSet>(cap_state().set.load(std::memory_order_relaxed));
}

bool instruction_set_allowed(InstructionSet set) {
    return static_cast<int>(set) <= static_cast<int>(instruction_set_cap());
}

void set_instruction_set_cap(InstructionSet cap) {
    cap_state().set.store(static_cast<int>(cap));
    cap_highway(cap);
}

}  // namespace posterink
