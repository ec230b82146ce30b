// The error bound of the certified pass, and the constants it needs.
//
// What is bounded. For one channel of one pixel the exact path computes, in
// double precision, x = (1 / W_D) * A_D + 0.5 with W_D = sum of w_i and
// A_D = sum of w_i * c_i, where w_i = fl(s_i * exp(-d_i / e)) are its weights
// (s_i the spatial table, d_i the squared colour distance, e = 2 sigma_color^2)
// and c_i the neighbours' channel values; the byte is floor(x), since x lies in
// [0.5, 255.5] up to rounding. The pass computes, in single precision, with the
// centre's value c and centre-relative weights,
//     t_i = fl(d_i * -k + l_i),  k = fl(log2(e) / e),  l_i = fl(log2(s_i / s_centre)),
//     (kept at -125 or above, except on AVX-512)
//     w'_i = p(t_i - floor t_i) * 2^floor(t_i),      p a polynomial for 2^f,
//     W' = sum of w'_i,  A' = sum of w'_i * (c_i - c),
//     v = A' * fl(1 / W') + 0.5,
// and the byte c + floor(v) is certain when floor(v - delta) = floor(v + delta)
// for a delta with |(x - c) - v| <= delta. The terms of delta, with u = 2^-24
// the unit roundoff of single precision and N the number of taps:
//
// 0. Every rounding here is to nearest: the pass's functions and the exact
//    path set the mode for their lifetime and restore the caller's
//    (RoundToNearest; the tables and these constants are computed under it
//    too). Under a host's rounding down the largest error measured rose to
//    0.395 of delta, inside the bound but not by its derivation.
//
// 1. The exact path's own rounding: fewer than 1000 double additions and a
//    division and multiply on values below 256, under 1e-10 in all. Its
//    weights differ from the real s_i * exp(-d_i / e) by a few double
//    roundings and exp's last bit: relatively, a part that grows with the
//    exponent, 2^-53 |d_i / e| from rounding d_i / e before exp, 1e-15 |t|
//    at most, and a constant part, exp's last bit (glibc: under 1 ulp, 2^-52)
//    and the roundings of s_i * exp(...) and of the spatial table's
//    normalisation (2^-53 each): 5e-16 in all. Both parts together are under
//    1.3e-13 of relative error for every weight of which 2^T_i is at least
//    2^-126 (|d_i / e| < 88), so the mean moves by under 255 * 1.3e-13 =
//    3.4e-11; the smaller weights are counted absolutely in 2. All of it
//    goes into the absolute allowance of 1e-9.
//
// 2. The weights. Scaling all weights alike leaves the mean alone, so compare
//    w'_i with 2^T_i, T_i = log2(w_i / w_centre) <= l_i (the centre has T = 0).
//    T_i = l_i - d_i log2(e) / e, both parts at most 0. Rounding k and l_i,
//    the product d_i * k and the sum (the last two once together on targets
//    with fused multiply-adds) gives |t_i - T_i| <= 3u |T_i| / (1 - u), so
//    2^t_i is within ln 2 * 3.0001 u |T_i| of 2^T_i relatively. Before
//    those float roundings, k and l_i are computed in double, which leaves
//    constant terms out of that product: log2(e) / e rounds twice (2^-52 of
//    k, so of the d_i k part of T_i: inside the 3u |T_i| with room), and
//    l_i = log2(s_i / s_centre) is off from the exact ratio's log2 by the
//    quotient's rounding (2^-53 relatively, 2^-53 / ln 2 = 1.6e-16
//    absolutely in its log2) and log2's last bit (2^-52 |l_i|), 3.3e-16 at
//    most while |l_i| <= 200. As an error of 2^t_i that is 2.3e-16
//    relatively, the same for every tap, so it moves the mean by at most
//    255 * 2.3e-16 = 5.9e-14: into the 1e-9 of 1, not into b. The
//    exponential splits t = i + f, i = floor(t), and computes p(f) 2^i,
//    with f rounded to nearest, or on AVX-512 rounded down (vreduceps
//    rounds its subtraction as it rounds to the integer):
//    - the scaling by 2^i is exact while i >= -125, since p(f) 2^i is then a
//      normal number (by the exponent bits, or by vscalefps);
//    - f = fl(t - i) is exact for t <= -1/2 and t = 0, whichever way it is
//      rounded: for t in [-1, -1/2] it is 1 - |t| with |t| in [1/2, 1], and
//      for t < -1 the difference of t and i, which lie within a factor 2 of
//      each other (|i| <= |t| + 1 <= 2 |t|); both exact by Sterbenz's lemma;
//    - for t in (-1/2, 0), i = -1 and f = fl(t + 1) lies in [1/2, 1] (1
//      itself where t + 1 rounds up to nearest), within an ulp there, 2^-24,
//      of t + 1 (half of it, rounded to nearest); so p(f) 2^-1 =
//      p(f) / 2^f * 2^(f - t - 1) * 2^t is off from 2^t by p's own error and
//      by 2^(2^-24) - 1 < 4.2e-8 (kRangeReductionError) more;
//    - p's relative error over every float f in [0, 1], measured
//      exhaustively on every target (bench/exp2_error.cpp: the floats of
//      [0, 1) and f = 1 itself, which the pass reaches from t in
//      (-2^-25, 0) when t + 1 rounds to nearest), is at most kExp2Error,
//      and the whole 2^t over every float t in [-125, 0] is within
//      (1 + kExp2Error) (1 + kRangeReductionError) - 1 of 2^t, measured the
//      same way.
//    So |w'_i / 2^T_i - 1| <= a + b |T_i| with a = kExp2Error +
//    kRangeReductionError, b = 2.1 u. A weight whose t_i lies below -125
//    (T_i < -124.99) is 2^-125 p(0) where t is kept at -125, and on AVX-512
//    p(f) 2^i rounded, or flushed to zero when below the normal range; either
//    way it is at most 2^-124, and off from 2^T_i by under 2^-123 absolutely.
//    Such taps are clamped, not left out: each adds under 2^-123 to W' and
//    under 255 * 2^-123 to A', against W' >= 1 (the centre's own weight is
//    exactly 1, every other is positive or 0), so all N <= 961 of them move
//    the mean by under 961 * 2 * 255 * 2^-123 < 1e-31: into the 1e-9. The
//    relative bound a + b |T_i| is used only for taps with t_i >= -125,
//    where p(f) 2^i is normal. (With the spatial ratio's log2 kept at -200
//    or above, t is finite even where a spatial weight is 0.)
//    A relative error r_i in each weight moves the mean by
//    |sum w_i r_i (c_i - mean)| / sum w'_i <= 255 (a + b T) (1 + 1e-4),
//    where T is the largest weighted mean of |T_i| any window can have:
//    T = sup over T_i <= l_i of (sum 2^T_i |T_i|) / (1 + sum 2^T_i), the sums
//    over the taps other than the centre. The ratio is at least L exactly
//    when some choice makes sum 2^T_i (|T_i| - L) >= L; each term's largest
//    value h_i(L) follows in closed form (below), and T is found by bisection.
//    It depends on the spatial table only, so on the radius and sigma_space.
//
// 3. The sums. Each of the N additions into W' and A' rounds once, so
//    |W' - sum| <= g W' and |A' - sum| <= g S with g = N u / (1 - N u) and
//    S = sum w'_i |c_i - c|; the quotient then moves by at most 2 g S / W'.
//    S / W' <= 255, and since a channel difference is at most sqrt(d_i),
//    w'_i |c_i - c| <= (s_i / s_centre) sigma_color e^(-1/2) (the largest of
//    x exp(-x^2 / e)), so S <= spread = sigma_color e^(-1/2) sum over the
//    other taps of s_i / s_centre, widened by 1e-4 for the weights' errors.
//    With m = min(255, spread / W'), |A' / W'| <= m as well.
//    Sums that cancel: A' may come out below the normal range (differences
//    of opposite signs). A sum or fused product-sum whose result is
//    subnormal is exact without flushing (the sums, the weights, at least
//    2^-125 and of 24 bits, and their exact products with whole numbers are
//    all multiples of 2^-149, as every subnormal is), so the relative bound
//    holds there unchanged; on AVX-512, which
//    flushes it to zero, the result moves by under 2^-126, N times at most:
//    under 961 * 2^-126 against W' >= 1 in the mean, into the 1e-9. Inputs
//    are never subnormal otherwise: weights are normal or (AVX-512) zero,
//    channel differences whole numbers, and W' >= 1.
//
// 4. The last steps. 1 / W', the product with A' and the addition of 0.5
//    round once each (or the last two once together): u (3 m + 0.5) at most.
//    Computing v - delta and v + delta rounds again, by at most
//    u (|v| + delta) <= u (m + 1); allowing for it here makes the floors of
//    the computed values decide as the exact ones would.
//
// Together: delta = delta0 + delta1 * m with
//    delta0 = 255 (a + b T) (1 + 1e-4) + 1.5 u + 1e-9,
//    delta1 = 2 g + 4 u,
// both widened by 1 % so that the float arithmetic computing delta itself
// cannot make it smaller than this.
//
// 5. The division. fl(1 / W') is taken to be correctly rounded, which it is
//    on every target the pass runs on: divps and vdivps on x86, fdiv on
//    64-bit Arm, the scalar division of the portable targets. On 32-bit Arm
//    Highway divides by a reciprocal estimate and Newton-Raphson steps, and
//    WebAssembly's division and polynomial were never measured: the pass
//    does not run there (kCertifiedPassMeasured).
//
// Where the bound is derived: radius 1 to 15 (radius 0 copies), sigma_color
// whose k is a normal float well inside the range, and spatial weights whose
// non-zero log2 ratios are normal floats, so that every rounding above is
// relative. Other parameters go to the exact path.
#include <cmath>
#include <cstddef>

