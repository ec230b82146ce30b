// Builds bitmap files and pictures in memory for the tests.
#ifndef POSTERINK_TESTS_BMP_FIXTURE_H
#define POSTERINK_TESTS_BMP_FIXTURE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace posterink::testing {

using Bytes = std::vector<std::uint8_t>;

struct BmpFields {
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint16_t signature = 0x4D42;  // "BM"
    std::uint16_t bit_count = 24;
    std::uint32_t compression = 0;
    std::uint32_t info_size = 40;  // bytes of info header written, 40 or more
    std::int64_t off_bits = -1;    // -1: straight after the headers
};

// Smallest multiple of 4 not below 3 * width.
std::int32_t stride_of(std::int32_t width);

// The headers of a file with these fields (14 + info_size bytes, or up to
// off_bits when that is further), followed by pixels.
Bytes make_bmp(const BmpFields& fields, const Bytes& pixels);

// A whole valid file of width x height with a picture from pattern_pixels.
Bytes make_bmp(std::int32_t width, std::int32_t height, std::uint32_t seed = 1);

// height * stride bytes of pseudo-random pixels, padding bytes zero.
Bytes pattern_pixels(std::int32_t width, std::int32_t height, std::uint32_t seed);

// A raster of one colour, padding bytes zero.
Bytes flat_pixels(std::int32_t width, std::int32_t height, std::uint8_t b, std::uint8_t g,
                  std::uint8_t r);

// The first n bytes of a file.
Bytes prefix(const Bytes& file, std::size_t n);

// The file with the 32-bit field at offset at set to value.
Bytes with_u32(Bytes file, std::size_t at, std::uint32_t value);

// A 3 x 2 file with this signature, bit count and compression.
Bytes with_format(std::uint16_t signature, std::uint16_t bit_count, std::uint32_t compression);

// A file whose header claims these dimensions, followed by 16 pixel bytes.
Bytes with_dimensions(std::int32_t width, std::int32_t height);

void put_u16(Bytes& out, std::size_t at, std::uint16_t value);
void put_u32(Bytes& out, std::size_t at, std::uint32_t value);
std::uint16_t get_u16(const Bytes& in, std::size_t at);
std::uint32_t get_u32(const Bytes& in, std::size_t at);

}  // namespace posterink::testing

#endif
