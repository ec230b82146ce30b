// What the filters' vector kernels (luma_row.cpp, sobel_row.cpp,
// darken_row.cpp and the smoothing's certified_pass.cpp) share of Highway's
// choice of instruction set. Included before hwy/foreach_target.h, which
// includes the file once per target.
#ifndef POSTERINK_FILTERS_VECTOR_DISPATCH_H
#define POSTERINK_FILTERS_VECTOR_DISPATCH_H

#include "filters/instruction_sets.h"

// RISC-V's vectors (RVV) are left out, as no build here tests them: such a
// processor runs the portable form. Arm runs NEON or, where it has them, SVE
// at any vector length, each held to the plain form under emulation.
#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS (HWY_RVV)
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
