// Edge-preserving (bilateral) smoothing.
#ifndef POSTERINK_FILTERS_BILATERAL_BILATERAL_H
#define POSTERINK_FILTERS_BILATERAL_BILATERAL_H

#include <cstdint>

#include "image/raster.h"

namespace posterink {

// Returns a new heap block of height * stride bytes: each pixel the mean of the
// (2 * radius + 1)^2 window around it, weighted by a Gaussian of the distance
// (sigma_space) times a Gaussian of the colour difference from the centre
// (sigma_color). Neighbours outside the picture are left out. Row padding of
// the result is zero. The input is only read. Returns null, printing nothing,
// when memory cannot be obtained: the result block is requested first, then
// one block for the weights, and nothing else. Release with heap_free.
// Runs the quickest path: the certified pass, with the quickest exact kernel
// the processor has for what it cannot decide.
BgrRaster bilateral_smooth(ConstBgrRaster pixels, std::int32_t width, std::int32_t height,
                           std::int32_t stride, std::int32_t radius, double sigma_space,
                           double sigma_color);

// Writes rows [y0, y1) of the smoothed picture into out, a raster of the same
// width, height and stride as pixels (its row padding in those rows zeroed),
// reading whatever rows of pixels the window needs. Returns false, printing
// nothing, when its one scratch block cannot be obtained; out is then unspecified
// in those rows. Calls on disjoint row ranges may run at the same time on
// different threads (no shared mutable state). 0 <= y0 <= y1 <= height.
bool bilateral_smooth_rows(ConstBgrRaster pixels, BgrRaster out, std::int32_t width,
                           std::int32_t height, std::int32_t stride, std::int32_t radius,
                           double sigma_space, double sigma_color, std::int32_t y0,
                           std::int32_t y1);

// The same result computed plainly, one exponential per neighbour: the
// definition the fast form is held against.
BgrRaster bilateral_smooth_reference(ConstBgrRaster pixels, std::int32_t width,
                                     std::int32_t height, std::int32_t stride,
                                     std::int32_t radius, double sigma_space,
                                     double sigma_color);

// The paths of the fast form. All give the same bytes. The first three are
// exact kernels for an instruction set; the certified pass computes in single
// precision wherever its error bound decides the byte and hands the rest to
// the quickest exact kernel.
enum class BilateralPath { kPortable, kAvx2, kAvx512, kCertified };

constexpr BilateralPath kBilateralPaths[] = {BilateralPath::kPortable, BilateralPath::kAvx2,
                                             BilateralPath::kAvx512, BilateralPath::kCertified};

// "portable", "avx2", "avx512", "certified".
const char* bilateral_path_name(BilateralPath path);

// Whether this build has the path and the processor runs it, within the cap
// of POSTERINK_MAX_ISA (filters/instruction_sets.h).
bool bilateral_path_supported(BilateralPath path);

// The quickest supported path (the certified one: measured 0.7 of the exact
// AVX2 kernel's time on an AVX2 processor).
BilateralPath fastest_bilateral_path();

// bilateral_smooth on a chosen path; an unsupported path runs the portable one.
BgrRaster bilateral_smooth_with(BilateralPath path, ConstBgrRaster pixels, std::int32_t width,
                                std::int32_t height, std::int32_t stride, std::int32_t radius,
                                double sigma_space, double sigma_color);

// bilateral_smooth_rows on a chosen path, likewise.
bool bilateral_smooth_rows_with(BilateralPath path, ConstBgrRaster pixels, BgrRaster out,
                                std::int32_t width, std::int32_t height, std::int32_t stride,
                                std::int32_t radius, double sigma_space, double sigma_color,
                                std::int32_t y0, std::int32_t y1);

}  // namespace posterink

#endif
