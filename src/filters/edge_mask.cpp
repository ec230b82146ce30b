#include "filters/edge_mask.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "image/heap.h"

namespace posterink {

namespace {

std::size_t plane_bytes(std::int32_t width, std::int32_t height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

// The largest squared gradient magnitude: each component lies within
// +-4 * 255.
constexpr std::int64_t kMaxMagnitude2 = 2 * 1020 * 1020;

}  // namespace

void luma_row_plain(const std::uint8_t* pixels, std::uint8_t* out, std::int32_t width) {
    for (std::int32_t x = 0; x < width; ++x) {
        const std::int32_t b = pixels[3 * x];
        const std::int32_t g = pixels[3 * x + 1];
        const std::int32_t r = pixels[3 * x + 2];
        out[x] = static_cast<std::uint8_t>((299 * r + 587 * g + 114 * b) / 1000);
    }
}

void luma_plane(ConstBgrRaster pixels, BytePlane plane, std::int32_t width,
                std::int32_t height, std::int32_t stride) {
    for (std::int32_t y = 0; y < height; ++y) {
        luma_row(pixels + static_cast<std::size_t>(y) * stride,
                 plane + static_cast<std::size_t>(y) * width, width);
    }
}

std::int32_t sobel_edge_limit(std::int32_t threshold) {
    // A magnitude is never negative, so it exceeds a negative threshold always.
    if (threshold < 0) return 0;
    // trunc(sqrt(n)) > t exactly when n >= (t + 1)^2, for the n that occur.
    // With k = t + 1: if n >= k^2 the true root is at least k, and k is a
    // double, so the correctly rounded root is too. If n <= k^2 - 1 the true
    // root is below k by more than 1 / (2k), far more than half an ulp of k
    // at these sizes (k <= 1443, every n up to 2 * 1020^2 exact in double),
    // so the rounded root stays below k and truncates to at most t.
    const std::int64_t k = static_cast<std::int64_t>(threshold) + 1;
    return k * k > kMaxMagnitude2 ? INT32_MAX : static_cast<std::int32_t>(k * k);
}

void sobel_edge_row_plain(const std::uint8_t* t, const std::uint8_t* m, const std::uint8_t* u,
                          std::uint8_t* out, std::int32_t width, std::int32_t limit,
                          std::int32_t from) {
    if (width <= 2) {
        std::memset(out, 0, static_cast<std::size_t>(width));
        return;
    }
    out[0] = 0;
    out[width - 1] = 0;
    for (std::int32_t x = from; x < width - 1; ++x) {
        const std::int32_t gx =
            (t[x + 1] + 2 * m[x + 1] + u[x + 1]) - (t[x - 1] + 2 * m[x - 1] + u[x - 1]);
        const std::int32_t gy =
            (u[x - 1] + 2 * u[x] + u[x + 1]) - (t[x - 1] + 2 * t[x] + t[x + 1]);
        out[x] = gx * gx + gy * gy >= limit ? 255 : 0;
    }
}

void sobel_edge_rows(ConstBytePlane luma, BytePlane mask, std::int32_t width,
                     std::int32_t height, std::int32_t threshold, std::int32_t y0,
                     std::int32_t y1) {
    if (width <= 0 || height <= 0 || y0 >= y1) return;
    const std::int32_t limit = sobel_edge_limit(threshold);
    for (std::int32_t y = y0; y < y1; ++y) {
        std::uint8_t* out = mask + static_cast<std::size_t>(y) * width;
        // The outermost rows and columns have no full neighbourhood and stay unmarked.
        if (y == 0 || y == height - 1) {
            std::memset(out, 0, static_cast<std::size_t>(width));
            continue;
        }
        const std::uint8_t* m = luma + static_cast<std::size_t>(y) * width;
        sobel_edge_row(m - width, m, m + width, out, width, limit);
    }
}

void sobel_edge_mask(ConstBytePlane luma, BytePlane mask, std::int32_t width,
                     std::int32_t height, std::int32_t threshold) {
    sobel_edge_rows(luma, mask, width, height, threshold, 0, height);
}

void dilate_row_across(const std::uint8_t* in, std::uint8_t* out, std::int32_t width,
                       std::int32_t radius) {
    // A window wider than the row reaches all of it.
    const std::int32_t rx = radius < width ? radius : width - 1;
    std::memset(out, 0, static_cast<std::size_t>(width));
    for (std::int32_t dx = -rx; dx <= rx; ++dx) {
        const std::int32_t lo = dx < 0 ? -dx : 0;
        const std::int32_t hi = dx > 0 ? width - dx : width;
        for (std::int32_t x = lo; x < hi; ++x) out[x] |= in[x + dx];
    }
}

void dilate_rows_across(ConstBytePlane mask, BytePlane reach, std::int32_t width,
                        std::int32_t radius, std::int32_t y0, std::int32_t y1) {
    for (std::int32_t y = y0; y < y1; ++y) {
        dilate_row_across(mask + static_cast<std::size_t>(y) * width,
                          reach + static_cast<std::size_t>(y) * width, width, radius);
    }
}

void dilate_row_down(ConstBytePlane reach, std::int32_t ring_rows, std::int32_t first,
                     std::int32_t count, std::uint8_t* out, std::int32_t width) {
    std::memset(out, 0, static_cast<std::size_t>(width));
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint8_t* in =
            reach + static_cast<std::size_t>((first + i) % ring_rows) * width;
        for (std::int32_t x = 0; x < width; ++x) out[x] |= in[x];
    }
    for (std::int32_t x = 0; x < width; ++x) out[x] = out[x] != 0 ? 255 : 0;
}

void dilate_rows_down(ConstBytePlane reach, BytePlane mask, std::int32_t width,
                      std::int32_t height, std::int32_t radius, std::int32_t y0,
                      std::int32_t y1) {
    const std::int32_t ry = radius < height ? radius : height - 1;
    for (std::int32_t y = y0; y < y1; ++y) {
        const std::int32_t lo = y - ry < 0 ? 0 : y - ry;
        const std::int32_t hi = y + ry >= height ? height - 1 : y + ry;
        dilate_row_down(reach, height, lo, hi - lo + 1,
                        mask + static_cast<std::size_t>(y) * width, width);
    }
}

void dilate_mask(BytePlane mask, std::int32_t width, std::int32_t height,
                 std::int32_t radius) {
    if (width <= 0 || height <= 0) return;
    // Reading only the incoming mask keeps marks from spreading beyond the radius.
    BytePlane scratch = static_cast<BytePlane>(heap_alloc(plane_bytes(width, height)));
    if (scratch == nullptr) return;
    if (radius < 0) {
        // An empty window marks nothing.
        std::memset(mask, 0, plane_bytes(width, height));
        heap_free(scratch);
        return;
    }
    // A square window is a row window followed by a column window: the rows'
    // reach goes into the scratch plane, then the columns' reach of that back
    // into the mask.
    dilate_rows_across(mask, scratch, width, radius, 0, height);
    dilate_rows_down(scratch, mask, width, height, radius, 0, height);
    heap_free(scratch);
}

}  // namespace posterink
