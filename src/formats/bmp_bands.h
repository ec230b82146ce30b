// 24-bit bitmaps read and written by slices of their pixel block on several
// threads. A bitmap's rows have a fixed place in the file, so each slice is
// read or written at its own offset (pread, pwrite) and no slice waits for
// another; the bytes are those of the library's serial reader and writer.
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

// write_bmp24's bytes into fd, a new regular file open for writing at its
// start with nothing buffered, on up to threads threads. Each slice is handed
// to the disk as soon as it is written (Linux only, advice), so that the sync
// before the file takes its name waits only for what is left. Returns 1 when
// every byte was written, else 0 with *failure set as write_bmp24 would and
// errno saying why.
int write_bmp24_in_bands(int fd, std::int32_t width, std::int32_t height, std::int32_t stride,
                         ConstBgrRaster pixels, std::int32_t threads, const char** failure);

}  // namespace posterink

#endif
