// The limits every reader holds a header's claim to before it decodes a
// pixel or reserves memory for one.
#ifndef POSTERINK_FORMATS_LIMITS_H
#define POSTERINK_FORMATS_LIMITS_H

#include <cstdint>

#include "formats/messages.h"
#include "formats/picture.h"

namespace posterink::formats {

// The guard every reader calls with its header's width and height before it
// decodes a pixel or reserves memory for one. True when the picture has at
// most reader.limits.max_pixels pixels and its raster fits
// kMaxPixelBlockBytes; else the message says which limit it passes (kind
// names the format: "PNG of 26000 x 26000 pixels is over the limit of ...
// (--max-pixels raises it)") and the result is false.
bool check_picture_size(std::int64_t width, std::int64_t height, const char* kind,
                        const Reader& reader);

// Reserves the raster of a picture already checked with check_picture_size,
// its row padding zero (the pixels are the decoder's to write), and sets the
// dimensions.
bool allocate_picture(std::int32_t width, std::int32_t height, const Reader& reader,
                      Picture* picture);

// As allocate_picture, but the row padding is left for zero_row_padding to
// set once the pixels are decoded: a decoder that finds its data broken only
// as it decodes then leaves the raster untouched (a byte written in each row
// would have the system back the whole block with memory).
bool reserve_picture(std::int32_t width, std::int32_t height, const Reader& reader,
                     Picture* picture);
void zero_row_padding(Picture* picture);

// Whether the conversion of a width x height picture, with file_bytes of
// the file held, fits the memory the limits allow; else the message says
// how much it needs.
bool within_memory(std::int64_t width, std::int64_t height, std::uint64_t file_bytes,
                   const Reader& reader);

}  // namespace posterink::formats

#endif
