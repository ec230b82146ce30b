// What the filters' vector kernels (luma_row.cpp, sobel_row.cpp,
// darken_row.cpp and the smoothing's certified_pass.cpp) share of Highway's
// choice of instruction set. Included before hwy/foreach_target.h, which
// includes the file once per target.
#ifndef POSTERINK_FILTERS_VECTOR_DISPATCH_H
#define POSTERINK_FILTERS_VECTOR_DISPATCH_H

#include "filters/instruction_sets.h"

// Scalable vectors (Arm SVE, RISC-V V) cannot be members of the certified
// pass's structs, so those targets are left out: Arm runs the NEON form,
// others the portable one.
#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS (HWY_SVE | HWY_SVE2 | HWY_SVE_256 | HWY_SVE2_128 | HWY_RVV)
#endif

// A build for one fixed instruction set (WebAssembly, where there is nothing
// to detect) calls that target directly and needs no Highway run-time
// library; every other build exports a table of the targets and dispatches,
// once the cap of POSTERINK_MAX_ISA has reached Highway.
#if defined(HWY_COMPILE_ONLY_STATIC)
#define POSTERINK_VECTOR_EXPORT(name) static_assert(true, "")
#define POSTERINK_VECTOR_CALL(name) HWY_STATIC_DISPATCH(name)
#else
#define POSTERINK_VECTOR_EXPORT(name) HWY_EXPORT(name)
#define POSTERINK_VECTOR_CALL(name) \
    (static_cast<void>(::posterink::instruction_set_cap()), HWY_DYNAMIC_DISPATCH(name))
#endif

#endif
