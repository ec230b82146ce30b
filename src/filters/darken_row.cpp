// Darkening under a mask for one row, in vectors for every instruction set
// Highway targets, chosen at run time: with an amount from 0 to 255,
// clamp_to_byte(v - amount) is the saturating byte subtraction. Compiled as a
// file of its own because Highway includes it once per target.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "filters/darken_row.cpp"
#include "filters/vector_dispatch.h"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "filters/tone.h"

HWY_BEFORE_NAMESPACE();
namespace posterink {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void DarkenRow(std::uint8_t* pixels, const std::uint8_t* marks, std::int32_t width,
               std::uint8_t amount) {
    const hn::ScalableTag<std::uint8_t> d8;
    const auto n = static_cast<std::int32_t>(hn::Lanes(d8));
    const auto lower = hn::Set(d8, amount);
    std::int32_t x = 0;
    for (; x + n <= width; x += n) {
        const auto marked = hn::Ne(hn::LoadU(d8, marks + x), hn::Zero(d8));
        // Unmarked runs are most of a picture: their pixels are not rewritten.
        if (hn::AllFalse(d8, marked)) continue;
        hn::Vec<decltype(d8)> b, g, r;
        hn::LoadInterleaved3(d8, pixels + 3 * x, b, g, r);
        b = hn::IfThenElse(marked, hn::SaturatedSub(b, lower), b);
        g = hn::IfThenElse(marked, hn::SaturatedSub(g, lower), g);
        r = hn::IfThenElse(marked, hn::SaturatedSub(r, lower), r);
        hn::StoreInterleaved3(b, g, r, d8, pixels + 3 * x);
    }
    darken_row_plain(pixels + 3 * x, marks + x, width - x, amount);
}

const char* DarkenTargetName() { return hwy::TargetName(HWY_TARGET); }

}  // namespace HWY_NAMESPACE
}  // namespace posterink
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace posterink {

POSTERINK_VECTOR_EXPORT(DarkenRow);
POSTERINK_VECTOR_EXPORT(DarkenTargetName);

void darken_row_under_mask(std::uint8_t* pixels, const std::uint8_t* marks, std::int32_t width,
                           std::int32_t amount) {
    if (amount < 0 || amount > 255) {
        darken_row_plain(pixels, marks, width, amount);
        return;
    }
    POSTERINK_VECTOR_CALL(DarkenRow)(pixels, marks, width, static_cast<std::uint8_t>(amount));
}

const char* darken_target_name() { return POSTERINK_VECTOR_CALL(DarkenTargetName)(); }

}  // namespace posterink
#endif
