// Pictures in the caller's memory, in the layouts of the in-memory API, to
// and from the chain's BgrRaster.
#ifndef POSTERINK_ENTRY_PIXEL_LAYOUTS_H
#define POSTERINK_ENTRY_PIXEL_LAYOUTS_H

#include <cstddef>
#include <cstdint>

#include "image/raster.h"
#include "posterink.h"

namespace posterink {

// A picture as the caller describes it: row y (0 at the top) at
// top + y * stride, bytes_per_pixel each.
struct CallerPicture {
    const std::uint8_t* top;
    std::ptrdiff_t stride;
    posterink_layout layout;
    std::int32_t width;
    std::int32_t height;
};

bool has_alpha(posterink_layout layout);

// The row of the raster that holds picture row y: rasters run bottom-up, as
// the chain and the bitmap files have them.
inline std::int32_t raster_row_of(std::int32_t y, std::int32_t height) { return height - 1 - y; }

// Writes raster rows [r0, r1) (stride bytes each, padding zeroed) from the
// picture: grey as three equal channels, alpha composited over white.
void raster_rows_from(const CallerPicture& picture, BgrRaster raster, std::int32_t stride,
                      std::int32_t r0, std::int32_t r1);

// Writes the picture rows of raster rows [r0, r1) into dst in its layout;
// alpha comes from src's pixel at the same place (255 when src has none).
// Only the bytes of each row's pixels are written. src and dst may be the same
// picture.
void rows_to_destination(ConstBgrRaster raster, std::int32_t stride, const CallerPicture& src,
                         std::uint8_t* dst_top, std::ptrdiff_t dst_stride,
                         posterink_layout dst_layout, std::int32_t r0, std::int32_t r1);

}  // namespace posterink

#endif
