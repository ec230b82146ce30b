// The mark posterink leaves in the pictures it writes, where the format has
// room for one, so that a poster can be told from a photograph before it is
// replaced. It is metadata only: no pixel changes. A BMP has no room for it
// (its bytes are those of the library's PosterInk).
//
//   PNG   a tEXt chunk "Software" = "PosterInk" after IHDR
//   JPEG  a COM segment "PosterInk" after the JFIF APP0 segment
//   WebP  the extended format (VP8X) with an XMP packet whose CreatorTool is
//         PosterInk, after the image
#ifndef POSTERINK_FORMATS_MARK_H
#define POSTERINK_FORMATS_MARK_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace posterink::formats {

constexpr char kMarkText[] = "PosterInk";

// The encoded JPEG or simple WebP file with the mark put in, written to
// stream; false when a write fails. A file not of the form the encoders give
// is written as it is.
bool write_marked_jpeg(std::FILE* stream, const std::uint8_t* file, std::size_t size);
bool write_marked_webp(std::FILE* stream, const std::uint8_t* file, std::size_t size);

// The PNG mark's tEXt data: keyword, a null, text.
constexpr char kPngMarkKeyword[] = "Software";

// What a file at an output's name holds, for the question of replacing it.
struct ExistingFile {
    std::string kind;     // "PNG", "JPEG", "WebP", "TIFF", "BMP", "HEIC", ...; empty: not a picture
    bool marked = false;  // a picture posterink wrote (PNG, JPEG, WebP only)
};

// Reads the head of the file and, for PNG, JPEG and WebP, its structure up
// to the mark (never the pixel data).
ExistingFile inspect_existing_file(const char* path);

}  // namespace posterink::formats

#endif
