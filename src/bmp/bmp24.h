// Reading and writing of 24-bit uncompressed Windows bitmap files.
#ifndef POSTERINK_BMP_BMP24_H
#define POSTERINK_BMP_BMP24_H

#include <cstdint>

#include "image/raster.h"

namespace posterink {

// Reads the file at path (a UTF-8 name; null fails to open) into a new heap
// block of height * stride bytes holding the file's pixel block as stored,
// read from the header's pixel offset. Only 24-bit uncompressed files with a
// positive width and height (rows bottom-up) and a pixel block of at most
// kMaxPixelBlockBytes are accepted. width, height and stride are set once the
// headers pass validation, so they may hold values even when null is returned.
// On failure prints one "Error: ..." line to stderr and returns null. Release
// with heap_free.
BgrRaster load_bmp24(const char* path, std::int32_t* width, std::int32_t* height,
                     std::int32_t* stride);

// Writes a 54-byte header and then height * stride bytes of pixels; stride is
// used as given. Returns 1 when the whole file was written, flushed and closed,
// else prints one "Error: ..." line to stderr and returns 0, leaving whatever
// was already written.
int save_bmp24(const char* path, std::int32_t width, std::int32_t height,
               std::int32_t stride, ConstBgrRaster pixels);

}  // namespace posterink

#endif
