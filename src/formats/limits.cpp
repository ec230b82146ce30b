// The pixel limit, the memory a conversion needs and the memory this
// process may have.
#include "formats/limits.h"

#include <sys/resource.h>
#ifdef __linux__
#include <sys/sysinfo.h>
#endif

#include <cstring>

namespace posterink {
namespace formats {

bool check_picture_size(std::int64_t width, std::int64_t height, const char* kind,
                        const Reader& reader) {
    // Zero and negative sizes go first: both checks below divide by height, and a negative width
    // would pass the pixel check.
    if (width <= 0 || height <= 0) {
        return refuse(reader, "%s dimensions %lld x %lld are not valid", kind,
                      static_cast<long long>(width), static_cast<long long>(height));
    }
    // Divisions, so that no pair of 64-bit dimensions overflows here. The
    // limit that cannot be raised is named first.
    if (bgr_stride(width) > kMaxPixelBlockBytes / height) {
        return refuse(reader, "%s of %lld x %lld pixels is too large (over 2 GiB of pixel data)",
                      kind, static_cast<long long>(width), static_cast<long long>(height));
    }
    // The quotient rounds down, yet the test is exact: with a limit of 100 and height 7 it is 14,
    // so width 14 (98 pixels) passes and 15 (105) does not.
    if (width > reader.limits.max_pixels / height) {
        return refuse(reader,
                      "%s of %lld x %lld pixels is over the limit of %lld pixels "
                      "(--max-pixels raises it)",
                      kind, static_cast<long long>(width), static_cast<long long>(height),
                      static_cast<long long>(reader.limits.max_pixels));
    }
    return true;
}

bool reserve_picture(std::int32_t width, std::int32_t height, const Reader& reader,
                     Picture* picture) {
    // Narrowing to 32 bits relies on check_picture_size having bounded the stride.
    const auto stride = static_cast<std::int32_t>(bgr_stride(width));
    const std::size_t block = static_cast<std::size_t>(height) * static_cast<std::size_t>(stride);
    picture->pixels.reset(static_cast<std::uint8_t*>(heap_alloc(block)));
    if (!picture->pixels) return refuse(reader, "no memory for a %d x %d picture", width, height);
    // Set only once the block exists: after a failure the picture has no pixels and keeps the
    // dimensions it had.
    picture->width = width;
    picture->height = height;
    picture->stride = stride;
    return true;
}

// Clears the bytes between a row's last pixel and its end: with width 5 and a stride of 16, byte
// 15 alone. The stride must be at least 3 * width, or the unsigned difference wraps to a huge
// length.
void zero_row_padding(Picture* picture) {
    const std::size_t stride = static_cast<std::size_t>(picture->stride);
    const std::size_t pixel_bytes = 3 * static_cast<std::size_t>(picture->width);
    for (std::int32_t row = 0; row < picture->height; ++row) {
        std::memset(picture->pixels.get() + static_cast<std::size_t>(row) * stride + pixel_bytes, 0,
                    stride - pixel_bytes);
    }
}

bool allocate_picture(std::int32_t width, std::int32_t height, const Reader& reader,
                      Picture* picture) {
    if (!reserve_picture(width, height, reader, picture)) return false;
    // Only the row padding: every pixel is written by the decoder.
    zero_row_padding(picture);
    return true;
}

// Whether the conversion of a width x height picture, with file_bytes of
// the file held, fits the memory the limits allow.
bool within_memory(std::int64_t width, std::int64_t height, std::uint64_t file_bytes,
                   const Reader& reader) {
    const std::uint64_t needed = conversion_bytes(width, height) + file_bytes;
    // A max_memory of 0 means no limit.
    if (reader.limits.max_memory == 0 || needed <= reader.limits.max_memory) return true;
    return refuse(reader,
                  "a %lld x %lld picture needs about %llu MiB, more than the %llu MiB this "
                  "process may use",
                  static_cast<long long>(width), static_cast<long long>(height),
                  static_cast<unsigned long long>(needed >> 20),
                  static_cast<unsigned long long>(reader.limits.max_memory >> 20));
}


}  // namespace formats

// Two BGR rasters, row padding included, and three further bytes a pixel: 1000 x 1000 with a
// stride of 3000 gives 6000000 + 3000000 bytes. A negative dimension would turn into a huge
// unsigned value.
std::uint64_t conversion_bytes(std::int64_t width, std::int64_t height) {
    const auto raster = static_cast<std::uint64_t>(bgr_stride(width)) * static_cast<std::uint64_t>(height);
    const auto plane = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    return 2 * raster + 3 * plane;
}

// The smallest of the process's soft limits and, on Linux, the machine's RAM plus swap; 0 when
// none is known, which within_memory reads as no limit.
std::uint64_t memory_available() {
    std::uint64_t least = 0;
    // A least of 0 stands for nothing seen yet, so the first non-zero figure is taken as it is and
    // later ones can only lower it.
    const auto take = [&least](std::uint64_t bytes) {
        if (bytes != 0 && (least == 0 || bytes < least)) least = bytes;
    };
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit limit{};
        if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) take(limit.rlim_cur);
    }
#ifdef __linux__
    struct sysinfo machine {};
    if (sysinfo(&machine) == 0) {
        // Totals rather than what is free now, counted in units of mem_unit bytes; the cast makes
        // the sum and the product 64-bit.
        take((static_cast<std::uint64_t>(machine.totalram) + machine.totalswap) * machine.mem_unit);
    }
#endif
    return least;
}

}  // namespace posterink
