// The caps of POSTERINK_MAX_ISA that tests run kernels under, so that every
// instruction set this processor has is held against the plain forms, the
// exact smoothing kernels included.
#ifndef POSTERINK_TESTS_SUPPORT_INSTRUCTION_SET_CAPS_H
#define POSTERINK_TESTS_SUPPORT_INSTRUCTION_SET_CAPS_H

#include <string>
#include <vector>

#include "filters/instruction_sets.h"

namespace posterink {
namespace testing {

// Every cap up to the one in force (POSTERINK_MAX_ISA's) that changes what
// runs here, widest first: each gives another Highway target or another exact
// kernel than the caps before it.
std::vector<InstructionSet> instruction_set_caps();

// A cap for the object's lifetime; the one before comes back afterwards.
class CappedAt {
public:
    explicit CappedAt(InstructionSet cap);
    ~CappedAt();
    CappedAt(const CappedAt&) = delete;
    CappedAt& operator=(const CappedAt&) = delete;

    // The cap and the kernels that run under it, for messages:
    // "avx2: AVX2, exact avx2".
    const std::string& name() const { return name_; }

private:
    InstructionSet before_;
    std::string name_;
};

}  // namespace testing
}  // namespace posterink

#endif
