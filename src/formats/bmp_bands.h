// 24-bit bitmaps read by slices of their pixel block on several threads. A
// bitmap's rows have a fixed place in the file, so each slice is read at its
// own offset (pread) straight into the raster and no slice waits for
// another; the raster is the library's serial reader's.
#ifndef POSTERINK_FORMATS_BMP_BANDS_H
#define POSTERINK_FORMATS_BMP_BANDS_H

#include <cstdint>
#include <cstdio>

#include "image/raster.h"

namespace posterink {

// read_bmp24 of a regular file, its pixel block read on up to threads
// threads: the same raster, the same checks before any memory is reserved,
// and the same failure lines (a file cut short is "Error: read pixel data").
BgrRaster read_bmp24_in_bands(std::FILE* file, std::int32_t threads, std::int32_t* width,
                              std::int32_t* height, std::int32_t* stride, const char** failure);

}  // namespace posterink

#endif
