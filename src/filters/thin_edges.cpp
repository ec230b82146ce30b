#include "filters/thin_edges.h"

#include <cstddef>
#include <cstring>

#include "filters/edge_threshold.h"

namespace posterink {
namespace {

// The magnitude at (x, y), 0 on the outermost rows and columns.
std::int32_t magnitude_at(ConstBytePlane luma, std::int32_t width, std::int32_t height,
                          std::int32_t x, std::int32_t y) {
    if (x < 1 || y < 1 || x >= width - 1 || y >= height - 1) return 0;
    return sobel_magnitude(luma, width, x, y);
}

// One sweep in raster order (forward) or its reverse, promoting weak marks
// next to a strong one; a promotion is seen at once by the pixels after it,
// so a chain running the sweep's way is done in one sweep. Whether any mark
// changed.
bool sweep(BytePlane marks, std::int32_t width, std::int32_t height, bool forward) {
    bool changed = false;
    for (std::int32_t i = 0; i < height; ++i) {
        const std::int32_t y = forward ? i : height - 1 - i;
        for (std::int32_t j = 0; j < width; ++j) {
            const std::int32_t x = forward ? j : width - 1 - j;
            std::uint8_t& here = marks[static_cast<std::size_t>(y) * width + x];
            if (here != kWeakEdge) continue;
            bool joined = false;
            for (std::int32_t dy = -1; dy <= 1 && !joined; ++dy) {
                const std::int32_t ny = y + dy;
                if (ny < 0 || ny >= height) continue;
                for (std::int32_t dx = -1; dx <= 1; ++dx) {
                    const std::int32_t nx = x + dx;
                    if (nx < 0 || nx >= width) continue;
                    if (marks[static_cast<std::size_t>(ny) * width + nx] == kStrongEdge) {
                        joined = true;
                        break;
                    }
                }
            }
            if (joined) {
                here = kStrongEdge;
                changed = true;
            }
        }
    }
    return changed;
}

}  // namespace

void thin_edge_rows(ConstBytePlane luma, BytePlane marks, std::int32_t width,
                    std::int32_t height, std::int32_t low, std::int32_t high, std::int32_t y0,
                    std::int32_t y1) {
    for (std::int32_t y = y0; y < y1; ++y) {
        std::uint8_t* out = marks + static_cast<std::size_t>(y) * width;
        std::memset(out, 0, static_cast<std::size_t>(width));
        if (y == 0 || y == height - 1) continue;
        const std::uint8_t* t = luma + static_cast<std::size_t>(y - 1) * width;
        const std::uint8_t* m = t + width;
        const std::uint8_t* u = m + width;
        for (std::int32_t x = 1; x < width - 1; ++x) {
            const std::int32_t gx =
                (t[x + 1] + 2 * m[x + 1] + u[x + 1]) - (t[x - 1] + 2 * m[x - 1] + u[x - 1]);
            const std::int32_t gy =
                (u[x - 1] + 2 * u[x] + u[x + 1]) - (t[x - 1] + 2 * t[x] + t[x + 1]);
            const std::int32_t here = magnitude_at(luma, width, height, x, y);
            if (here <= low) continue;
            // The neighbours across the edge: the gradient's direction to the
            // nearest 45 degrees, tan(22.5) taken as 12 / 29.
            const std::int32_t ax = gx < 0 ? -gx : gx;
            const std::int32_t ay = gy < 0 ? -gy : gy;
            std::int32_t dx = 1;
            std::int32_t dy = 0;
            if (29 * ay <= 12 * ax) {
                dx = 1;
                dy = 0;
            } else if (29 * ax <= 12 * ay) {
                dx = 0;
                dy = 1;
            } else {
                dx = 1;
                dy = (gx > 0) == (gy > 0) ? 1 : -1;
            }
            // Of two equal neighbours across a plateau the one before keeps
            // the mark, so a line stays one pixel wide.
            const std::int32_t before = magnitude_at(luma, width, height, x - dx, y - dy);
            const std::int32_t after = magnitude_at(luma, width, height, x + dx, y + dy);
            if (here <= before || here < after) continue;
            out[x] = here > high ? kStrongEdge : kWeakEdge;
        }
    }
}

void connect_edges(BytePlane marks, std::int32_t width, std::int32_t height) {
    // Sweeps both ways until nothing changes: each pair carries every chain
    // along its runs in either direction, and lines turn seldom.
    bool forward = true;
    while (sweep(marks, width, height, forward)) forward = !forward;
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (std::size_t i = 0; i < n; ++i) {
        if (marks[i] != kStrongEdge) marks[i] = 0;
    }
}

}  // namespace posterink
