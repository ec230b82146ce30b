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
    for (std::int32_t y = y0; y < y1; ++y) {
        // Down first, into the row of sums (at most 256 * 255)...
        const std::uint8_t* in[9];
        for (std::int32_t k = 0; k < 9; ++k) {
            in[k] = plane + static_cast<std::size_t>(clamp_index(y + k - 4, height)) * width;
        }
        for (std::int32_t x = 0; x < width; ++x) {
            std::int32_t sum = 0;
            for (std::int32_t k = 0; k < 9; ++k) sum += kTaps[k] * in[k][x];
            row[x] = sum;
        }
        // ...then across, over 65536 in all; only the first and last four
        // columns reach past the border.
        std::uint8_t* o = out + static_cast<std::size_t>(y) * width;
        for (std::int32_t x = 0; x < width; ++x) {
            std::int32_t sum = 0;
            if (x >= 4 && x + 4 < width) {
                for (std::int32_t k = 0; k < 9; ++k) sum += kTaps[k] * row[x + k - 4];
            } else {
                for (std::int32_t k = 0; k < 9; ++k) sum += kTaps[k] * row[clamp_index(x + k - 4, width)];
            }
            o[x] = static_cast<std::uint8_t>((sum + 32768) / 65536);
        }
    }
}

}  // namespace posterink
