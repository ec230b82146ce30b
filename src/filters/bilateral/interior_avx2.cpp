// The interior kernel for processors with AVX2: eight output pixels at a time,
// each lane summing its own neighbours in the plain order. Compiled with
// -mavx2 and without FMA, so every multiply and add stays separate. All but
// the kernel itself has internal linkage, so no AVX2 code can stand in for a
// portable definition at link time.
#include <immintrin.h>

#include <cstring>

#include "filters/bilateral/interior.h"
#include "filters/bilateral/colour_look_up.h"
#include "filters/bilateral/unpack_row.h"

namespace posterink {

namespace {

constexpr std::int32_t kLanes = 8;

// Rounds, truncates and clamps four channel means as the plain form does.
__m128i channel_bytes(__m256d inv, __m256d acc) {
    const __m256d mean = _mm256_add_pd(_mm256_mul_pd(inv, acc), _mm256_set1_pd(0.5));
    const __m128i v = _mm256_cvttpd_epi32(mean);
    return _mm_min_epi32(_mm_max_epi32(v, _mm_setzero_si128()), _mm_set1_epi32(255));
}

// Writes four pixels (12 bytes) from their sums; lanes whose weights vanish
// copy the centre.
void write_four(std::uint8_t* out, __m256d w_sum, __m256d acc_r, __m256d acc_g, __m256d acc_b,
                const std::int32_t* centre_bg, const std::int32_t* centre_r) {
    const __m256d inv = _mm256_div_pd(_mm256_set1_pd(1.0), w_sum);
    const __m128i px = _mm_or_si128(
        _mm_or_si128(channel_bytes(inv, acc_b), _mm_slli_epi32(channel_bytes(inv, acc_g), 8)),
        _mm_slli_epi32(channel_bytes(inv, acc_r), 16));
    const __m128i bg = _mm_loadu_si128(reinterpret_cast<const __m128i*>(centre_bg));
    const __m128i own = _mm_or_si128(
        _mm_or_si128(_mm_and_si128(bg, _mm_set1_epi32(0xFF)),
                     _mm_and_si128(_mm_srli_epi32(bg, 8), _mm_set1_epi32(0xFF00))),
        _mm_slli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(centre_r)), 16));
    // The comparison's 64-bit lane masks narrowed to 32 bits.
    const __m256i wide =
        _mm256_castpd_si256(_mm256_cmp_pd(w_sum, _mm256_set1_pd(1e-8), _CMP_GT_OQ));
    const __m128i kept = _mm256_castsi256_si128(
        _mm256_permutevar8x32_epi32(wide, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
    const __m128i bytes = _mm_shuffle_epi8(_mm_blendv_epi8(own, px, kept),
                                           _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14,
                                                         -1, -1, -1, -1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
    const std::int32_t last = _mm_extract_epi32(bytes, 2);
    std::memcpy(out + 8, &last, sizeof last);
}

__m256i load_ints(const std::int32_t* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

void smooth_block(const InteriorSpan& span, std::int32_t x) {
    const std::int32_t radius = span.radius;
    const WindowRow& centre = span.rows[span.centre];
    const __m256i c_bg = load_ints(centre.packed_bg + x);
    const __m256i c_r = load_ints(centre.packed_r + x);
    // Two halves of four lanes: eight independent chains per sum hide the
    // latency of the additions.
    __m256d w_lo = _mm256_setzero_pd();
    __m256d w_hi = _mm256_setzero_pd();
    __m256d r_lo = _mm256_setzero_pd();
    __m256d r_hi = _mm256_setzero_pd();
    __m256d g_lo = _mm256_setzero_pd();
    __m256d g_hi = _mm256_setzero_pd();
    __m256d b_lo = _mm256_setzero_pd();
    __m256d b_hi = _mm256_setzero_pd();
    const double* entry = span.spatial;
    for (std::int32_t i = 0; i < span.row_count; ++i) {
        const WindowRow& row = span.rows[i];
        for (std::int32_t at = x - radius; at <= x + radius; ++at, ++entry) {
            const __m256i d_bg = _mm256_sub_epi16(load_ints(row.packed_bg + at), c_bg);
            const __m256i d_r = _mm256_sub_epi16(load_ints(row.packed_r + at), c_r);
            const __m256i dist2 =
                _mm256_add_epi32(_mm256_madd_epi16(d_bg, d_bg), _mm256_madd_epi16(d_r, d_r));
            const __m256d wc_lo = look_up_four(span.colour, _mm256_castsi256_si128(dist2));
            const __m256d wc_hi = look_up_four(span.colour, _mm256_extracti128_si256(dist2, 1));
            const __m256d e = _mm256_broadcast_sd(entry);
            const __m256d wl = _mm256_mul_pd(e, wc_lo);
            const __m256d wh = _mm256_mul_pd(e, wc_hi);
            w_lo = _mm256_add_pd(w_lo, wl);
            w_hi = _mm256_add_pd(w_hi, wh);
            r_lo = _mm256_add_pd(r_lo, _mm256_mul_pd(_mm256_loadu_pd(row.red + at), wl));
            r_hi = _mm256_add_pd(r_hi, _mm256_mul_pd(_mm256_loadu_pd(row.red + at + 4), wh));
            g_lo = _mm256_add_pd(g_lo, _mm256_mul_pd(_mm256_loadu_pd(row.green + at), wl));
            g_hi = _mm256_add_pd(g_hi, _mm256_mul_pd(_mm256_loadu_pd(row.green + at + 4), wh));
            b_lo = _mm256_add_pd(b_lo, _mm256_mul_pd(_mm256_loadu_pd(row.blue + at), wl));
            b_hi = _mm256_add_pd(b_hi, _mm256_mul_pd(_mm256_loadu_pd(row.blue + at + 4), wh));
        }
    }
    std::uint8_t* out = span.out + 3 * x;
    write_four(out, w_lo, r_lo, g_lo, b_lo, centre.packed_bg + x, centre.packed_r + x);
    write_four(out + 12, w_hi, r_hi, g_hi, b_hi, centre.packed_bg + x + 4,
               centre.packed_r + x + 4);
}

}  // namespace

void smooth_interior_avx2(const InteriorSpan& span) {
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

void unpack_row_avx2(const std::uint8_t* pixels, std::int32_t width, const RowArrays& row) {
    unpack_row_vector(pixels, width, row);
}

}  // namespace posterink
