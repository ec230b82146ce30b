// 24-bit bitmaps read and written in parts on several threads. A bitmap's
// rows have a fixed place in the file, so each part is read (pread) or
// written (pwrite) at its own offset and none waits for another; the bytes
// are those of the library's serial reader and writer.
#ifndef POSTERINK_FORMATS_BMP_BANDS_H
#define POSTERINK_FORMATS_BMP_BANDS_H

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "image/raster.h"

namespace posterink {

// read_bmp24 of a regular file, its pixel block read on up to threads
// threads: the same raster, the same checks before any memory is reserved,
// and the same failure lines (a file cut short is "Error: read pixel data").
BgrRaster read_bmp24_in_bands(std::FILE* file, std::int32_t threads, std::int32_t* width,
                              std::int32_t* height, std::int32_t* stride, const char** failure);

// A 24-bit bitmap written into a new regular file band by band, each band
// of rows at its own offset as soon as it is final, on whichever thread has
// it, and handed to the disk at once (Linux only, advice), so that the sync
// before the file takes its name waits only for the last rows. The bytes are
// write_bmp24's.
class BitmapRowsWriter {
public:
    // fd: a new file at its start with nothing written (see
    // new_file_descriptor), which stays open. Writes the headers.
    BitmapRowsWriter(int fd, std::int32_t width, std::int32_t height, std::int32_t stride);

    // Writes rows [y0, y1) of raster (bottom-up, the bitmap's stride). Any
    // thread, any order, each row once; nothing more is written after a
    // failure.
    void write_rows(ConstBgrRaster raster, std::int32_t y0, std::int32_t y1);

    // 0 once the headers and every row are written, else the errno value of
    // the first write that failed (EIO for rows never given).
    int outcome() const;

private:
    void put(const std::uint8_t* bytes, std::size_t size, off_t at);

    int fd_;
    std::int32_t height_;
    std::int32_t stride_;
    std::atomic<int> error_{0};
    std::atomic<std::int64_t> rows_written_{0};
};

}  // namespace posterink

#endif
