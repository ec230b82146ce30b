// Pictures read by their content and written in the format their name asks
// for: BMP (every common kind), PNG and JPEG. Used by the command-line tool;
// the exported PosterInk keeps to 24-bit BMP.
//
// Every reader gives a BgrRaster with rows bottom-up, stride bgr_stride(width)
// and zero padding, the layout the library's own BMP reader gives. Alpha is
// composited over white. A picture whose raster would exceed
// kMaxPixelBlockBytes is refused, whatever its format, and a header's word on
// the picture's size is checked against what the file can hold before any
// memory is reserved on it.
#ifndef POSTERINK_FORMATS_PICTURE_H
#define POSTERINK_FORMATS_PICTURE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "image/heap.h"
#include "image/raster.h"

namespace posterink {

struct Picture {
    HeapPtr<std::uint8_t> pixels;  // height * stride bytes
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t stride = 0;
};

// Reads the file at path. A 24-bit uncompressed bottom-up BMP, and any file
// that is no picture format known here, goes to the library's BMP reader, so
// that it is read, and refused, exactly as PosterInk would. On failure prints
// one "Error: ..." line to stderr and returns false.
bool read_picture_file(const char* path, Picture* picture);

// Reads everything from stream (standard input, say) and decodes it; label
// names the input in messages.
bool read_picture_stream(std::FILE* stream, const char* label, Picture* picture);

// Decodes a whole file held in memory. The refusals of the library's BMP
// reader that come before its pixels are read ("Error: read file header",
// "Error: read info header", "Error: not a BMP file") are given in its words.
bool decode_picture(const std::uint8_t* data, std::size_t size, const char* label,
                    Picture* picture);

enum class PictureFormat { bmp, png, jpeg };

// The formats of this build (PNG and JPEG only where their libraries were
// found), for messages: ".bmp, .png, .jpg, .jpeg", "bmp, png, jpg, jpeg" and
// "BMP, PNG and JPEG".
const char* known_extensions();
const char* known_format_words();
const char* formats_built();

// The format a name's extension asks for (case aside): .bmp, .png, .jpg,
// .jpeg; a name without an extension is a BMP. Returns false for any other
// extension, and for the extension of a format this build lacks.
bool format_from_name(const char* name, PictureFormat* format);

// The format a -f value names: bmp, png, jpg or jpeg, as built.
bool format_from_word(const char* word, PictureFormat* format);

// The extension a format's files get, with its dot.
const char* extension_of(PictureFormat format);

constexpr int kDefaultJpegQuality = 92;

// Writes the raster (as run_pipeline gives it) to path in format, replacing
// what was there whole or not at all; a BMP goes through the library's own
// writer. Returns true when the whole file is in place, else prints one
// "Error: ..." line. A PNG is compressed on up to threads threads, to the
// same pixels whatever their count.
bool write_picture_file(const char* path, PictureFormat format, int jpeg_quality,
                        std::int32_t width, std::int32_t height, std::int32_t stride,
                        ConstBgrRaster pixels, std::int32_t threads = 1);

// Writes the same bytes to an open stream (standard output, say) and flushes it.
bool write_picture_stream(std::FILE* stream, PictureFormat format, int jpeg_quality,
                          std::int32_t width, std::int32_t height, std::int32_t stride,
                          ConstBgrRaster pixels, std::int32_t threads = 1);

}  // namespace posterink

#endif
