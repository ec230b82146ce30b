/*
 * Converts between sRGB bytes and Oklab by way of linear light. Going in, each byte is looked up
 * in a table of linear values, mixed into three responses, cube-rooted and mixed again; coming
 * back, the responses are cubed, mixed and matched to the nearest entry of that same table.
 * Because both directions share the table, the transfer curve is never evaluated at run time.
 * Nothing mutable is kept, so calls may come in any order.
 */
#include "filters/oklab.h"

#include <cmath>

namespace posterink {
namespace {

// round(65535 * linear(v / 255)) with the sRGB transfer curve.
constexpr std::int32_t kLinear[256] = {
    0, 20, 40, 60, 80, 99, 119, 139, 159, 179, 199, 219,
    241, 264, 288, 313, 340, 367, 396, 427, 458, 491, 526, 562,
    599, 637, 677, 718, 761, 805, 851, 898, 947, 997, 1048, 1101,
    1156, 1212, 1270, 1330, 1391, 1453, 1517, 1583, 1651, 1720, 1790, 1863,
    1937, 2013, 2090, 2170, 2250, 2333, 2418, 2504, 2592, 2681, 2773, 2866,
    2961, 3058, 3157, 3258, 3360, 3464, 3570, 3678, 3788, 3900, 4014, 4129,
    4247, 4366, 4488, 4611, 4736, 4864, 4993, 5124, 5257, 5392, 5530, 5669,
    5810, 5953, 6099, 6246, 6395, 6547, 6700, 6856, 7014, 7174, 7335, 7500,
    7666, 7834, 8004, 8177, 8352, 8528, 8708, 8889, 9072, 9258, 9445, 9635,
    9828, 10022, 10219, 10417, 10619, 10822, 11028, 11235, 11446, 11658, 11873, 12090,
    12309, 12530, 12754, 12980, 13209, 13440, 13673, 13909, 14146, 14387, 14629, 14874,
    15122, 15371, 15623, 15878, 16135, 16394, 16656, 16920, 17187, 17456, 17727, 18001,
    18277, 18556, 18837, 19121, 19407, 19696, 19987, 20281, 20577, 20876, 21177, 21481,
    21787, 22096, 22407, 22721, 23038, 23357, 23678, 24002, 24329, 24658, 24990, 25325,
    25662, 26001, 26344, 26688, 27036, 27386, 27739, 28094, 28452, 28813, 29176, 29542,
    29911, 30282, 30656, 31033, 31412, 31794, 32179, 32567, 32957, 33350, 33745, 34143,
    34544, 34948, 35355, 35764, 36176, 36591, 37008, 37429, 37852, 38278, 38706, 39138,
    39572, 40009, 40449, 40891, 41337, 41785, 42236, 42690, 43147, 43606, 44069, 44534,
    45002, 45473, 45947, 46423, 46903, 47385, 47871, 48359, 48850, 49344, 49841, 50341,
    50844, 51349, 51858, 52369, 52884, 53401, 53921, 54445, 54971, 55500, 56032, 56567,
    57105, 57646, 58190, 58737, 59287, 59840, 60396, 60955, 61517, 62082, 62650, 63221,
    63795, 64372, 64952, 65535,
};

}  // namespace

std::int32_t srgb_to_linear(std::uint8_t v) { return kLinear[v]; }

std::uint8_t linear_to_srgb(double linear) {
    // The first entry at or above linear, then whichever neighbour is nearer.
    std::int32_t lo = 0;
    std::int32_t hi = 255;
    // The search clamps by itself: a value below 0 ends at entry 0, one above 65535 at entry 255.
    // NaN fails every comparison and ends at 0.
    while (lo < hi) {
        const std::int32_t mid = (lo + hi) / 2;
        if (kLinear[mid] < linear) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    // For 25 the search stops at entry 2 (40); 25 is 5 from entry 1 (20) and 15 from 40, so 1 is
    // returned. An exact tie such as 30 keeps the higher byte.
    if (lo > 0 && linear - kLinear[lo - 1] < kLinear[lo] - linear) --lo;
    return static_cast<std::uint8_t>(lo);
}

double cube_root(double x) {
    // Zero must leave here: Newton's step would only shrink the start by a third each round and
    // never reach it.
    if (x == 0.0 || !std::isfinite(x)) return x;
    if (x < 0.0) return -cube_root(-x);
    // x = m * 2^e with m in [0.5, 1): the start m * 2^(e / 3) is within a
    // factor of 2 of the root, and frexp and ldexp are exact.
    int e = 0;
    const double m = std::frexp(x, &e);
    // Rounds e / 3 down for negative e too, where plain division would round towards zero: e = -4
    // gives third -2 and rest 2, so rest never goes negative.
    const int third = e >= 0 ? e / 3 : -((-e + 2) / 3);
    const int rest = e - 3 * third;  // 0, 1 or 2
    // The factors approximate the cube roots of 1/2, 1 and 2, the low end of each range. For x =
    // 8, m is 0.5 and e is 4, so y starts at 2 * 1.0 * 0.875 = 1.75.
    double y = std::ldexp(1.0, third) * (rest == 0 ? 0.8 : rest == 1 ? 1.0 : 1.26) *
               (0.75 + 0.25 * m);
    // Newton's step converges quadratically: from within a quarter of the
    // root, five reach the last bits, a sixth settles them.
    for (int i = 0; i < 6; ++i) y = (2.0 * y + x / (y * y)) / 3.0;
    return y;
}

Oklab oklab_from_srgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const double lr = kLinear[r] / 65535.0;
    const double lg = kLinear[g] / 65535.0;
    const double lb = kLinear[b] / 65535.0;
    // Each row of weights sums to 1, so white gives three roots of about 1 and comes out near (1,
    // 0, 0); greys likewise have a and b near 0.
    const double l = cube_root(0.4122214708 * lr + 0.5363325363 * lg + 0.0514459929 * lb);
    const double m = cube_root(0.2119034982 * lr + 0.6806995451 * lg + 0.1073969566 * lb);
    const double s = cube_root(0.0883024619 * lr + 0.2817188376 * lg + 0.6299787005 * lb);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

void srgb_from_oklab(const Oklab& c, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b) {
    const double l1 = c.l + 0.3963377774 * c.a + 0.2158037573 * c.b;
    const double m1 = c.l - 0.1055613458 * c.a - 0.0638541728 * c.b;
    const double s1 = c.l - 0.0894841775 * c.a - 1.2914855480 * c.b;
    // Cubing undoes the root and keeps the sign, so colours outside the gamut can give negative
    // channels, which linear_to_srgb clamps.
    const double l = l1 * l1 * l1;
    const double m = m1 * m1 * m1;
    const double s = s1 * s1 * s1;
    r = linear_to_srgb(65535.0 * (4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s));
    g = linear_to_srgb(65535.0 * (-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s));
    b = linear_to_srgb(65535.0 * (-0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s));
}

}  // namespace posterink
