// One row of the Sobel threshold in vectors for every instruction set Highway
// targets, chosen at run time: the gradient's components and their squares
// in 32-bit lanes, exactly the plain form's integers. Compiled as a file of
// its own because Highway includes it once per target.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "filters/sobel_row.cpp"
#include "filters/vector_dispatch.h"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "filters/edge_mask.h"

HWY_BEFORE_NAMESPACE();
namespace posterink {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Columns 1 .. width - 2 of a row at least 3 wide; the plain form does the
// columns the vectors leave and the outermost ones.
void SobelEdgeRow(const std::uint8_t* t, const std::uint8_t* m, const std::uint8_t* u,
                  std::uint8_t* out, std::int32_t width, std::int32_t limit) {
    const hn::ScalableTag<std::int32_t> d32;
    const hn::Rebind<std::uint8_t, decltype(d32)> d8;
    const auto n = static_cast<std::int32_t>(hn::Lanes(d32));
    const auto at = [&](const std::uint8_t* row, std::int32_t x) {
        return hn::PromoteTo(d32, hn::LoadU(d8, row + x));
    };
    const auto marked = hn::Set(d32, 255);
    // n >= limit as n > limit - 1: these lanes have no >= (limit is at least 0).
    const auto below = hn::Set(d32, limit - 1);
    std::int32_t x = 1;
    for (; x + n <= width - 1; x += n) {
        const auto tl = at(t, x - 1), tc = at(t, x), tr = at(t, x + 1);
        const auto ml = at(m, x - 1), mr = at(m, x + 1);
        const auto ul = at(u, x - 1), uc = at(u, x), ur = at(u, x + 1);
        const auto gx = hn::Sub(hn::Add(hn::Add(tr, hn::Add(mr, mr)), ur),
                                hn::Add(hn::Add(tl, hn::Add(ml, ml)), ul));
        const auto gy = hn::Sub(hn::Add(hn::Add(ul, hn::Add(uc, uc)), ur),
                                hn::Add(hn::Add(tl, hn::Add(tc, tc)), tr));
        const auto magnitude2 = hn::Add(hn::Mul(gx, gx), hn::Mul(gy, gy));
        const auto edge = hn::IfThenElseZero(hn::Gt(magnitude2, below), marked);
        hn::StoreU(hn::DemoteTo(d8, edge), d8, out + x);
    }
    sobel_edge_row_plain(t, m, u, out, width, limit, x);
}

const char* SobelTargetName() { return hwy::TargetName(HWY_TARGET); }

}  // namespace HWY_NAMESPACE
}  // namespace posterink
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace posterink {

POSTERINK_VECTOR_EXPORT(SobelEdgeRow);
POSTERINK_VECTOR_EXPORT(SobelTargetName);

void sobel_edge_row(const std::uint8_t* above, const std::uint8_t* row, const std::uint8_t* below,
                    std::uint8_t* out, std::int32_t width, std::int32_t limit) {
    if (width <= 2) {
        sobel_edge_row_plain(above, row, below, out, width, limit, 1);
        return;
    }
    POSTERINK_VECTOR_CALL(SobelEdgeRow)(above, row, below, out, width, limit);
}

const char* sobel_target_name() { return POSTERINK_VECTOR_CALL(SobelTargetName)(); }

}  // namespace posterink
#endif
