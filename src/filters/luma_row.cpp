// The brightness of one row of pixels, (299 R + 587 G + 114 B) / 1000, in
// vectors for every instruction set Highway targets, chosen at run time.
// Integer arithmetic only, exact for every pixel. Compiled as a file of its
// own because Highway includes it once per target.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "filters/luma_row.cpp"
#include "filters/vector_dispatch.h"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "filters/edge_mask.h"

HWY_BEFORE_NAMESPACE();
namespace posterink {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The sum s = 299 R + 587 G + 114 B reaches 255000, past 16 bits, but
// s / 1000 = (s / 8) / 125, and s / 8 fits: with 299 = 8 * 37 + 3, 587 =
// 8 * 73 + 3 and 114 = 8 * 14 + 2, s / 8 = (37 R + 73 G + 14 B) + (3 R + 3 G +
// 2 B) / 8, at most 31620 + 255. Then q / 125 = (q * 33555) >> 22: 33555 *
// 125 = 2^22 + 71, so for q = 125 k + j (j < 125) the product over 2^22 is
// k + j / 125 + q * 71 / (125 * 2^22), below k + 1 while q * 71 < 2^22, that
// is for every q below 59074. A test checks every pixel value besides.
template <class D16, class V16>
HWY_INLINE V16 luma_of(D16 d16, V16 b, V16 g, V16 r) {
    const V16 whole = hn::Add(hn::Add(hn::Mul(r, hn::Set(d16, 37)), hn::Mul(g, hn::Set(d16, 73))),
                              hn::Mul(b, hn::Set(d16, 14)));
    const V16 rest = hn::Add(hn::Add(hn::Mul(r, hn::Set(d16, 3)), hn::Mul(g, hn::Set(d16, 3))),
                             hn::Add(b, b));
    const V16 eighths = hn::Add(whole, hn::ShiftRight<3>(rest));
    return hn::ShiftRight<6>(hn::MulHigh(eighths, hn::Set(d16, 33555)));
}

void LumaRow(const std::uint8_t* pixels, std::uint8_t* out, std::int32_t width) {
    // Each channel is widened to 16 bits, so a vector of bytes holds as many
    // pixels as one of 16-bit lanes.
    const hn::ScalableTag<std::uint16_t> d16;
    const hn::Rebind<std::uint8_t, decltype(d16)> d8;
    const hn::RebindToSigned<decltype(d16)> di16;
    const auto n = static_cast<std::int32_t>(hn::Lanes(d16));
    std::int32_t x = 0;
    for (; x + n <= width; x += n) {
        hn::Vec<decltype(d8)> b, g, r;
        hn::LoadInterleaved3(d8, pixels + 3 * x, b, g, r);
        const auto luma = luma_of(d16, hn::PromoteTo(d16, b), hn::PromoteTo(d16, g),
                                  hn::PromoteTo(d16, r));
        hn::StoreU(hn::DemoteTo(d8, hn::BitCast(di16, luma)), d8, out + x);
    }
    luma_row_plain(pixels + 3 * x, out + x, width - x);
}

const char* LumaTargetName() { return hwy::TargetName(HWY_TARGET); }

}  // namespace HWY_NAMESPACE
}  // namespace posterink
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace posterink {

POSTERINK_VECTOR_EXPORT(LumaRow);
POSTERINK_VECTOR_EXPORT(LumaTargetName);

void luma_row(const std::uint8_t* pixels, std::uint8_t* out, std::int32_t width) {
    POSTERINK_VECTOR_CALL(LumaRow)(pixels, out, width);
}

const char* luma_target_name() { return POSTERINK_VECTOR_CALL(LumaTargetName)(); }

}  // namespace posterink
#endif
