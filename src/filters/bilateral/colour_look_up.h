// The colour-weight look-up shared by the vector kernels. Included only by
// them, after <immintrin.h>; the functions have internal linkage, so each
// kernel file keeps its own copy compiled for its own instruction set and the
// linker can never hand one file's copy to the other.
#ifndef POSTERINK_FILTERS_BILATERAL_COLOUR_LOOK_UP_H
#define POSTERINK_FILTERS_BILATERAL_COLOUR_LOOK_UP_H

#include <cstdint>

namespace posterink {
namespace {

// Four colour weights by scalar loads: on processors whose gather
// instructions are microcoded (or slowed by a security fix) this is several
// times quicker than vgatherdpd. The indices leave the vector register two at
// a time, as 64-bit halves: moves from vector to general registers are the
// scarce resource here, and a store and reload of the indices would wait on
// store forwarding.
inline __m128d look_up_two(const double* colour, std::uint64_t two) {
    return _mm_loadh_pd(_mm_load_sd(colour + static_cast<std::uint32_t>(two)),
                        colour + (two >> 32));
}

inline __m256d look_up_four(const double* colour, __m128i d2) {
    const auto first = static_cast<std::uint64_t>(_mm_cvtsi128_si64(d2));
    const auto second = static_cast<std::uint64_t>(_mm_extract_epi64(d2, 1));
    return _mm256_set_m128d(look_up_two(colour, second), look_up_two(colour, first));
}

}  // namespace
}  // namespace posterink

#endif
