// Pictures read by their content and written in the format their name asks
// for: BMP (every common kind), PNG, JPEG and WebP in and out; TIFF, HEIC,
// HEIF and AVIF in. Used by the command-line tool;
// the exported PosterInk keeps to 24-bit BMP.
//
// Every reader gives a BgrRaster with rows bottom-up, stride bgr_stride(width)
// and zero padding, the layout the library's own BMP reader gives. Alpha is
// composited over white for the look, and a PNG's alpha is kept beside the
// raster, so that a PNG output can carry it on. A file's header is read and
// checked first: a picture of more than ReadLimits::max_pixels pixels, or
// whose raster would exceed kMaxPixelBlockBytes, is refused before any pixel
// is decoded, a header's word on the picture's size is checked against what
// the file can hold before any memory is reserved on it, and no more of a
// file is read than a picture of the size its header claims can use.
//
// Nothing here prints: every failure is a false result and one line,
// "Error: ..." without the newline, in the caller's message.
#ifndef POSTERINK_FORMATS_PICTURE_H
#define POSTERINK_FORMATS_PICTURE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "image/heap.h"
#include "image/output_file.h"
#include "image/raster.h"

namespace posterink {

struct Picture {
    HeapPtr<std::uint8_t> pixels;  // height * stride bytes
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t stride = 0;
    // A PNG's alpha, width * height bytes in the raster's row order; null
    // when the picture has no pixel that is not opaque.
    HeapPtr<std::uint8_t> alpha;
};

// Large enough for the largest camera files (150 to 200 megapixels) and
// panoramas of that size; a picture of more pixels is refused unless the
// limit is raised. At 200 million pixels a conversion holds about 1.8 GB
// besides the file's own bytes.
constexpr std::int64_t kDefaultMaxPixels = 200'000'000;

struct ReadLimits {
    std::int64_t max_pixels = kDefaultMaxPixels;
    // The bytes a conversion may hold at once, 0 for no check: a picture
    // whose raster, the conversion's copies of it and the file's bytes
    // would together need more is refused from its header.
    std::uint64_t max_memory = 0;
    // The threads a reader may decode one picture on (a sequential JPEG's
    // strips of rows, a bitmap file's slices); the pixels are the same for
    // any number.
    std::int32_t decode_threads = 1;
};

// The bytes a conversion of a width x height picture holds at once besides
// the file's bytes: the picture, the result and the outline planes.
std::uint64_t conversion_bytes(std::int64_t width, std::int64_t height);

// What this process may hold: the least of its address-space and data
// limits and the machine's memory and swap, 0 when none is known.
std::uint64_t memory_available();

// Reads the file at path. A 24-bit uncompressed bottom-up BMP, and any file
// that is no picture format known here, is read, and refused, in the words
// of the library's BMP reader, as PosterInk would; its pixel block is read on
// up to limits.decode_threads threads. A pipe or a device is read as a stream.
bool read_picture_file(const char* path, const ReadLimits& limits, Picture* picture,
                       std::string* message);

// Reads stream (standard input, say) from where it is and decodes it; label
// names the input in messages. Stops reading where the header's picture can
// use no more, and refuses a stream that goes on past that.
bool read_picture_stream(std::FILE* stream, const char* label, const ReadLimits& limits,
                         Picture* picture, std::string* message);

// Decodes a whole file held in memory. The refusals of the library's BMP
// reader that come before its pixels are read ("Error: read file header",
// "Error: read info header", "Error: not a BMP file") are given in its words.
bool decode_picture(const std::uint8_t* data, std::size_t size, const char* label,
                    const ReadLimits& limits, Picture* picture, std::string* message);

enum class PictureFormat { bmp, png, jpeg, webp };

// The formats of this build (each but BMP only where its library was found),
// for messages: the extensions and -f words written (".bmp, .png, .jpg,
// .jpeg, .webp" and "bmp, png, jpg, jpeg, webp"), the formats read ("BMP,
// PNG, JPEG, WebP, TIFF, HEIC and AVIF") and written ("BMP, PNG, JPEG and
// WebP").
const char* known_extensions();
const char* known_format_words();
const char* formats_read();
const char* formats_written();

// The format a name's extension asks for (case aside): .bmp, .png, .jpg,
// .jpeg, .webp; a name without an extension is a BMP. Returns false for any other
// extension, and for the extension of a format this build lacks.
bool format_from_name(const char* name, PictureFormat* format);

// The format a -f value names: bmp, png, jpg, jpeg or webp, as built.
bool format_from_word(const char* word, PictureFormat* format);

// The extension a format's files get, with its dot.
const char* extension_of(PictureFormat format);

constexpr int kDefaultJpegQuality = 92;

// Writes the raster (as run_pipeline gives it) to path in format, replacing
// what was there whole or not at all (see image/output_file.h); a BMP has
// the bytes and the write messages of the library's own writer. alpha (or
// null: opaque) is written into a PNG only. Returns true when the whole file
// is in place, else sets the message: among others
// "Error: cannot make a new file beside PATH: No space left on device" when
// no new file can be made in the folder of an existing file, which is then
// left as it was. rules.name_only refuses anything but a file at path
// ("Error: PATH is not a regular file, ...") and replaces a link itself. A
// PNG is compressed on up to threads threads, to the same pixels whatever
// their count.
bool write_picture_file(const char* path, PictureFormat format, int quality,
                        std::int32_t width, std::int32_t height, std::int32_t stride,
                        ConstBgrRaster pixels, ConstBytePlane alpha, const OutputRules& rules,
                        std::string* message, std::int32_t threads = 1);

// write_picture_file in its steps, for a caller that opens the output before
// the picture is ready. open_picture_output opens path as write_picture_file
// does, with its refusals in its words. write_picture_output writes the
// picture into it and puts it in place. finish_picture_output puts an
// output written otherwise in place, or, when written is false, removes it
// with a message for error (an errno value; 0 keeps *message as it is).
// Each returns true when it succeeded, else sets *message.
bool open_picture_output(const char* path, const OutputRules& rules, OutputFile* output,
                         std::string* message);
bool write_picture_output(OutputFile* output, const char* path, PictureFormat format, int quality,
                          std::int32_t width, std::int32_t height, std::int32_t stride,
                          ConstBgrRaster pixels, ConstBytePlane alpha, std::string* message,
                          std::int32_t threads = 1);
bool finish_picture_output(OutputFile* output, const char* path, bool written, int error,
                           std::string* message);

// Writes the same bytes to an open stream (standard output, say) and flushes it.
bool write_picture_stream(std::FILE* stream, PictureFormat format, int quality,
                          std::int32_t width, std::int32_t height, std::int32_t stride,
                          ConstBgrRaster pixels, ConstBytePlane alpha, std::string* message,
                          std::int32_t threads = 1);

}  // namespace posterink

#endif
