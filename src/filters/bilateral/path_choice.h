// Which kernels smooth a picture: the exact interior kernel of the widest
// instruction set the processor runs, and whether the certified pass goes
// first for these parameters.
#ifndef POSTERINK_FILTERS_BILATERAL_PATH_CHOICE_H
#define POSTERINK_FILTERS_BILATERAL_PATH_CHOICE_H

#include <cstddef>
#include <cstdint>

#include "filters/bilateral/bilateral.h"
#include "filters/bilateral/interior.h"

namespace posterink {

// The exact interior kernel and the row unpacking of one instruction set, the
// columns the kernel takes at a time, and whether the certified pass goes
// first.
struct Kernels {
    void (*interior)(const InteriorSpan&);
    void (*unpack)(const std::uint8_t*, std::int32_t, const RowArrays&);
    std::int32_t lanes;
    bool certified;
};

Kernels kernels_for(BilateralPath path);

// The quickest exact path this processor runs under the instruction set cap:
// the one the certified pass hands its uncertain pixels to.
BilateralPath fastest_exact_path();

// Whether the certified pass may run on a picture width pixels wide with this
// radius; its bound then decides for the sigmas.
bool certified_pass_fits(const Kernels& kernels, std::int32_t radius, std::int32_t width);

// Whether the certified pass is quicker than the exact kernel alone at this
// radius. At radius 1 its nine taps leave too little to save: measured 1.0 to
// 1.4 of the exact kernel's time on AVX-512 and 1.17 on AVX2.
bool certified_pass_pays(std::int32_t radius);

// Whether the certified pass keeps each pair weight in a ring of rows rather
// than computing every tap's weight afresh.
bool pair_ring_fits(std::int32_t radius, std::int32_t width);

// The bytes of the ring of radius + 1 rows of pair weights.
std::size_t pair_ring_bytes(std::int32_t radius, std::int32_t width);

}  // namespace posterink

#endif