#include "filters/bilateral/certified.h"
#include "filters/bilateral/exp_precision.h"

namespace posterink {

namespace {

constexpr double kUnit = 1.0 / 16777216.0;  // 2^-24
constexpr double kLog2E = 1.4426950408889634;
constexpr double kLn2 = 0.6931471805599453;

// The largest sum of 2^t (-t - level) for one tap with t <= ceiling, or 0.
double tap_excess(double ceiling, double level) {
    const double best = -level - 1.0 / kLn2;  // where the derivative vanishes
    if (best <= ceiling) return std::exp2(best) / kLn2;
    const double at_ceiling = std::exp2(ceiling) * (-ceiling - level);
    return at_ceiling > 0.0 ? at_ceiling : 0.0;
}

// T of the derivation: the largest weighted mean of |log2 weight| over the
// taps, found by bisection on the level at which the excess stops covering it.
double largest_mean_log(const double* log2_ratio, std::size_t taps, std::size_t centre) {
    double lo = 0.0;
    double hi = 256.0;
    for (int step = 0; step < 60; ++step) {
        const double level = 0.5 * (lo + hi);
        double excess = 0.0;
        for (std::size_t i = 0; i < taps; ++i) {
            if (i != centre) excess += tap_excess(log2_ratio[i], level);
        }
        if (excess >= level) {
            lo = level;
        } else {
            hi = level;
        }
    }
    return hi;
}

}  // namespace

bool certify_parameters(const double* spatial, std::int32_t radius, double sigma_color,
                        float* log2_spatial, CertifiedConstants* constants) {
    const ExpPrecision precision;
    if (radius < 1 || radius > 15) return false;
    if (!(sigma_color > 0.0) || !std::isfinite(sigma_color)) return false;
    const double e = sigma_color * sigma_color * 2.0;
    const double k = kLog2E / e;
    if (!(k >= 0x1p-100) || !(k <= 0x1p100)) return false;
    const std::size_t n = 2 * static_cast<std::size_t>(radius) + 1;
    const std::size_t taps = n * n;
    const std::size_t centre = taps / 2;
    const double s_centre = spatial[centre];
    if (!(s_centre > 1e-8) || !std::isfinite(s_centre)) return false;
    // The exact values of the ratios, for T; the pass gets them rounded.
    double log2_ratio[31 * 31];
    double others = 0.0;
    for (std::size_t i = 0; i < taps; ++i) {
        if (!(spatial[i] >= 0.0) || spatial[i] > s_centre) return false;
        const double l = spatial[i] > 0.0 ? std::log2(spatial[i] / s_centre) : -HUGE_VAL;
        if (l != 0.0 && std::isfinite(l) && std::fabs(l) < 0x1p-100) return false;
        log2_ratio[i] = l < -200.0 ? -200.0 : l;
        // Kept finite (a zero spatial weight gives -inf), so that t is too.
        log2_spatial[i] = static_cast<float>(log2_ratio[i]);
        if (i != centre) others += spatial[i] / s_centre;
    }
    const double a = kExp2Error + kRangeReductionError;
    const double b = 2.1 * kUnit;
    const double t = largest_mean_log(log2_ratio, taps, centre) * 1.01;
    const double nu = static_cast<double>(taps) * kUnit;
    const double g = nu / (1.0 - nu);
    const double delta0 = (255.0 * (a + b * t) * (1.0 + 1e-4) + 1.5 * kUnit + 1e-9) * 1.01;
    const double delta1 = (2.0 * g + 4.0 * kUnit) * 1.01;
    const double spread = sigma_color * std::exp(-0.5) * others * (1.0 + 1e-4);
    constants->colour_scale = static_cast<float>(k);
    constants->delta0 = static_cast<float>(delta0);
    constants->delta1 = static_cast<float>(delta1);
    // Rounded up, so that the float never makes m smaller.
    constants->spread = std::nextafter(static_cast<float>(spread), HUGE_VALF);
    constants->largest_delta = delta0 + delta1 * (spread < 255.0 ? spread : 255.0);
    return true;
}

}  // namespace posterink
