// The certified pass of the smoothing: single-precision means with a proven
// error bound, so that a byte the bound cannot decide is left to the exact
// kernels. The derivation of the bound is in certified_bound.cpp.
#ifndef POSTERINK_FILTERS_BILATERAL_CERTIFIED_H
#define POSTERINK_FILTERS_BILATERAL_CERTIFIED_H

#include <cstddef>
#include <cstdint>

#include "image/raster.h"

namespace posterink {

// One input row as single-precision channel values.
struct FloatRow {
    const float* blue;
    const float* green;
    const float* red;
};

// The constants of the pass for one radius and pair of sigmas.
struct CertifiedConstants {
    float colour_scale;  // log2(e) / (2 sigma_color^2), rounded
    // The half-width of the interval around a channel's computed v = mean + 0.5
    // that holds the exact value: delta0 + delta1 * min(255, spread / W), with W
    // the computed sum of the centre-relative weights.
    float delta0;
    float delta1;
    float spread;
    // The largest delta any pixel can get, for reports.
    double largest_delta;
};

// The relative error of the pass's polynomial for 2^f over every float f in
// [0, 1] (f = 1 included, reached from t in (-2^-25, 0)), measured
// exhaustively on every target (bench/exp2_error.cpp): 1.788e-7 with and
// without fused multiply-adds.
constexpr double kExp2Error = 1.8e-7;

// What the range reduction of 2^t adds for t in (-1/2, 0), where t + 1 is
// rounded to a float (to nearest, or down on AVX-512): 2^(2^-24) - 1
// (certified_bound.cpp). Exact elsewhere.
constexpr double kRangeReductionError = 4.2e-8;

// Whether the pass may run on this architecture at all. The bound takes
// Highway's Div to be correctly rounded and the polynomial's error to be
// measured on the target (certified_bound.cpp). On x86 (divps, vdivps) both
// hold, measured on every target. On 64-bit Arm Div is fdiv, correctly
// rounded, and the exponential is the same sequence of correctly rounded
// operations as on x86's targets with fused multiply-adds (vfmaq_f32 for
// MulAdd), so the same floats as theirs. On 32-bit Arm Highway divides by a
// reciprocal estimate and Newton-Raphson steps, which are not correctly
// rounded, and WebAssembly's division and polynomial were never measured:
// both run the exact kernels alone.
#if defined(__arm__) || defined(__wasm__) || defined(__EMSCRIPTEN__)
constexpr bool kCertifiedPassMeasured = false;
#else
constexpr bool kCertifiedPassMeasured = true;
#endif

// Whether the bound is derived for these parameters. If so, fills log2_spatial
// (n * n floats, log2 of each spatial weight over the centre's) and constants
// from the spatial table the exact path uses.
bool certify_parameters(const double* spatial, std::int32_t radius, double sigma_color,
                        float* log2_spatial, CertifiedConstants* constants);

// The weight of two pixels is the same seen from either, so the pass can work
// out each once: for every offset o = (dy, dx) of one half of the window
// (dy > 0, or dy = 0 and dx > 0) the weight between (x, y) and (x + dx, y + dy)
// is stored with row y, at weights[o * stride + x]. Offsets are numbered row
// by row: (0, 1) .. (0, r), then (1, -r) .. (1, r), and so on.
struct PairWeightsRow {
    const FloatRow* rows;  // row y, then the rows below it inside the picture, up to y + r
    std::int32_t row_count;
    const float* log2_spatial;  // the whole table, n * n
    CertifiedConstants constants;
    std::int32_t radius;
    std::int32_t width;
    float* weights;
    std::size_t stride;
    // Only the columns left of radius and from width - radius on: the pass
    // makes the others as it goes.
    bool edges_only;
};

// The number of offsets of one half of the window: (n * n - 1) / 2.
inline std::size_t pair_offsets(std::int32_t radius) {
    const auto n = static_cast<std::size_t>(2 * radius + 1);
    return (n * n - 1) / 2;
}

// Stores the weights of one row with every row below it in reach. Needs
// width - radius of at least certified_lanes().
void certified_pair_weights(const PairWeightsRow& row);

// The columns of one output row whose windows lie inside the picture from
// side to side, as the exact kernels' InteriorSpan.
struct CertifiedSpan {
    const FloatRow* rows;  // the window rows inside the picture, top first
    std::int32_t row_count;
    std::int32_t centre;         // the output row's own row, as an index into rows
    const float* log2_spatial;   // of rows[0], then row by row, 2 * radius + 1 to a row
    CertifiedConstants constants;
    std::int32_t radius;
    std::int32_t x_begin;   // first output column, at least radius
    std::int32_t x_end;     // one past the last, at most width - radius
    std::uint8_t* out;      // the output row, pixel 0
    std::int32_t* uncertain;  // room for x_end - x_begin columns
    // When not null, the weights of the rows above come from
    // certified_pair_weights, in the order of rows, and the pass makes and
    // stores the output row's own, from x_begin to x_end (entries below the
    // output row's are not used).
    float* const* pair_weights;
    std::size_t pair_stride;
    // When not null, for tests: at 4 * (x - x_begin) the v of blue, green and
    // red, then the pixel's delta, for every column.
    float* measured;
    // 0: a pixel is certain when the bound decides each of its bytes. m > 0:
    // when it decides (byte * m) >> 16 of each channel, the posterisation
    // level (posterize_level_multiplier), and then any byte of that level may
    // be written.
    std::int32_t level_multiplier;
};

// Writes every column it can certify and lists the others, in increasing
// order, in span.uncertain; returns how many. Needs x_end - x_begin of at
// least certified_lanes().
std::int32_t smooth_interior_certified(const CertifiedSpan& span);

// The pass's 2^t for each of count (at least certified_lanes()) values in
// [-125, 0], or in [0, 1) to see its polynomial alone: for measuring its error.
void certified_exp2(const float* t, float* out, std::size_t count);

// The width pixels of a bitmap row (blue, green, red bytes) as the pass's
// single-precision channel rows.
void certified_unpack_floats(const std::uint8_t* pixels, std::int32_t width, float* blue,
                             float* green, float* red);

// The pixels one vector of the pass holds on this processor.
std::int32_t certified_lanes();

// The instruction set the pass runs on, for reports.
const char* certified_target_name();

// For tests of the bound: runs the certified smoothing of the whole picture
// and fills measured (4 * width * height floats) at 4 * (y * width + x), for
// every pixel the pass computes, as CertifiedSpan::measured. Returns false,
// leaving the rest of measured alone, if the pass does not run on these
// parameters or memory cannot be obtained.
bool bilateral_certified_measure(ConstBgrRaster pixels, std::int32_t width, std::int32_t height,
                                 std::int32_t stride, std::int32_t radius, double sigma_space,
                                 double sigma_color, float* measured);

}  // namespace posterink

#endif
