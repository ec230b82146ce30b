#include "filters/thin_edges.h"

#include <cstddef>
#include <cstring>

#include "filters/edge_mask.h"
#include "filters/edge_threshold.h"

namespace posterink {
namespace {

// The squared Sobel magnitude at (x, y), 0 on the outermost rows and columns.
std::int32_t magnitude2_at(ConstBytePlane luma, std::int32_t width, std::int32_t height,
                           std::int32_t x, std::int32_t y) {
    if (x < 1 || y < 1 || x >= width - 1 || y >= height - 1) return 0;
    return sobel_magnitude2(luma, width, x, y);
}

constexpr std::uint8_t kJoined = 2;  // strong, or weak and joined to a strong mark
constexpr std::int32_t kStackSize = 8192;

}  // namespace

void thin_edge_rows(ConstBytePlane luma, BytePlane marks, std::int32_t width,
                    std::int32_t height, std::int32_t low, std::int32_t high, std::int32_t y0,
                    std::int32_t y1) {
    // Thresholds on the squared magnitude, exact for the truncated root.
    const std::int32_t weak = sobel_edge_limit(low);
    const std::int32_t strong = sobel_edge_limit(high);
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
            const std::int32_t here = gx * gx + gy * gy;
            if (here < weak) continue;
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
            const std::int32_t before = magnitude2_at(luma, width, height, x - dx, y - dy);
            const std::int32_t after = magnitude2_at(luma, width, height, x + dx, y + dy);
            if (here <= before || here < after) continue;
            out[x] = here >= strong ? kStrongEdge : kWeakEdge;
        }
    }
}

void join_edges(BytePlane marks, std::int32_t width, std::int32_t height) {
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // A walk from every strong mark through weak ones, on a stack of fixed
    // size: a mark that finds the stack full is left strong for a later
    // scan, so the marks joined, the result, are the same however the walk
    // is cut.
    std::int32_t stack[kStackSize];
    bool again = true;
    while (again) {
        again = false;
        std::size_t start = 0;
        while (start < n) {
            // Strong marks are few: the library's byte search skips to them.
            const void* found = std::memchr(marks + start, kStrongEdge, n - start);
            if (found == nullptr) break;
            start = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - marks);
            marks[start] = kJoined;
            std::int32_t top = 0;
            stack[top++] = static_cast<std::int32_t>(start);
            while (top > 0) {
                const std::int32_t at = stack[--top];
                const std::int32_t x = at % width;
                const std::int32_t y = at / width;
                for (std::int32_t dy = -1; dy <= 1; ++dy) {
                    const std::int32_t ny = y + dy;
                    if (ny < 0 || ny >= height) continue;
                    for (std::int32_t dx = -1; dx <= 1; ++dx) {
                        const std::int32_t nx = x + dx;
                        if (nx < 0 || nx >= width) continue;
                        const std::int32_t next = ny * width + nx;
                        if (marks[next] != kWeakEdge && marks[next] != kStrongEdge) continue;
                        if (top < kStackSize) {
                            marks[next] = kJoined;
                            stack[top++] = next;
                        } else {
                            marks[next] = kStrongEdge;
                            // Behind the scan: it needs another.
                            if (static_cast<std::size_t>(next) < start) again = true;
                        }
                    }
                }
            }
            ++start;
        }
    }
}

void settle_edge_rows(BytePlane marks, std::int32_t width, std::int32_t y0, std::int32_t y1) {
    std::uint8_t* row = marks + static_cast<std::size_t>(y0) * static_cast<std::size_t>(width);
    const std::size_t n = static_cast<std::size_t>(y1 - y0) * static_cast<std::size_t>(width);
    for (std::size_t i = 0; i < n; ++i) row[i] = row[i] == kJoined ? 255 : 0;
}

void connect_edges(BytePlane marks, std::int32_t width, std::int32_t height) {
    join_edges(marks, width, height);
    settle_edge_rows(marks, width, 0, height);
}

}  // namespace posterink
