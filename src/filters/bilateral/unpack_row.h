// The row unpacking shared by the vector kernels. Included only by them,
// after <immintrin.h>; the function has internal linkage, so each kernel file
// keeps its own copy compiled for its own instruction set.
#ifndef POSTERINK_FILTERS_BILATERAL_UNPACK_ROW_H
#define POSTERINK_FILTERS_BILATERAL_UNPACK_ROW_H

#include <cstdint>

#include "filters/bilateral/interior.h"

namespace posterink {
namespace {

// Eight pixels at a time: two 16-byte loads of four pixels each, then byte
// shuffles into 32-bit lanes. The last 16-byte load of a group reaches 28
// bytes past the group's first pixel, so the final pixels, which may sit at
// the very end of the picture, go one by one.
inline void unpack_row_vector(const std::uint8_t* pixels, std::int32_t width,
                              const RowArrays& row) {
    const __m256i pick_b = _mm256_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1,
                                            -1, -1, 0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1,
                                            9, -1, -1, -1);
    const __m256i pick_g = _mm256_setr_epi8(1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1,
                                            -1, -1, 1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1,
                                            10, -1, -1, -1);
    const __m256i pick_r = _mm256_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1,
                                            -1, -1, 2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1,
                                            11, -1, -1, -1);
    std::int32_t x = 0;
    for (; x + 10 <= width; x += 8) {
        const std::uint8_t* p = pixels + 3 * static_cast<std::size_t>(x);
        const __m256i v = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
        const __m256i b = _mm256_shuffle_epi8(v, pick_b);
        const __m256i g = _mm256_shuffle_epi8(v, pick_g);
        const __m256i r = _mm256_shuffle_epi8(v, pick_r);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row.packed_bg + x),
                            _mm256_or_si256(b, _mm256_slli_epi32(g, 16)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row.packed_r + x), r);
        _mm256_storeu_pd(row.blue + x, _mm256_cvtepi32_pd(_mm256_castsi256_si128(b)));
        _mm256_storeu_pd(row.blue + x + 4, _mm256_cvtepi32_pd(_mm256_extracti128_si256(b, 1)));
        _mm256_storeu_pd(row.green + x, _mm256_cvtepi32_pd(_mm256_castsi256_si128(g)));
        _mm256_storeu_pd(row.green + x + 4, _mm256_cvtepi32_pd(_mm256_extracti128_si256(g, 1)));
        _mm256_storeu_pd(row.red + x, _mm256_cvtepi32_pd(_mm256_castsi256_si128(r)));
        _mm256_storeu_pd(row.red + x + 4, _mm256_cvtepi32_pd(_mm256_extracti128_si256(r, 1)));
    }
    unpack_pixels(pixels, x, width, row);
}

}  // namespace
}  // namespace posterink

#endif
