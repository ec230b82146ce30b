// What the readers and writers of src/formats share.
//
// Every reader works in two steps. Its inspect function reads the header
// alone, from the first bytes of the file, and says what it claims: the
// picture's width and height and how many bytes of the file a picture of that
// size can use at most. The caller holds the claim to the pixel limit with
// check_picture_size before any pixel is decoded and before the rest of the
// file is read, so a file far larger than its picture is never read whole and
// a small file claiming a giant picture reserves nothing. The decode function
// then takes the bytes and gives the raster; it inspects the header again
// itself, so it is safe on any bytes.
//
// The room, in the order a picture meets it: sniff.* tells the formats
// apart by their first bytes and lists each format's reader; read_picture.cpp
// reads an input header first and then no more than its claim can use;
// limits.* holds a claim to the pixel and memory limits; messages.* words
// every refusal; one file a format (bmp_kinds, png, jpeg, webp, tiff, heif)
// inspects and decodes; colour_profile.* converts embedded profiles to sRGB;
// writers.cpp chooses and runs the writer an output's name asks for.
#ifndef POSTERINK_FORMATS_CODECS_H
#define POSTERINK_FORMATS_CODECS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "formats/limits.h"
#include "formats/messages.h"
#include "formats/picture.h"
#include "image/over_white.h"

namespace posterink::formats {

// Bytes of metadata (colour profiles, EXIF, comments) a picture file may hold
// beside its picture data before it is taken for something else.
constexpr std::uint64_t kMetadataAllowance = std::uint64_t{16} << 20;

// The size of a stream whose length is not known yet.
constexpr std::uint64_t kUnknownSize = UINT64_MAX;

// What a header claims.
struct Claim {
    std::int64_t width = 0;
    std::int64_t height = 0;
    // The most bytes of the file, from its start, that the reader can use for
    // a picture of that size.
    std::uint64_t most_bytes = 0;
    // Whether bytes beyond most_bytes make the file unreadable (PNG, JPEG) or
    // are merely left unread (BMP, whose trailing bytes mean nothing).
    bool larger_refused = true;
};

// What inspect found in the first bytes.
enum class Inspection {
    claimed,     // *claim is set
    need_more,   // the header goes on past the bytes given: try again with more
    refused,     // *reader.message says why
};

// The readers flatten transparent pixels with it.
using posterink::over_white;

// 16-bit sample to 8 bits, rounded to the nearest.
inline std::uint32_t to_8_bits(std::uint32_t v) { return (v * 255u + 32767u) / 65535u; }

// What a reader that needs the whole file may read of it: all of a file,
// and of a stream as much as the largest uncompressed picture within the
// limit can fill (16-bit RGBA, 8 bytes a pixel) with its metadata.
inline std::uint64_t whole_file_bytes(std::uint64_t file_size, const Reader& reader) {
    if (file_size != kUnknownSize) return file_size;
    return 8 * static_cast<std::uint64_t>(reader.limits.max_pixels) + kMetadataAllowance;
}

// head holds the first head_size bytes of a file of file_size bytes
// (kUnknownSize for a stream whose length is not known yet). A claim passes
// check_picture_size, and a file that cannot hold what its header claims is
// refused.
Inspection inspect_bmp(const std::uint8_t* head, std::size_t head_size, std::uint64_t file_size,
                       const Reader& reader, Claim* claim);
Inspection inspect_png(const std::uint8_t* head, std::size_t head_size, std::uint64_t file_size,
                       const Reader& reader, Claim* claim);
Inspection inspect_jpeg(const std::uint8_t* head, std::size_t head_size, std::uint64_t file_size,
                        const Reader& reader, Claim* claim);
Inspection inspect_webp(const std::uint8_t* head, std::size_t head_size, std::uint64_t file_size,
                        const Reader& reader, Claim* claim);
Inspection inspect_tiff(const std::uint8_t* head, std::size_t head_size, std::uint64_t file_size,
                        const Reader& reader, Claim* claim);
Inspection inspect_heif(const std::uint8_t* head, std::size_t head_size, std::uint64_t file_size,
                        const Reader& reader, Claim* claim);

bool decode_bmp(const std::uint8_t* data, std::size_t size, const Reader& reader,
                Picture* picture);
bool decode_png(const std::uint8_t* data, std::size_t size, const Reader& reader,
                Picture* picture);
bool decode_jpeg(const std::uint8_t* data, std::size_t size, const Reader& reader,
                 Picture* picture);
bool decode_webp(const std::uint8_t* data, std::size_t size, const Reader& reader,
                 Picture* picture);
bool decode_tiff(const std::uint8_t* data, std::size_t size, const Reader& reader,
                 Picture* picture);
bool decode_heif(const std::uint8_t* data, std::size_t size, const Reader& reader,
                 Picture* picture);

// Encode the raster and write the encoded bytes to stream; on failure set
// *message to one "Error: ..." line. A PNG with alpha (not null) is RGBA.
bool encode_png(std::FILE* stream, std::int32_t width, std::int32_t height, std::int32_t stride,
                ConstBgrRaster pixels, ConstBytePlane alpha, std::int32_t threads,
                std::string* message);
bool encode_jpeg(std::FILE* stream, int quality, std::int32_t width, std::int32_t height,
                 std::int32_t stride, ConstBgrRaster pixels, std::string* message);
bool encode_webp(std::FILE* stream, int quality, std::int32_t width, std::int32_t height,
                 std::int32_t stride, ConstBgrRaster pixels, std::string* message);

}  // namespace posterink::formats

#endif
