#include "filters/edge_mask.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "image/heap.h"

namespace posterink {

namespace {

std::size_t plane_bytes(std::int32_t width, std::int32_t height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

// True if any position of the (2 * radius + 1)^2 window around (x, y) that lies
// inside the plane is marked.
bool marked_near(ConstBytePlane mask, std::int32_t width, std::int32_t height,
                 std::int32_t x, std::int32_t y, std::int32_t radius) {
    for (std::int32_t dy = -radius; dy <= radius; ++dy) {
        const std::int32_t ny = y + dy;
        if (ny < 0 || ny >= height) continue;
        const std::uint8_t* row = mask + static_cast<std::size_t>(ny) * width;
        for (std::int32_t dx = -radius; dx <= radius; ++dx) {
            const std::int32_t nx = x + dx;
            if (nx < 0 || nx >= width) continue;
            if (row[nx] != 0) return true;
        }
    }
    return false;
}

}  // namespace

void luma_plane(ConstBgrRaster pixels, BytePlane plane, std::int32_t width,
                std::int32_t height, std::int32_t stride) {
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * stride;
        std::uint8_t* out = plane + static_cast<std::size_t>(y) * width;
        for (std::int32_t x = 0; x < width; ++x) {
            const std::int32_t b = row[3 * x];
            const std::int32_t g = row[3 * x + 1];
            const std::int32_t r = row[3 * x + 2];
            out[x] = static_cast<std::uint8_t>((299 * r + 587 * g + 114 * b) / 1000);
        }
    }
}

void sobel_edge_mask(ConstBytePlane luma, BytePlane mask, std::int32_t width,
                     std::int32_t height, std::int32_t threshold) {
    if (width <= 0 || height <= 0) return;
    // The outermost rows and columns have no full neighbourhood and stay unmarked.
    std::memset(mask, 0, plane_bytes(width, height));
    for (std::int32_t y = 1; y < height - 1; ++y) {
        const std::uint8_t* t = luma + static_cast<std::size_t>(y - 1) * width;
        const std::uint8_t* m = luma + static_cast<std::size_t>(y) * width;
        const std::uint8_t* u = luma + static_cast<std::size_t>(y + 1) * width;
        std::uint8_t* out = mask + static_cast<std::size_t>(y) * width;
        for (std::int32_t x = 1; x < width - 1; ++x) {
            const std::int32_t gx =
                (t[x + 1] + 2 * m[x + 1] + u[x + 1]) - (t[x - 1] + 2 * m[x - 1] + u[x - 1]);
            const std::int32_t gy =
                (u[x - 1] + 2 * u[x] + u[x + 1]) - (t[x - 1] + 2 * t[x] + t[x + 1]);
            const auto magnitude =
                static_cast<std::int32_t>(std::sqrt(static_cast<double>(gx * gx + gy * gy)));
            out[x] = magnitude > threshold ? 255 : 0;
        }
    }
}

void dilate_mask(BytePlane mask, std::int32_t width, std::int32_t height,
                 std::int32_t radius) {
    if (width <= 0 || height <= 0) return;
    // Reading only the incoming mask keeps marks from spreading beyond the radius.
    BytePlane scratch = static_cast<BytePlane>(heap_alloc(plane_bytes(width, height)));
    if (scratch == nullptr) return;
    std::memset(scratch, 0, plane_bytes(width, height));
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* out = scratch + static_cast<std::size_t>(y) * width;
        for (std::int32_t x = 0; x < width; ++x) {
            out[x] = marked_near(mask, width, height, x, y, radius) ? 255 : 0;
        }
    }
    std::memcpy(mask, scratch, plane_bytes(width, height));
    heap_free(scratch);
}

}  // namespace posterink
