// A PNG file written with its picture data compressed in bands of rows on
// several threads, as pigz does: each band an independent deflate stream
// primed with the 32 KiB of rows before it and ended on a byte boundary, all
// joined into the one zlib stream the file needs.
#ifndef POSTERINK_FORMATS_PNG_BANDS_H
#define POSTERINK_FORMATS_PNG_BANDS_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "image/raster.h"

namespace posterink::formats {

// Writes the raster as an 8-bit RGB PNG, rows unfiltered, on up to threads
// threads (the caller's included): the signature, the header, one IDAT chunk
// for the zlib header, one for each band and one for the checksum, and the
// end chunk. The file decodes to the same pixels whatever the thread count.
// Sets *message to one "Error: ..." line and returns false on failure.
bool write_png_in_bands(std::FILE* stream, std::int32_t width, std::int32_t height,
                        std::int32_t stride, ConstBgrRaster pixels, std::int32_t threads,
                        std::string* message);

}  // namespace posterink::formats

#endif
