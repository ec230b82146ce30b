// One switch over the instruction set of every kernel: Highway's dispatch of
// the vector rows and of the certified pass, and the exact smoothing kernels
// written for AVX2 and AVX-512. The environment variable POSTERINK_MAX_ISA,
// read once, caps them (avx512, avx2, sse4, ssse3 or scalar), so that a fault
// seen on one processor can be reproduced on another with a wider one; any
// other value, or none, leaves the choice to the processor.
#ifndef POSTERINK_FILTERS_INSTRUCTION_SETS_H
#define POSTERINK_FILTERS_INSTRUCTION_SETS_H

namespace posterink {

// Widest last, so that a cap allows every set up to it.
enum class InstructionSet { kScalar, kSsse3, kSse4, kAvx2, kAvx512, kUncapped };

// The cap in force: on the first call read from POSTERINK_MAX_ISA and passed
// on to Highway's dispatch, which the vector kernels' calls reach only after
// this (see vector_dispatch.h).
InstructionSet instruction_set_cap();

// Whether a kernel written for this set may run under the cap. The processor
// must still have it.
bool instruction_set_allowed(InstructionSet set);

// The cap a value of POSTERINK_MAX_ISA names, in either case; kUncapped for
// null and for any value it does not name.
InstructionSet instruction_set_named(const char* value);

// "avx512", "avx2", "sse4", "ssse3", "scalar", or "no cap" for kUncapped.
const char* instruction_set_name(InstructionSet set);

// For tests: another cap for the rest of the process (or until the next
// call), in place of the environment's, Highway's dispatch included. Not
// for use while other threads run kernels.
void set_instruction_set_cap(InstructionSet cap);

}  // namespace posterink

#endif
