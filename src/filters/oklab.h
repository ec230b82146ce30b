// Colours in Oklab, a perceptual space in which distances and averages match
// what people see, computed with nothing but IEEE additions, multiplications
// and divisions, so that every C library gives the same bits.
#ifndef POSTERINK_FILTERS_OKLAB_H
#define POSTERINK_FILTERS_OKLAB_H

#include <cstdint>

namespace posterink {

struct Oklab {
    double l, a, b;
};

// The sRGB byte v as linear light, in 65536ths (0 .. 65535), from a fixed
// table; strictly increasing.
std::int32_t srgb_to_linear(std::uint8_t v);

// The byte whose linear light is nearest to linear (in 65536ths, clamped).
std::uint8_t linear_to_srgb(double linear);

// The real cube root by Newton's method from an exponent-based start, exact to
// a unit or two in the last place and the same bits everywhere.
double cube_root(double x);

Oklab oklab_from_srgb(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// The sRGB bytes nearest to an Oklab colour, clamped to the gamut.
void srgb_from_oklab(const Oklab& colour, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b);

inline double oklab_distance2(const Oklab& p, const Oklab& q) {
    const double dl = p.l - q.l;
    const double da = p.a - q.a;
    const double db = p.b - q.b;
    return dl * dl + da * da + db * db;
}

}  // namespace posterink

#endif
