// A sequential JPEG decoded on several threads, to the pixels TurboJPEG's
// tjDecompress2 gives on one (BGR, accurate integer IDCT, smooth chroma
// upsampling).
//
// Each thread runs a libjpeg decompressor of its own over the same bytes,
// skips to a strip of rows with jpeg_skip_scanlines and decodes through it,
// then goes on to the next strip below that no other thread has taken. The
// skipped rows are still entropy-decoded, since a scan without restart
// markers cannot be entered elsewhere, but their IDCT, upsampling and colour
// conversion, most of the work, are not; so the threads begin further apart
// near the top of the picture than near its bottom, each thread's skipping
// and first strip taking about as long as the others'.
//
// Only a file whose one scan holds every component, Huffman coded, in grey,
// YCbCr or RGB is split: a progressive or multi-scan file decodes all of its
// data before its first row and gains nothing, and CMYK and YCCK go through
// the reader's own conversion. A strip that meets any error or warning fails
// the whole decode, and the caller then decodes on one thread, so a damaged
// file is refused in the same words with any thread count.
#ifndef POSTERINK_FORMATS_JPEG_STRIPS_H
#define POSTERINK_FORMATS_JPEG_STRIPS_H

#include <cstddef>
#include <cstdint>

namespace posterink::formats {

constexpr std::size_t kMostJpegStrips = 64;

// Where the strips of a width x height picture decoded on up to threads
// threads start: writes starts[0..n) and returns n, 0 first, ascending, on
// 16-row boundaries, about four strips a thread; 1 when the picture is too
// small to gain from more threads (under about a megapixel a thread).
std::size_t jpeg_strip_starts(std::int32_t width, std::int32_t height, std::int32_t threads,
                              std::int32_t starts[kMostJpegStrips]);

// Decodes the JPEG data into width x height BGR rows, row y at
// top + y * row_step, strip k from starts[k] to starts[k + 1] (the last to
// the bottom), on up to threads threads. starts: count ascending rows from 0,
// count at most kMostJpegStrips. Returns false, having written any rows,
// when the file is not one this splits, its size is not width x height, or a
// strip met an error or a warning. Prints nothing.
bool decode_jpeg_strips(const std::uint8_t* data, std::size_t size, std::int32_t width,
                        std::int32_t height, std::uint8_t* top, std::ptrdiff_t row_step,
                        const std::int32_t* starts, std::size_t count, std::int32_t threads);

}  // namespace posterink::formats

#endif
