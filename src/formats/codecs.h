// What the readers and writers of src/formats share.
#ifndef POSTERINK_FORMATS_CODECS_H
#define POSTERINK_FORMATS_CODECS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "formats/picture.h"

namespace posterink::formats {

// Prints "Error: LABEL: " and the formatted rest as one line; returns false.
bool refuse(const char* label, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// True when a width x height picture's raster fits kMaxPixelBlockBytes; else
// says so (kind names the format in the message) and returns false.
bool within_pixel_limit(std::int64_t width, std::int64_t height, const char* kind,
                        const char* label);

// Reserves the raster of a picture already checked with within_pixel_limit,
// all bytes zero, and sets the dimensions.
bool allocate_picture(std::int32_t width, std::int32_t height, const char* label,
                      Picture* picture);

// A colour channel c under alpha a over white, both 0..255, rounded.
inline std::uint8_t over_white(std::uint32_t c, std::uint32_t a) {
    return static_cast<std::uint8_t>((c * a + 255u * (255u - a) + 127u) / 255u);
}

// 16-bit sample to 8 bits, rounded to the nearest.
inline std::uint32_t to_8_bits(std::uint32_t v) { return (v * 255u + 32767u) / 65535u; }

bool decode_bmp(const std::uint8_t* data, std::size_t size, const char* label, Picture* picture);
bool decode_png(const std::uint8_t* data, std::size_t size, const char* label, Picture* picture);
bool decode_jpeg(const std::uint8_t* data, std::size_t size, const char* label,
                 Picture* picture);

// Encode the raster and write the encoded bytes to stream; print one
// "Error: ..." line on failure.
bool encode_png(std::FILE* stream, std::int32_t width, std::int32_t height, std::int32_t stride,
                ConstBgrRaster pixels, std::int32_t threads);
bool encode_jpeg(std::FILE* stream, int quality, std::int32_t width, std::int32_t height,
                 std::int32_t stride, ConstBgrRaster pixels);

}  // namespace posterink::formats

#endif
