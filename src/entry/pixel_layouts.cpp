/*
 * Converts pixels between a caller's picture and the bottom-up 24-bit raster of the filters, a
 * span of raster rows at a time. Both directions find the picture row through raster_row_of, so
 * the flip on the way in is undone on the way out. Alpha does not travel through the raster: it is
 * blended into the colours going in and read again from the source picture going out, so that
 * picture must still be intact then. Nothing is kept between calls.
 */
#include "entry/pixel_layouts.h"

#include <cstring>

#include "filters/edge_mask.h"
#include "image/over_white.h"

namespace posterink {
namespace {

// The product is signed, so a negative stride walks down in memory: with a stride of -8, row 2
// starts 16 bytes before top.
const std::uint8_t* picture_row(const CallerPicture& p, std::int32_t y) {
    return p.top + static_cast<std::ptrdiff_t>(y) * p.stride;
}

// Red and blue change places between RGB and a raster's BGR, either way.
void swap_red_blue(const std::uint8_t* in, std::uint8_t* out, std::int32_t width) {
    // in and out must be different memory: in place, out[0] would overwrite the byte that out[2]
    // still has to take.
    for (std::int32_t x = 0; x < width; ++x, in += 3, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
    }
}

}  // namespace

bool has_alpha(posterink_layout layout) {
    return layout == POSTERINK_LAYOUT_RGBA || layout == POSTERINK_LAYOUT_BGRA;
}

void raster_rows_from(const CallerPicture& picture, BgrRaster raster, std::int32_t stride,
                      std::int32_t r0, std::int32_t r1) {
    const std::int32_t w = picture.width;
    for (std::int32_t r = r0; r < r1; ++r) {
        // raster_row_of is its own inverse, so it also turns a raster row into a picture row: at
        // height 4, raster row 0 comes from picture row 3.
        const std::uint8_t* in = picture_row(picture, raster_row_of(r, picture.height));
        std::uint8_t* out = raster + static_cast<std::size_t>(r) * static_cast<std::size_t>(stride);
        switch (picture.layout) {
            case POSTERINK_LAYOUT_BGR:
                std::memcpy(out, in, 3 * static_cast<std::size_t>(w));
                break;
            case POSTERINK_LAYOUT_RGB:
                swap_red_blue(in, out, w);
                break;
            case POSTERINK_LAYOUT_BGRA:
            case POSTERINK_LAYOUT_RGBA: {
                // Green and alpha sit at 1 and 3 in both layouts; only blue moves, and red is at 2
                // - blue.
                const int blue = picture.layout == POSTERINK_LAYOUT_BGRA ? 0 : 2;
                for (std::int32_t x = 0; x < w; ++x, in += 4, out += 3) {
                    out[0] = over_white(in[blue], in[3]);
                    out[1] = over_white(in[1], in[3]);
                    out[2] = over_white(in[2 - blue], in[3]);
                }
                break;
            }
            case POSTERINK_LAYOUT_GRAY:
                for (std::int32_t x = 0; x < w; ++x, in += 1, out += 3) {
                    out[0] = out[1] = out[2] = in[0];
                }
                break;
        }
        // The address is worked out afresh because some cases have advanced out. A width of 5
        // fills 15 bytes, so a stride of 16 leaves one to zero; a stride below 3 * w would wrap
        // the count.
        std::memset(raster + static_cast<std::size_t>(r) * static_cast<std::size_t>(stride) +
                        3 * static_cast<std::size_t>(w),
                    0, static_cast<std::size_t>(stride) - 3 * static_cast<std::size_t>(w));
    }
}

void rows_to_destination(ConstBgrRaster raster, std::int32_t stride, const CallerPicture& src,
                         std::uint8_t* dst_top, std::ptrdiff_t dst_stride,
                         posterink_layout dst_layout, std::int32_t r0, std::int32_t r1) {
    const std::int32_t w = src.width;
    const bool alpha_in = has_alpha(src.layout);
    for (std::int32_t r = r0; r < r1; ++r) {
        const std::int32_t y = raster_row_of(r, src.height);
        const std::uint8_t* in =
            raster + static_cast<std::size_t>(r) * static_cast<std::size_t>(stride);
        const std::uint8_t* alpha = alpha_in ? picture_row(src, y) + 3 : nullptr;
        std::uint8_t* out = dst_top + static_cast<std::ptrdiff_t>(y) * dst_stride;
        switch (dst_layout) {
            case POSTERINK_LAYOUT_BGR:
                std::memcpy(out, in, 3 * static_cast<std::size_t>(w));
                break;
            case POSTERINK_LAYOUT_RGB:
                swap_red_blue(in, out, w);
                break;
            case POSTERINK_LAYOUT_BGRA:
            case POSTERINK_LAYOUT_RGBA: {
                const int blue = dst_layout == POSTERINK_LAYOUT_BGRA ? 0 : 2;
                for (std::int32_t x = 0; x < w; ++x, in += 3, out += 4) {
                    // Read before the pixel is written: src may be dst.
                    const std::uint8_t a = alpha_in ? alpha[4 * static_cast<std::size_t>(x)] : 255;
                    out[blue] = in[0];
                    out[1] = in[1];
                    out[2 - blue] = in[2];
                    out[3] = a;
                }
                break;
            }
            case POSTERINK_LAYOUT_GRAY:
                // One row at a time, since the picture's rows lie dst_stride apart and luma_plane
                // is told only the raster's stride.
                luma_plane(in, out, w, 1, stride);
                break;
        }
    }
}

}  // namespace posterink
