// A small blur of a byte plane, so that the gradient of fine texture (grass,
// gravel, fur) stays below the edges of objects.
#ifndef POSTERINK_FILTERS_PLANE_BLUR_H
#define POSTERINK_FILTERS_PLANE_BLUR_H

#include <cstdint>

#include "image/raster.h"

namespace posterink {

// Rows [y0, y1) of out: the plane under the binomial kernel of nine taps
// (1 8 28 56 70 56 28 8 1) across and down, a Gaussian of sigma sqrt(2),
// rounded, with the borders repeated. Reads plane rows y0 - 4 .. y1 + 3, so bands may be computed apart; row is
// scratch of width 32-bit integers, the caller's.
void binomial_blur_rows(ConstBytePlane plane, BytePlane out, std::int32_t width,
                        std::int32_t height, std::int32_t y0, std::int32_t y1,
                        std::int32_t* row);

}  // namespace posterink

#endif
