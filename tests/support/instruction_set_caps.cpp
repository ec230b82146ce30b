/*
 * Finds which instruction set caps make a difference on this processor, and applies one for a
 * scope. The cap is state shared by the whole program: CappedAt sets it and its destructor puts
 * the old one back, so nested caps must end in reverse order.
 */
#include "support/instruction_set_caps.h"

#include "filters/bilateral/bilateral.h"
#include "filters/bilateral/certified.h"
#include "filters/bilateral/path_choice.h"

namespace posterink {
namespace testing {

namespace {

std::string kernels_running() {
    return std::string(certified_target_name()) + ", exact " +
           bilateral_path_name(fastest_exact_path());
}

}  // namespace

std::vector<InstructionSet> instruction_set_caps() {
    std::vector<InstructionSet> caps;
    std::vector<std::string> seen;
    const InstructionSet widest = instruction_set_cap();
    for (const InstructionSet cap :
         {InstructionSet::kUncapped, InstructionSet::kAvx512, InstructionSet::kAvx2,
          InstructionSet::kSse4, InstructionSet::kSsse3, InstructionSet::kScalar}) {
        // A cap wider than the one in force would lift the limit the run was started with.
        if (static_cast<int>(cap) > static_cast<int>(widest)) continue;
        const CappedAt capped(cap);
        const std::string kernels = kernels_running();
        bool known = false;
        for (const std::string& s : seen) known = known || s == kernels;
        if (known) continue;
        seen.push_back(kernels);
        caps.push_back(cap);
    }
    return caps;
}

CappedAt::CappedAt(InstructionSet cap) : before_(instruction_set_cap()) {
    set_instruction_set_cap(cap);
    // Composed after the cap is set, so that it names the kernels chosen under it.
    name_ = std::string(instruction_set_name(cap)) + ": " + kernels_running();
}

CappedAt::~CappedAt() { set_instruction_set_cap(before_); }

}  // namespace testing
}  // namespace posterink
