/*
 * Builds 24-bit bitmap files in memory, byte by byte, so that tests can also make headers that
 * contradict their pixels. The pixel helpers return padded rows, and make_bmp puts the headers in
 * front of them without checking that the two agree. The with_ helpers use that to make files with
 * one chosen field or claim.
 */
#include "support/bmp_fixture.h"

#include <algorithm>

namespace posterink::testing {

// Rounds up to a multiple of four: width 5 gives 18 & ~3 = 16. Widths above 715827881 would
// overflow.
std::int32_t stride_of(std::int32_t width) { return (3 * width + 3) & ~3; }

// The buffer must already reach past the bytes written; nothing here grows it.
void put_u16(Bytes& out, std::size_t at, std::uint16_t value) {
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(Bytes& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint16_t get_u16(const Bytes& in, std::size_t at) {
    return static_cast<std::uint16_t>(in[at] | (in[at + 1] << 8));
}

std::uint32_t get_u32(const Bytes& in, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | in[at + i];
    return v;
}

Bytes make_bmp(const BmpFields& f, const Bytes& pixels) {
    // Even a smaller info_size gets room for 40 bytes, since the fields below are written
    // regardless.
    const std::size_t headers = 14 + std::max<std::uint32_t>(f.info_size, 40);
    const std::size_t data_at =
        f.off_bits < 0 ? headers : std::max<std::size_t>(headers, static_cast<std::size_t>(f.off_bits));
    Bytes out(data_at, 0);
    put_u16(out, 0, f.signature);
    put_u32(out, 2, static_cast<std::uint32_t>(data_at + pixels.size()));
    // Stores the requested offset even when it points into the headers: 20 is written as 20, while
    // the pixels still start after the headers.
    put_u32(out, 10, static_cast<std::uint32_t>(f.off_bits < 0 ? headers : f.off_bits));
    put_u32(out, 14, f.info_size);
    put_u32(out, 18, static_cast<std::uint32_t>(f.width));
    put_u32(out, 22, static_cast<std::uint32_t>(f.height));
    put_u16(out, 26, 1);
    put_u16(out, 28, f.bit_count);
    put_u32(out, 30, f.compression);
    // Taken from the bytes given, not from the claimed dimensions.
    put_u32(out, 34, static_cast<std::uint32_t>(pixels.size()));
    put_u32(out, 38, 2835);  // 72 dpi, which the writer must not carry over
    put_u32(out, 42, 2835);
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

Bytes pattern_pixels(std::int32_t width, std::int32_t height, std::uint32_t seed) {
    const std::int32_t stride = stride_of(width);
    Bytes px(static_cast<std::size_t>(height) * stride, 0);
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t i = 0; i < 3 * width; ++i) {
            state = state * 1664525u + 1013904223u;
            // Uses the top byte because the low bits of such a generator repeat after short
            // periods. Padding stays zero.
            px[static_cast<std::size_t>(y) * stride + i] = static_cast<std::uint8_t>(state >> 24);
        }
    }
    return px;
}

Bytes flat_pixels(std::int32_t width, std::int32_t height, std::uint8_t b, std::uint8_t g,
                  std::uint8_t r) {
    const std::int32_t stride = stride_of(width);
    Bytes px(static_cast<std::size_t>(height) * stride, 0);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &px[static_cast<std::size_t>(y) * stride + 3 * x];
            p[0] = b;
            p[1] = g;
            p[2] = r;
        }
    }
    return px;
}

Bytes make_bmp(std::int32_t width, std::int32_t height, std::uint32_t seed) {
    BmpFields f;
    f.width = width;
    f.height = height;
    return make_bmp(f, pattern_pixels(width, height, seed));
}

// n must not exceed the file's size.
Bytes prefix(const Bytes& file, std::size_t n) { return Bytes(file.begin(), file.begin() + n); }

Bytes with_u32(Bytes file, std::size_t at, std::uint32_t value) {
    put_u32(file, at, value);
    return file;
}

Bytes with_format(std::uint16_t signature, std::uint16_t bit_count, std::uint32_t compression) {
    BmpFields f;
    f.width = 3;
    f.height = 2;
    f.signature = signature;
    f.bit_count = bit_count;
    f.compression = compression;
    return make_bmp(f, pattern_pixels(3, 2, 4));
}

// Always 16 pixel bytes, so enormous pictures can be claimed without allocating them.
Bytes with_dimensions(std::int32_t width, std::int32_t height) {
    BmpFields f;
    f.width = width;
    f.height = height;
    return make_bmp(f, Bytes(16, 0x55));
}

}  // namespace posterink::testing
