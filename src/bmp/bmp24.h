// Reading and writing of 24-bit uncompressed Windows bitmap files.
#ifndef POSTERINK_BMP_BMP24_H
#define POSTERINK_BMP_BMP24_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "image/raster.h"

namespace posterink {

// The file routines below name their file in the open failure's message as
// messages show names (image/shown_name.h), or by shown_as where that is not
// null: a path that could not be made a name, passed as a null path, which
// fails to open. A null path is otherwise "(null)".

// Reads the file at path (a UTF-8 name; null fails to open) into a new heap
// block of height * stride bytes holding the file's pixel block as stored,
// read from the header's pixel offset. Only 24-bit uncompressed files with a
// positive width and height (rows bottom-up) and a pixel block of at most
// kMaxPixelBlockBytes are accepted. width, height and stride are set once the
// headers pass validation, so they may hold values even when null is returned.
// On failure prints one "Error: ..." line to stderr and returns null. Release
// with heap_free.
BgrRaster load_bmp24(const char* path, std::int32_t* width, std::int32_t* height,
                     std::int32_t* stride, const char* shown_as = nullptr);

// The same from a stream open at the file's start, which stays open; prints
// nothing. On failure returns null and sets *failure to the line load_bmp24
// would print, without its newline ("Error: read pixel data").
BgrRaster read_bmp24(std::FILE* file, std::int32_t* width, std::int32_t* height,
                     std::int32_t* stride, const char** failure);

// Where a 24-bit bitmap's pixel block lies in its file.
struct Bmp24Block {
    off_t offset = 0;       // from the file's start
    std::size_t bytes = 0;  // height * stride, rows bottom-up
};

// The part of read_bmp24 before any memory is reserved: the headers read and
// checked, and the file found to hold the whole block. False with *failure
// set as read_bmp24 would; the dimensions are set as read_bmp24 sets them.
bool read_bmp24_headers(std::FILE* file, std::int32_t* width, std::int32_t* height,
                        std::int32_t* stride, Bmp24Block* block, const char** failure);

constexpr std::size_t kBmp24HeadersBytes = 54;

// The file and info headers write_bmp24 writes before the pixels.
void bmp24_headers(std::int32_t width, std::int32_t height, std::int32_t stride,
                   unsigned char headers[kBmp24HeadersBytes]);

// Writes a 54-byte header and then height * stride bytes of pixels; stride is
// used as given. The file at path is replaced whole or not at all (see
// image/output_file.h). Returns 1 when the whole file was written, synced and
// in place, else prints one "Error: ..." line to stderr and returns 0, leaving
// what was at path before as it was.
int save_bmp24(const char* path, std::int32_t width, std::int32_t height,
               std::int32_t stride, ConstBgrRaster pixels, const char* shown_as = nullptr);

// The same file's bytes written to an open stream, which stays open; prints
// nothing. Returns 1 when every byte was handed to the stream, else 0 with
// *failure set to the line save_bmp24 would print, without its newline.
int write_bmp24(std::FILE* file, std::int32_t width, std::int32_t height, std::int32_t stride,
                ConstBgrRaster pixels, const char** failure);

}  // namespace posterink

#endif
