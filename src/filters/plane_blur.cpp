#include "filters/plane_blur.h"

#include <cstddef>

namespace posterink {

void binomial_blur_rows(ConstBytePlane plane, BytePlane out, std::int32_t width,
                        std::int32_t height, std::int32_t y0, std::int32_t y1,
                        std::int32_t* row) {
    constexpr std::int32_t kTaps[9] = {1, 8, 28, 56, 70, 56, 28, 8, 1};
    const auto clamp_index = [](std::int32_t i, std::int32_t n) {
        return i < 0 ? 0 : (i >= n ? n - 1 : i);
    };
    // The rows of sums never overlap the planes: telling the compiler so
    // lets it keep the loops below in vectors.
    std::int32_t* __restrict const down = row;
    std::int32_t* __restrict const across = row + width;
    for (std::int32_t y = y0; y < y1; ++y) {
        // Down first, into the row of sums (at most 256 * 255), a tap at a
        // time over the whole row so that the compiler can use vectors...
        const std::uint8_t* first = plane + static_cast<std::size_t>(clamp_index(y - 4, height)) * width;
        for (std::int32_t x = 0; x < width; ++x) down[x] = first[x];
        for (std::int32_t k = 1; k < 9; ++k) {
            const std::uint8_t* in = plane + static_cast<std::size_t>(clamp_index(y + k - 4, height)) * width;
            const std::int32_t tap = kTaps[k];
            for (std::int32_t x = 0; x < width; ++x) down[x] += tap * in[x];
        }
        // ...then across, over 65536 in all: the columns whose window lies
        // inside the row a tap at a time, the first and last four apart.
        std::uint8_t* o = out + static_cast<std::size_t>(y) * width;
        const std::int32_t lo = 4 < width ? 4 : width;
        const std::int32_t hi = width - 4 > lo ? width - 4 : lo;
        for (std::int32_t x = lo; x < hi; ++x) across[x] = down[x - 4];
        for (std::int32_t k = 1; k < 9; ++k) {
            const std::int32_t tap = kTaps[k];
            const std::int32_t* from = down + (k - 4);
            for (std::int32_t x = lo; x < hi; ++x) across[x] += tap * from[x];
        }
        const auto at_border = [&](std::int32_t x) {
            std::int32_t sum = 0;
            for (std::int32_t k = 0; k < 9; ++k) sum += kTaps[k] * row[clamp_index(x + k - 4, width)];
            across[x] = sum;
        };
        for (std::int32_t x = 0; x < lo; ++x) at_border(x);
        for (std::int32_t x = hi; x < width; ++x) at_border(x);
        std::uint8_t* __restrict const to = o;
        for (std::int32_t x = 0; x < width; ++x) to[x] = static_cast<std::uint8_t>((across[x] + 32768) >> 16);
    }
}

}  // namespace posterink
