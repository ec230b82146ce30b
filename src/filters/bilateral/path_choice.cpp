/*
 * Maps a BilateralPath to a set of function pointers, and answers from radius and width alone
 * whether the certified pass is usable and worth running. Every choice rests on
 * bilateral_path_supported, which combines the build, the instruction set cap and the processor's
 * features. A path that fails that test yields the portable kernels, so callers of kernels_for get
 * usable pointers for any value. Nothing is cached here; each call asks again.
 */
#include "filters/bilateral/path_choice.h"

#include <initializer_list>

#include "filters/bilateral/block_layout.h"
#include "filters/bilateral/certified.h"
#include "filters/instruction_sets.h"

namespace posterink {

namespace {

// The pair weights pay where their ring stays small; wider windows compute
// every tap's weight afresh.
constexpr std::size_t kPairRingLimit = std::size_t{4} << 20;

void unpack_row_portable(const std::uint8_t* pixels, std::int32_t width, const RowArrays& row) {
    unpack_pixels(pixels, 0, width, row);
}

}  // namespace

BilateralPath fastest_exact_path() {
    // Widest first, since the first supported path wins; swapping the two would pick AVX2 on
    // processors that run both.
    for (BilateralPath path : {BilateralPath::kAvx512, BilateralPath::kAvx2}) {
        if (bilateral_path_supported(path)) return path;
    }
    return BilateralPath::kPortable;
}

Kernels kernels_for(BilateralPath path) {
    if (!bilateral_path_supported(path)) {
        return {smooth_interior_portable, unpack_row_portable, 1, false};
    }
    switch (path) {
        case BilateralPath::kCertified: {
            // The recursion is one level deep, because fastest_exact_path never returns
            // kCertified. The exact kernels stay in place and only the flag changes.
            Kernels k = kernels_for(fastest_exact_path());
            k.certified = true;
            return k;
        }
#ifdef POSTERINK_X86_KERNELS
        case BilateralPath::kAvx2:
            return {smooth_interior_avx2, unpack_row_avx2, 8, false};
        case BilateralPath::kAvx512:
            return {smooth_interior_avx512, unpack_row_avx512, 16, false};
#endif
        default:
            return {smooth_interior_portable, unpack_row_portable, 1, false};
    }
}

bool certified_pass_fits(const Kernels& kernels, std::int32_t radius, std::int32_t width) {
    // The interior left between the side margins must fill at least one vector: width 40 at radius
    // 15 leaves 40 - 30 = 10 columns to compare with certified_lanes().
    return kCertifiedPassMeasured && kernels.certified && radius >= 1 && radius <= 15 &&
           width - 2 * static_cast<std::int64_t>(radius) >= certified_lanes();
}

bool certified_pass_pays(std::int32_t radius) { return radius >= 2; }

std::size_t pair_ring_bytes(std::int32_t radius, std::int32_t width) {
    const std::size_t stride = aligned_size(static_cast<std::size_t>(width) * sizeof(float));
    // Each of the radius + 1 rows holds one strip of floats, width long before alignment, per pair
    // offset.
    return mul_size(mul_size(static_cast<std::size_t>(radius) + 1, pair_offsets(radius)),
                    stride);
}

bool pair_ring_fits(std::int32_t radius, std::int32_t width) {
    return pair_ring_bytes(radius, width) <= kPairRingLimit;
}

const char* bilateral_path_name(BilateralPath path) {
    switch (path) {
        case BilateralPath::kPortable:
            return "portable";
        case BilateralPath::kAvx2:
            return "avx2";
        case BilateralPath::kAvx512:
            return "avx512";
        case BilateralPath::kCertified:
            return "certified";
    }
    return "unknown";
}

bool bilateral_path_supported(BilateralPath path) {
    switch (path) {
        case BilateralPath::kPortable:
        case BilateralPath::kCertified:
            // Certified counts as supported everywhere because its exact kernels can be the
            // portable ones.
            return true;
#ifdef POSTERINK_X86_KERNELS
        case BilateralPath::kAvx2:
            return instruction_set_allowed(InstructionSet::kAvx2) &&
                   __builtin_cpu_supports("avx2");
        case BilateralPath::kAvx512:
            // All three features are needed, as the kernel's file is compiled with each of them.
            return instruction_set_allowed(InstructionSet::kAvx512) &&
                   __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx512vl");
#endif
        default:
            return false;
    }
}

BilateralPath fastest_bilateral_path() { return BilateralPath::kCertified; }

}  // namespace posterink
