/*
 * Draws outlines by stamping a precomputed disc on every marked mask pixel and keeping the largest
 * coverage at each output pixel. The stamp is built once per call, then the band's rows are
 * cleared, then marks in and around the band are stamped, clipped to it. Taking the maximum makes
 * the result independent of the order of marks. Mask and coverage must be separate planes, since
 * clearing comes before the marks are read.
 */
#include "filters/outline_brush.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace posterink {
namespace {

constexpr std::int32_t kMaxSide = 2 * (kMaxBrushRadius + 1) + 1;

// The coverage a marked pixel gives a pixel whose centre is at squared
// distance d2 from its own.
std::uint8_t coverage_at(std::int32_t d2, std::int32_t radius, bool antialias) {
    // The test d <= radius + 0.5, doubled and squared to stay in integers. Radius 1 compares 4 *
    // d2 with 9, so diagonal neighbours (d2 = 2) are covered.
    if (!antialias) return 4 * d2 <= (2 * radius + 1) * (2 * radius + 1) ? 255 : 0;
    // At radius 0 a side neighbour gets 0.5 / 1.5, or 85, and a diagonal one 15.
    const double c = (radius + 1.5 - std::sqrt(static_cast<double>(d2))) / 1.5;
    if (c >= 1.0) return 255;
    if (c <= 0.0) return 0;
    return static_cast<std::uint8_t>(c * 255.0 + 0.5);
}

}  // namespace

void brush_rows(ConstBytePlane mask, BytePlane coverage, std::int32_t width,
                std::int32_t height, std::int32_t radius, bool antialias, std::int32_t y0,
                std::int32_t y1) {
    // Clamped before use, because the stamp arrays have room only for kMaxBrushRadius.
    if (radius < 0) radius = 0;
    if (radius > kMaxBrushRadius) radius = kMaxBrushRadius;
    // The stamp reaches radius + 1 pixels each way: the disc and its rim.
    const std::int32_t reach = radius + 1;
    const std::int32_t side = 2 * reach + 1;
    // The stamp, and for each of its rows the span that covers anything.
    std::uint8_t stamp[kMaxSide * kMaxSide];
    std::int32_t span[kMaxSide];
    for (std::int32_t dy = -reach; dy <= reach; ++dy) {
        // Stays -1 for an empty row, such as the outer rows at radius 0 without anti-aliasing. The
        // disc is symmetric, so the widest dx serves both sides.
        std::int32_t widest = -1;
        for (std::int32_t dx = -reach; dx <= reach; ++dx) {
            const std::uint8_t c = coverage_at(dx * dx + dy * dy, radius, antialias);
            stamp[static_cast<std::size_t>(dy + reach) * side + (dx + reach)] = c;
            if (c != 0 && dx > widest) widest = dx;
        }
        span[dy + reach] = widest;
    }
    for (std::int32_t y = y0; y < y1; ++y) {
        std::memset(coverage + static_cast<std::size_t>(y) * width, 0,
                    static_cast<std::size_t>(width));
    }
    // Marks outside the band can still reach into it: rows 10 to 19 with reach 2 need mask rows 8
    // to 21.
    const std::int32_t from = y0 - reach < 0 ? 0 : y0 - reach;
    const std::int32_t to = y1 + reach > height ? height : y1 + reach;
    for (std::int32_t my = from; my < to; ++my) {
        const std::uint8_t* marks = mask + static_cast<std::size_t>(my) * width;
        for (std::int32_t mx = 0; mx < width; ++mx) {
            if (marks[mx] == 0) continue;
            // Only the band's own rows are written.
            const std::int32_t top = my - reach < y0 ? y0 : my - reach;
            const std::int32_t bottom = my + reach >= y1 ? y1 - 1 : my + reach;
            for (std::int32_t y = top; y <= bottom; ++y) {
                const std::int32_t dy = y - my;
                const std::int32_t w = span[dy + reach];
                if (w < 0) continue;
                // Points at the middle of the stamp row, so dx may be negative down to -reach.
                const std::uint8_t* s = &stamp[static_cast<std::size_t>(dy + reach) * side + reach];
                std::uint8_t* out = coverage + static_cast<std::size_t>(y) * width;
                const std::int32_t left = mx - w < 0 ? -mx : -w;
                const std::int32_t right = mx + w >= width ? width - 1 - mx : w;
                for (std::int32_t dx = left; dx <= right; ++dx) {
                    if (s[dx] > out[mx + dx]) out[mx + dx] = s[dx];
                }
            }
        }
    }
}

}  // namespace posterink
