// The interior kernel for processors with AVX-512 (F, BW and VL): sixteen
// output pixels at a time, each lane summing its own neighbours in the plain
// order. Compiled with -mavx512f -mavx512bw -mavx512vl and with contraction
// off, so every multiply and add stays separate. All but the kernel itself
// has internal linkage, so no AVX-512 code can stand in for a portable
// definition at link time.

// GCC 12's AVX-512 casts and extractions start from _mm512_undefined_*
// values, which its own -Wmaybe-uninitialized then reports wherever they are
// inlined; the lanes in question are never read.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "filters/bilateral/interior.h"
#include "filters/bilateral/colour_look_up.h"
#include "filters/bilateral/unpack_row.h"

namespace posterink {

namespace {

constexpr std::int32_t kLanes = 16;
constexpr __mmask8 kEveryLane = 0xFF;

// Rounds, truncates and clamps eight channel means as the plain form does.
__m256i channel_bytes(__m512d inv, __m512d acc) {
    const __m512d mean = _mm512_add_pd(_mm512_mul_pd(inv, acc), _mm512_set1_pd(0.5));
    const __m256i v = _mm512_mask_cvttpd_epi32(_mm256_setzero_si256(), kEveryLane, mean);
    return _mm256_min_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), _mm256_set1_epi32(255));
}

__m256i load_eight(const std::int32_t* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// Writes eight pixels (24 bytes) from their sums; lanes whose weights vanish
// copy the centre.
void write_eight(std::uint8_t* out, __m512d w_sum, __m512d acc_r, __m512d acc_g, __m512d acc_b,
                 const std::int32_t* centre_bg, const std::int32_t* centre_r) {
    const __m512d inv = _mm512_div_pd(_mm512_set1_pd(1.0), w_sum);
    const __m256i px = _mm256_or_si256(
        _mm256_or_si256(channel_bytes(inv, acc_b), _mm256_slli_epi32(channel_bytes(inv, acc_g), 8)),
        _mm256_slli_epi32(channel_bytes(inv, acc_r), 16));
    const __m256i bg = load_eight(centre_bg);
    const __m256i own = _mm256_or_si256(
        _mm256_or_si256(_mm256_and_si256(bg, _mm256_set1_epi32(0xFF)),
                        _mm256_and_si256(_mm256_srli_epi32(bg, 8), _mm256_set1_epi32(0xFF00))),
        _mm256_slli_epi32(load_eight(centre_r), 16));
    const __mmask8 kept = _mm512_cmp_pd_mask(w_sum, _mm512_set1_pd(1e-8), _CMP_GT_OQ);
    // Drop every fourth byte, then close the gap between the 128-bit halves.
    const __m256i packed = _mm256_shuffle_epi8(
        _mm256_mask_blend_epi32(kept, own, px),
        _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6,
                         8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
    const __m256i bytes =
        _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
    _mm256_mask_storeu_epi8(out, 0x00FFFFFF, bytes);
}

// Eight colour weights, four at a time.
inline __m512d look_up(const double* colour, __m256i d2) {
    const __m256d low = look_up_four(colour, _mm256_castsi256_si128(d2));
    const __m256d high = look_up_four(colour, _mm256_extracti128_si256(d2, 1));
    return _mm512_insertf64x4(_mm512_castpd256_pd512(low), high, 1);
}

__m512i load_ints(const std::int32_t* at) {
    return _mm512_loadu_si512(at);
}

void smooth_block(const InteriorSpan& span, std::int32_t x) {
    const std::int32_t radius = span.radius;
    const WindowRow& centre = span.rows[span.centre];
    const __m512i c_bg = load_ints(centre.packed_bg + x);
    const __m512i c_r = load_ints(centre.packed_r + x);
    // Two halves of eight lanes: eight independent chains per sum hide the
    // latency of the additions.
    __m512d w_lo = _mm512_setzero_pd();
    __m512d w_hi = _mm512_setzero_pd();
    __m512d r_lo = _mm512_setzero_pd();
    __m512d r_hi = _mm512_setzero_pd();
    __m512d g_lo = _mm512_setzero_pd();
    __m512d g_hi = _mm512_setzero_pd();
    __m512d b_lo = _mm512_setzero_pd();
    __m512d b_hi = _mm512_setzero_pd();
    const double* entry = span.spatial;
    for (std::int32_t i = 0; i < span.row_count; ++i) {
        const WindowRow& row = span.rows[i];
        for (std::int32_t at = x - radius; at <= x + radius; ++at, ++entry) {
            const __m512i d_bg = _mm512_sub_epi16(load_ints(row.packed_bg + at), c_bg);
            const __m512i d_r = _mm512_sub_epi16(load_ints(row.packed_r + at), c_r);
            const __m512i dist2 =
                _mm512_add_epi32(_mm512_madd_epi16(d_bg, d_bg), _mm512_madd_epi16(d_r, d_r));
            const __m512d wc_lo = look_up(span.colour, _mm512_castsi512_si256(dist2));
            const __m512d wc_hi = look_up(span.colour, _mm512_extracti64x4_epi64(dist2, 1));
            const __m512d e = _mm512_set1_pd(*entry);
            const __m512d wl = _mm512_mul_pd(e, wc_lo);
            const __m512d wh = _mm512_mul_pd(e, wc_hi);
            w_lo = _mm512_add_pd(w_lo, wl);
            w_hi = _mm512_add_pd(w_hi, wh);
            r_lo = _mm512_add_pd(r_lo, _mm512_mul_pd(_mm512_loadu_pd(row.red + at), wl));
            r_hi = _mm512_add_pd(r_hi, _mm512_mul_pd(_mm512_loadu_pd(row.red + at + 8), wh));
            g_lo = _mm512_add_pd(g_lo, _mm512_mul_pd(_mm512_loadu_pd(row.green + at), wl));
            g_hi = _mm512_add_pd(g_hi, _mm512_mul_pd(_mm512_loadu_pd(row.green + at + 8), wh));
            b_lo = _mm512_add_pd(b_lo, _mm512_mul_pd(_mm512_loadu_pd(row.blue + at), wl));
            b_hi = _mm512_add_pd(b_hi, _mm512_mul_pd(_mm512_loadu_pd(row.blue + at + 8), wh));
        }
    }
    std::uint8_t* out = span.out + 3 * x;
    write_eight(out, w_lo, r_lo, g_lo, b_lo, centre.packed_bg + x, centre.packed_r + x);
    write_eight(out + 24, w_hi, r_hi, g_hi, b_hi, centre.packed_bg + x + 8,
                centre.packed_r + x + 8);
}

}  // namespace

void smooth_interior_avx512(const InteriorSpan& span) {
    if (span.x_end - span.x_begin < kLanes) {
        smooth_interior_portable(span);
        return;
    }
    // The last block is moved back to end at x_end; pixels computed twice come
    // out the same both times.
    for (std::int32_t x = span.x_begin;; x += kLanes) {
        if (x > span.x_end - kLanes) x = span.x_end - kLanes;
        smooth_block(span, x);
        if (x == span.x_end - kLanes) break;
    }
}

void unpack_row_avx512(const std::uint8_t* pixels, std::int32_t width, const RowArrays& row) {
    unpack_row_vector(pixels, width, row);
}

}  // namespace posterink
