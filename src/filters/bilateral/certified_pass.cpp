// The certified pass's kernel, written once for every instruction set Highway
// targets and chosen at run time. Fused multiply-adds and single precision are
// allowed here, and only here: every byte it writes is one that the bound of
// certified_bound.cpp proves equal to the exact path's. Compiled as a file of
// its own so that the check for fused multiply-adds can leave it out.
#include "filters/vector_dispatch.h"
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "filters/bilateral/certified_pass.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "filters/bilateral/certified.h"
#include "filters/bilateral/round_to_nearest.h"

HWY_BEFORE_NAMESPACE();
namespace posterink {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// At most 16 lanes, AVX-512's: the row driver lays out its blocks and tiles
// of columns for vectors up to that, so a longer SVE vector (up to 64 floats)
// runs 16 of its lanes.
using DF = hn::CappedTag<float, 16>;
using DI = hn::RebindToSigned<DF>;
using VF = hn::Vec<DF>;

// On AVX-512 the pass's 2^t takes three instructions fewer than the portable
// form, and no clamp of t: vreduceps returns f = t - floor(t) (the subtraction
// rounded down, certified_bound.cpp), and vscalefps multiplies by 2^floor(t),
// exactly while the product is normal. Products below the normal range
// (t < -125) are flushed to zero while a FlushToZero lives, so that no
// subnormal weight reaches the sums, where each would cost a microcode assist.
// On every target the pass's functions round to nearest while they run
// (PassFloatState), whatever the caller's thread had set.
#undef POSTERINK_CERTIFIED_SCALEF
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX3 && HWY_MAX_BYTES == 64
#define POSTERINK_CERTIFIED_SCALEF 1
#endif

// The polynomial for 2^f on [0, 1] (relative error kExp2Error, measured over
// every float there).
HWY_INLINE VF exp2_fraction(DF df, VF f) {
    VF p = hn::Set(df, 0.001893754f);
    p = hn::MulAdd(p, f, hn::Set(df, 0.00894959085f));
    p = hn::MulAdd(p, f, hn::Set(df, 0.0558603369f));
    p = hn::MulAdd(p, f, hn::Set(df, 0.240141824f));
    p = hn::MulAdd(p, f, hn::Set(df, 0.693154514f));
    return hn::MulAdd(p, f, hn::Set(df, 0.999999881f));
}

#if POSTERINK_CERTIFIED_SCALEF
// Sets the flush-to-zero and denormals-are-zero bits of this thread's MXCSR,
// and rounding to nearest, for its lifetime, and puts the register back as it
// was afterwards.
class PassFloatState {
public:
    PassFloatState() : saved_(_mm_getcsr()) {
        _mm_setcsr((saved_ | 0x8040u) & ~RoundToNearest::kRoundingControl);
    }
    ~PassFloatState() { _mm_setcsr(saved_); }
    PassFloatState(const PassFloatState&) = delete;
    PassFloatState& operator=(const PassFloatState&) = delete;

private:
    unsigned int saved_;
};

// 2^t for every t at most 0: t = i + f with i = floor(t).
HWY_INLINE VF exp2_of(DF df, VF t) {
    const VF f{_mm512_reduce_ps(t.raw, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC)};
    return VF{_mm512_scalef_ps(exp2_fraction(df, f).raw, t.raw)};
}

// Nothing to do: exp2_of needs no clamp of t.
HWY_INLINE VF lowest_exponent(DF, VF t) { return t; }
#else
// 2^t for t in [-125, 0]: t = i + f with i = floor(t), and 2^i made exactly
// from its exponent bits. i + 2^23 + 127 holds i + 127 in its low mantissa
// bits; shifted up by 23 they are the exponent of 2^i.
HWY_INLINE VF exp2_of(DF df, VF t) {
    const DI di;
    const VF whole = hn::Floor(t);
    const VF p = exp2_fraction(df, hn::Sub(t, whole));
    const VF biased = hn::Add(whole, hn::Set(df, 8388735.0f));
    const VF scale = hn::BitCast(df, hn::ShiftLeft<23>(hn::BitCast(di, biased)));
    return hn::Mul(p, scale);
}

// t kept at -125 or above, so that weights stay normal numbers (subnormal ones
// would be slow and would break the relative error bounds).
HWY_INLINE VF lowest_exponent(DF df, VF t) { return hn::Max(t, hn::Set(df, -125.0f)); }

// Nothing to flush (every weight is a normal number): rounding to nearest.
using PassFloatState = RoundToNearest;
#endif

// The centre-relative weight of a tap: 2^(log2 spatial ratio - k * dist2).
HWY_INLINE VF tap_weight(DF df, VF db, VF dg, VF dr, VF neg_scale, float log2_spatial) {
    // Whole numbers below 2^24: exact however it is rounded.
    const VF dist2 = hn::MulAdd(dr, dr, hn::MulAdd(dg, dg, hn::Mul(db, db)));
    const VF t = hn::MulAdd(dist2, neg_scale, hn::Set(df, log2_spatial));
    return exp2_of(df, lowest_exponent(df, t));
}

// The sums of the weights and of the weighted differences from the centre
// (sum_w, sum_b, sum_g, sum_r below): four variables rather than one struct,
// since Arm's scalable vectors (SVE) cannot be members of one.
HWY_INLINE void add_tap(VF w, VF db, VF dg, VF dr, VF& sum_w, VF& sum_b, VF& sum_g, VF& sum_r) {
    sum_w = hn::Add(sum_w, w);
    sum_b = hn::MulAdd(w, db, sum_b);
    sum_g = hn::MulAdd(w, dg, sum_g);
    sum_r = hn::MulAdd(w, dr, sum_r);
}

// One block of lanes starting at column x, every tap's weight made afresh.
HWY_INLINE void direct_sums(const CertifiedSpan& span, std::int32_t x, VF cb, VF cg, VF cr,
                            VF& sum_w, VF& sum_b, VF& sum_g, VF& sum_r) {
    const DF df;
    const std::int32_t radius = span.radius;
    const std::int32_t n = 2 * radius + 1;
    const VF neg_scale = hn::Set(df, -span.constants.colour_scale);
    sum_w = hn::Zero(df);
    sum_b = hn::Zero(df);
    sum_g = hn::Zero(df);
    sum_r = hn::Zero(df);
    const float* entry = span.log2_spatial;
    for (std::int32_t i = 0; i < span.row_count; ++i) {
        const FloatRow& row = span.rows[i];
        const std::int32_t first = x - radius;
        for (std::int32_t k = 0; k < n; ++k, ++entry) {
            const VF db = hn::Sub(hn::LoadU(df, row.blue + first + k), cb);
            const VF dg = hn::Sub(hn::LoadU(df, row.green + first + k), cg);
            const VF dr = hn::Sub(hn::LoadU(df, row.red + first + k), cr);
            add_tap(tap_weight(df, db, dg, dr, neg_scale, *entry), db, dg, dr, sum_w, sum_b,
                    sum_g, sum_r);
        }
    }
}

// One tap's differences from the centre.
HWY_INLINE void tap_at(DF df, const FloatRow& row, std::int32_t at, VF cb, VF cg, VF cr, VF& db,
                       VF& dg, VF& dr) {
    db = hn::Sub(hn::LoadU(df, row.blue + at), cb);
    dg = hn::Sub(hn::LoadU(df, row.green + at), cg);
    dr = hn::Sub(hn::LoadU(df, row.red + at), cr);
}

// A tap at +o: its differences, and its weight made afresh.
HWY_INLINE VF below_tap(DF df, const FloatRow& row, std::int32_t at, VF cb, VF cg, VF cr,
                        VF neg_scale, float log2_spatial, VF& db, VF& dg, VF& dr) {
    tap_at(df, row, at, cb, cg, cr, db, dg, dr);
    return tap_weight(df, db, dg, dr, neg_scale, log2_spatial);
}

// A tap at -o, weighed with the weight stored at weight.
HWY_INLINE void add_above_tap(DF df, const FloatRow& row, std::int32_t at, const float* weight,
                              VF cb, VF cg, VF cr, VF& sum_w, VF& sum_b, VF& sum_g, VF& sum_r) {
    VF db;
    VF dg;
    VF dr;
    tap_at(df, row, at, cb, cg, cr, db, dg, dr);
    add_tap(hn::LoadU(df, weight), db, dg, dr, sum_w, sum_b, sum_g, sum_r);
}

// The same sums with each pair's weight made once: each offset o of the half
// window gives the tap at +o, whose weight is made here and stored with this
// row at x for the rows below, and the tap at -o, weighed with the weight row
// y - dy stored for column x - dx. The weights of two offsets are made side by
// side: each is a long chain of dependent steps, and two chains in flight keep
// the multipliers busy where one would leave them waiting.
HWY_INLINE void pair_sums(const CertifiedSpan& span, std::int32_t x, VF cb, VF cg, VF cr,
                          VF& sum_w, VF& sum_b, VF& sum_g, VF& sum_r) {
    const DF df;
    const std::int32_t radius = span.radius;
    const std::int32_t n = 2 * radius + 1;
    const std::int32_t c = span.centre;
    const VF neg_scale = hn::Set(df, -span.constants.colour_scale);
    // The centre's own weight is exactly 1.
    sum_w = hn::Set(df, 1.0f);
    sum_b = hn::Zero(df);
    sum_g = hn::Zero(df);
    sum_r = hn::Zero(df);
    std::size_t o = 0;
    for (std::int32_t dy = 0; dy <= radius; ++dy) {
        const bool below = c + dy < span.row_count;
        const bool above = c - dy >= 0;
        const FloatRow& row = span.rows[below ? c + dy : c];
        const float* entry = span.log2_spatial + static_cast<std::size_t>((c + dy) * n + radius);
        float* own = span.pair_weights[c];
        std::int32_t dx = dy == 0 ? 1 : -radius;
        for (; dx < radius; dx += 2, o += 2) {
            const std::size_t column = o * span.pair_stride;
            if (below) {
                VF db0;
                VF dg0;
                VF dr0;
                VF db1;
                VF dg1;
                VF dr1;
                const VF w0 =
                    below_tap(df, row, x + dx, cb, cg, cr, neg_scale, entry[dx], db0, dg0, dr0);
                const VF w1 = below_tap(df, row, x + dx + 1, cb, cg, cr, neg_scale, entry[dx + 1],
                                        db1, dg1, dr1);
                hn::StoreU(w0, df, own + column + x);
                hn::StoreU(w1, df, own + column + span.pair_stride + x);
                add_tap(w0, db0, dg0, dr0, sum_w, sum_b, sum_g, sum_r);
                add_tap(w1, db1, dg1, dr1, sum_w, sum_b, sum_g, sum_r);
            }
            if (above) {
                const FloatRow& up = span.rows[c - dy];
                const float* weights = span.pair_weights[c - dy] + x - dx;
                add_above_tap(df, up, x - dx, weights + column, cb, cg, cr, sum_w, sum_b, sum_g,
                              sum_r);
                add_above_tap(df, up, x - dx - 1, weights + column + span.pair_stride - 1, cb, cg,
                              cr, sum_w, sum_b, sum_g, sum_r);
            }
        }
        if (dx == radius) {
            const std::size_t column = o * span.pair_stride;
            if (below) {
                VF db;
                VF dg;
                VF dr;
                const VF w =
                    below_tap(df, row, x + dx, cb, cg, cr, neg_scale, entry[dx], db, dg, dr);
                hn::StoreU(w, df, own + column + x);
                add_tap(w, db, dg, dr, sum_w, sum_b, sum_g, sum_r);
            }
            if (above) {
                add_above_tap(df, span.rows[c - dy], x - dx,
                              span.pair_weights[c - dy] + column + x - dx, cb, cg, cr, sum_w,
                              sum_b, sum_g, sum_r);
            }
            ++o;
        }
    }
}

using DU8 = hn::Rebind<std::uint8_t, DF>;
using VI = hn::Vec<DI>;

// One block of lanes starting at column x: a byte of each channel (blue,
// green, red), and a bit for each lane whose bytes the bound decides, which
// it returns.
HWY_INLINE std::uint64_t smooth_block(const CertifiedSpan& span, std::int32_t x, float* measured,
                                      VI& blue, VI& green, VI& red) {
    const DF df;
    const DI di;
    const FloatRow& centre = span.rows[span.centre];
    const VF cb = hn::LoadU(df, centre.blue + x);
    const VF cg = hn::LoadU(df, centre.green + x);
    const VF cr = hn::LoadU(df, centre.red + x);
    VF w_sum;
    VF acc_b;
    VF acc_g;
    VF acc_r;
    if (span.pair_weights != nullptr) {
        pair_sums(span, x, cb, cg, cr, w_sum, acc_b, acc_g, acc_r);
    } else {
        direct_sums(span, x, cb, cg, cr, w_sum, acc_b, acc_g, acc_r);
    }
    const VF inv = hn::Div(hn::Set(df, 1.0f), w_sum);
    const VF spread = hn::Min(hn::Set(df, 255.0f), hn::Mul(hn::Set(df, span.constants.spread), inv));
    const VF delta = hn::MulAdd(hn::Set(df, span.constants.delta1), spread,
                                hn::Set(df, span.constants.delta0));
    const VF half = hn::Set(df, 0.5f);
    const VF v_b = hn::MulAdd(acc_b, inv, half);
    const VF v_g = hn::MulAdd(acc_g, inv, half);
    const VF v_r = hn::MulAdd(acc_r, inv, half);
    const VF lo_b = hn::Floor(hn::Sub(v_b, delta));
    const VF lo_g = hn::Floor(hn::Sub(v_g, delta));
    const VF lo_r = hn::Floor(hn::Sub(v_r, delta));
    const VF hi_b = hn::Floor(hn::Add(v_b, delta));
    const VF hi_g = hn::Floor(hn::Add(v_g, delta));
    const VF hi_r = hn::Floor(hn::Add(v_r, delta));
    // The exact byte is clamp(centre + floor(exact v)), and floor(exact v)
    // lies in [lo, hi]: clamping keeps that order, so the byte lies between
    // the clamped ends.
    const auto byte_of = [&](VF centre_value, VF offset) {
        return hn::Min(hn::Max(hn::ConvertTo(di, hn::Add(centre_value, offset)), hn::Zero(di)),
                       hn::Set(di, 255));
    };
    const auto lo_bi = byte_of(cb, lo_b);
    const auto lo_gi = byte_of(cg, lo_g);
    const auto lo_ri = byte_of(cr, lo_r);
    auto sure = hn::RebindMask(
        di, hn::And(hn::And(hn::Eq(lo_b, hi_b), hn::Eq(lo_g, hi_g)), hn::Eq(lo_r, hi_r)));
    if (span.level_multiplier > 0) {
        // Both ends in one level: every byte between them is of that level.
        // Bytes times the multiplier (at most 65537) stay below 2^24.
        const auto m = hn::Set(di, span.level_multiplier);
        const auto level = [&](decltype(lo_bi) byte) {
            return hn::ShiftRight<16>(hn::Mul(byte, m));
        };
        const auto same_level = [&](decltype(lo_bi) lo, VF centre_value, VF hi) {
            return hn::Eq(level(lo), level(byte_of(centre_value, hi)));
        };
        sure = hn::And(hn::And(same_level(lo_bi, cb, hi_b), same_level(lo_gi, cg, hi_g)),
                       same_level(lo_ri, cr, hi_r));
    }
    std::uint8_t sure_bits[8] = {};
    const std::size_t sure_bytes = hn::StoreMaskBits(di, sure, sure_bits);
    std::uint64_t certain = 0;
    for (std::size_t i = 0; i < sure_bytes; ++i) {
        certain |= static_cast<std::uint64_t>(sure_bits[i]) << (8 * i);
    }
    if (measured != nullptr) {
        const std::size_t lanes = hn::Lanes(df);
        HWY_ALIGN float lane_v[3][hn::MaxLanes(df)];
        HWY_ALIGN float lane_delta[hn::MaxLanes(df)];
        hn::Store(v_b, df, lane_v[0]);
        hn::Store(v_g, df, lane_v[1]);
        hn::Store(v_r, df, lane_v[2]);
        hn::Store(delta, df, lane_delta);
        for (std::size_t l = 0; l < lanes; ++l) {
            float* m = measured + 4 * (static_cast<std::size_t>(x - span.x_begin) + l);
            m[0] = lane_v[0][l];
            m[1] = lane_v[1][l];
            m[2] = lane_v[2][l];
            m[3] = lane_delta[l];
        }
    }
    blue = lo_bi;
    green = lo_gi;
    red = lo_ri;
    return certain;
}

std::int32_t SmoothInteriorCertified(const CertifiedSpan& span) {
    const PassFloatState state;
    const DF df;
    const DI di;
    const DU8 du8;
    const auto lanes = static_cast<std::int32_t>(hn::Lanes(df));
    const std::uint64_t all = (std::uint64_t{1} << lanes) - 1;
    HWY_ALIGN std::int32_t bytes[3][hn::MaxLanes(df)];
    std::int32_t count = 0;
    // Blocks after the first start at multiples of the lane count, so that
    // the stores of the pair weights are aligned; the last block is moved
    // back to end at x_end. Lanes seen twice are listed once, the first time.
    std::int32_t done = span.x_begin;
    for (std::int32_t x = span.x_begin;; x = (x + lanes) & -lanes) {
        if (x > span.x_end - lanes) x = span.x_end - lanes;
        VI blue;
        VI green;
        VI red;
        const std::uint64_t certain = smooth_block(span, x, span.measured, blue, green, red);
        std::uint8_t* out = span.out + 3 * static_cast<std::size_t>(x);
        if (certain == all) {
            // Lanes written before get the same bytes again.
            const auto byte_of = [&](VI v) { return hn::DemoteTo(du8, v); };
            hn::StoreInterleaved3(byte_of(blue), byte_of(green), byte_of(red), du8, out);
        } else {
            hn::Store(blue, di, bytes[0]);
            hn::Store(green, di, bytes[1]);
            hn::Store(red, di, bytes[2]);
            for (std::int32_t l = done - x; l < lanes; ++l) {
                if ((certain >> l) & 1) {
                    std::uint8_t* o = out + 3 * static_cast<std::size_t>(l);
                    o[0] = static_cast<std::uint8_t>(bytes[0][l]);
                    o[1] = static_cast<std::uint8_t>(bytes[1][l]);
                    o[2] = static_cast<std::uint8_t>(bytes[2][l]);
                } else {
                    span.uncertain[count++] = x + l;
                }
            }
        }
        done = x + lanes;
        if (x == span.x_end - lanes) break;
    }
    return count;
}

// The weights of one offset (dy, dx) for the columns [from, to) of a row;
// blocks that would pass end, where the partners leave the picture, are
// moved back to end there.
struct PairColumns {
    FloatRow here;
    FloatRow there;
    std::int32_t dx;
    std::int32_t end;
    float neg_scale;
    float log2_spatial;
    float* out;
};

HWY_INLINE void pair_weight_columns(const PairColumns& p, std::int32_t from, std::int32_t to) {
    const DF df;
    const auto lanes = static_cast<std::int32_t>(hn::Lanes(df));
    const VF neg_scale = hn::Set(df, p.neg_scale);
    for (std::int32_t x = from; x < to; x += lanes) {
        if (x > p.end - lanes) x = p.end - lanes;
        const VF b = hn::LoadU(df, p.here.blue + x);
        const VF g = hn::LoadU(df, p.here.green + x);
        const VF r = hn::LoadU(df, p.here.red + x);
        const VF db = hn::Sub(hn::LoadU(df, p.there.blue + x + p.dx), b);
        const VF dg = hn::Sub(hn::LoadU(df, p.there.green + x + p.dx), g);
        const VF dr = hn::Sub(hn::LoadU(df, p.there.red + x + p.dx), r);
        hn::StoreU(tap_weight(df, db, dg, dr, neg_scale, p.log2_spatial), df, p.out + x);
        if (x == p.end - lanes) break;
    }
}

void CertifiedPairWeights(const PairWeightsRow& row) {
    const PassFloatState state;
    const std::int32_t radius = row.radius;
    const std::int32_t n = 2 * radius + 1;
    const float neg_scale = -row.constants.colour_scale;
    const FloatRow& here = row.rows[0];
    std::size_t o = 0;
    for (std::int32_t dy = 0; dy <= radius; ++dy) {
        for (std::int32_t dx = dy == 0 ? 1 : -radius; dx <= radius; ++dx, ++o) {
            if (dy >= row.row_count) continue;
            const FloatRow& there = row.rows[dy];
            const float log2_spatial = row.log2_spatial[(dy + radius) * n + dx + radius];
            float* out = row.weights + o * row.stride;
            // The columns whose partner lies inside the picture.
            const std::int32_t begin = dx < 0 ? -dx : 0;
            const std::int32_t end = dx > 0 ? row.width - dx : row.width;
            const PairColumns pc{here, there, dx, end, neg_scale, log2_spatial, out};
            if (row.edges_only) {
                // Only pairs whose partner is an interior column are read:
                // rightwards from the left edge, leftwards from the right.
                if (dx > 0 && begin < radius) pair_weight_columns(pc, begin, radius);
                if (dx < 0 && row.width - radius < end) {
                    pair_weight_columns(pc, row.width - radius, end);
                }
            } else {
                pair_weight_columns(pc, begin, end);
            }
        }
    }
}

void CertifiedExp2(const float* t, float* out, std::size_t count) {
    const PassFloatState state;
    const DF df;
    const std::size_t lanes = hn::Lanes(df);
    for (std::size_t i = 0;; i += lanes) {
        if (i > count - lanes) i = count - lanes;
        hn::StoreU(exp2_of(df, hn::LoadU(df, t + i)), df, out + i);
        if (i == count - lanes) break;
    }
}

// Bytes to floats a vector at a time: the three channels taken apart by
// interleaved loads of exactly 3 lanes' bytes, so the last pixel of the
// picture is read and nothing after it; the rest one by one.
void CertifiedUnpackFloats(const std::uint8_t* pixels, std::int32_t width, float* blue,
                           float* green, float* red) {
    const DF df;
    const DI di;
    const hn::Rebind<std::uint8_t, DF> d8;
    const hn::Rebind<std::uint32_t, DF> du;
    const auto lanes = static_cast<std::int32_t>(hn::Lanes(df));
    const auto to_float = [&](hn::Vec<decltype(d8)> v) {
        return hn::ConvertTo(df, hn::BitCast(di, hn::PromoteTo(du, v)));
    };
    std::int32_t x = 0;
    for (; x + lanes <= width; x += lanes) {
        hn::Vec<decltype(d8)> b;
        hn::Vec<decltype(d8)> g;
        hn::Vec<decltype(d8)> r;
        hn::LoadInterleaved3(d8, pixels + 3 * static_cast<std::size_t>(x), b, g, r);
        hn::StoreU(to_float(b), df, blue + x);
        hn::StoreU(to_float(g), df, green + x);
        hn::StoreU(to_float(r), df, red + x);
    }
    for (; x < width; ++x) {
        blue[x] = pixels[3 * static_cast<std::size_t>(x)];
        green[x] = pixels[3 * static_cast<std::size_t>(x) + 1];
        red[x] = pixels[3 * static_cast<std::size_t>(x) + 2];
    }
}

std::int32_t CertifiedLanes() { return static_cast<std::int32_t>(hn::Lanes(DF())); }

const char* CertifiedTargetName() { return hwy::TargetName(HWY_TARGET); }

}  // namespace HWY_NAMESPACE
}  // namespace posterink
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace posterink {

POSTERINK_VECTOR_EXPORT(SmoothInteriorCertified);
POSTERINK_VECTOR_EXPORT(CertifiedLanes);
POSTERINK_VECTOR_EXPORT(CertifiedPairWeights);
POSTERINK_VECTOR_EXPORT(CertifiedExp2);
POSTERINK_VECTOR_EXPORT(CertifiedUnpackFloats);
POSTERINK_VECTOR_EXPORT(CertifiedTargetName);

std::int32_t smooth_interior_certified(const CertifiedSpan& span) {
    return POSTERINK_VECTOR_CALL(SmoothInteriorCertified)(span);
}

void certified_pair_weights(const PairWeightsRow& row) {
    POSTERINK_VECTOR_CALL(CertifiedPairWeights)(row);
}

void certified_exp2(const float* t, float* out, std::size_t count) {
    POSTERINK_VECTOR_CALL(CertifiedExp2)(t, out, count);
}

void certified_unpack_floats(const std::uint8_t* pixels, std::int32_t width, float* blue,
                             float* green, float* red) {
    POSTERINK_VECTOR_CALL(CertifiedUnpackFloats)(pixels, width, blue, green, red);
}

std::int32_t certified_lanes() { return POSTERINK_VECTOR_CALL(CertifiedLanes)(); }

const char* certified_target_name() { return POSTERINK_VECTOR_CALL(CertifiedTargetName)(); }

}  // namespace posterink
#endif
