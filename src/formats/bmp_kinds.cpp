// Every common kind of Windows bitmap, from memory: 1-, 4- and 8-bit colour
// tables (RLE8 and RLE4 included), 16- and 32-bit pixels with default or
// declared bit-field masks, 24-bit pixels, rows bottom-up or top-down.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "formats/codecs.h"

namespace posterink::formats {
namespace {

constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::uint32_t kCoreHeaderBytes = 12;  // OS/2 1.x: 16-bit dimensions, 3-byte colours
constexpr std::uint32_t kInfoHeaderBytes = 40;

enum Compression : std::uint32_t {
    kRgb = 0,
    kRle8 = 1,
    kRle4 = 2,
    kBitFields = 3,
    kJpeg = 4,
    kPng = 5,
    kAlphaBitFields = 6,
};

std::uint32_t get_u16(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0] | (at[1] << 8));
}

std::uint32_t get_u32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
           (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

// One channel of a bit-field pixel: the bits under the mask, scaled so that
// all ones is 255, rounded. An empty mask reads as zero.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint64_t top = 0;  // the largest value under the mask

    explicit Channel(std::uint32_t m) : mask(m) {
        if (mask == 0) return;
        while (((mask >> shift) & 1u) == 0) ++shift;
        top = mask >> shift;
    }
    std::uint32_t operator()(std::uint32_t pixel) const {
        if (top == 0) return 0;
        const std::uint64_t v = (pixel & mask) >> shift;
        return static_cast<std::uint32_t>((v * 255 + top / 2) / top);
    }
};

struct Layout {
    std::int32_t width = 0;
    std::int64_t height = 0;  // rows, whatever their order
    bool top_down = false;
    std::uint32_t bits = 0;
    std::uint32_t compression = kRgb;
    std::uint32_t masks[4] = {};  // red, green, blue, alpha
    std::uint8_t palette[256][3] = {};  // blue, green, red; unused entries black
};

// The table lies between the headers and the pixels; a table shorter than
// the header says is taken as far as it goes there.
bool read_palette(const std::uint8_t* data, std::size_t size, std::size_t start,
                  std::uint32_t info_size, std::uint32_t used, const Reader& reader, Layout* l) {
    const std::uint32_t most = 1u << l->bits;
    const std::size_t entry = info_size == kCoreHeaderBytes ? 3 : 4;
    const std::size_t end = std::min<std::size_t>(get_u32(data + 10), size);
    const std::size_t room = end > start ? (end - start) / entry : 0;
    const std::size_t count = std::min<std::size_t>(used == 0 || used > most ? most : used, room);
    if (count == 0) return refuse(reader, "BMP has no colour table for its %u-bit pixels", l->bits);
    for (std::size_t i = 0; i < count; ++i) std::memcpy(l->palette[i], data + start + i * entry, 3);
    return true;
}

void put_pixel(const Layout& l, Picture* p, std::int64_t x, std::int64_t row, std::uint32_t index) {
    if (x >= l.width || row >= l.height) return;
    std::uint8_t* at = p->pixels.get() + row * p->stride + 3 * x;
    std::memcpy(at, l.palette[index], 3);
}

// Runs give at most 255 pixels for two bytes, but an end of line or a delta
// skips any number of pixels, so that a file of a few bytes may claim a giant
// picture. Beyond a small picture's worth, the claim must stay within this
// many pixels for each byte of run-length data.
constexpr std::int64_t kRlePixelsPerByte = 1024;
constexpr std::int64_t kRleAnyPicture = 1 << 16;

// Run-length data: pixels that the runs skip (by delta or end of line) stay
// white, as transparent pixels do over white.
bool decode_rle(const std::uint8_t* data, std::size_t size, const Layout& l, const Reader& reader,
                Picture* p) {
    for (std::int64_t row = 0; row < l.height; ++row) {
        std::memset(p->pixels.get() + row * p->stride, 0xFF, 3 * static_cast<std::size_t>(l.width));
    }
    const bool four = l.compression == kRle4;
    std::size_t i = 0;
    std::int64_t x = 0;
    std::int64_t row = 0;
    while (row < l.height) {
        if (size - i < 2) return refuse(reader, "BMP run-length data ends early");
        const std::uint32_t count = data[i];
        const std::uint32_t value = data[i + 1];
        i += 2;
        if (count > 0) {
            for (std::uint32_t k = 0; k < count; ++k, ++x) {
                const std::uint32_t index = !four ? value : (k % 2 == 0 ? value >> 4 : value & 15);
                put_pixel(l, p, x, row, index);
            }
        } else if (value == 0) {
            x = 0;
            ++row;
        } else if (value == 1) {
            return true;
        } else if (value == 2) {
            if (size - i < 2) return refuse(reader, "BMP run-length data ends early");
            x += data[i];
            row += data[i + 1];
            i += 2;
        } else {
            const std::size_t bytes = four ? (value + 1) / 2 : value;
            const std::size_t padded = (bytes + 1) & ~std::size_t{1};
            if (size - i < padded) return refuse(reader, "BMP run-length data ends early");
            for (std::uint32_t k = 0; k < value; ++k, ++x) {
                const std::uint32_t byte = data[i + (four ? k / 2 : k)];
                const std::uint32_t index = !four ? byte : (k % 2 == 0 ? byte >> 4 : byte & 15);
                put_pixel(l, p, x, row, index);
            }
            i += padded;
        }
    }
    return true;
}

void decode_rows(const std::uint8_t* data, std::int64_t source_stride, const Layout& l,
                 Picture* p) {
    const Channel red(l.masks[0]);
    const Channel green(l.masks[1]);
    const Channel blue(l.masks[2]);
    const Channel alpha(l.masks[3]);
    for (std::int64_t r = 0; r < l.height; ++r) {
        const std::uint8_t* in = data + r * source_stride;
        const std::int64_t row = l.top_down ? l.height - 1 - r : r;
        std::uint8_t* out = p->pixels.get() + row * p->stride;
        for (std::int32_t x = 0; x < l.width; ++x, out += 3) {
            // Positions in the row as size_t: a row wider than 2^29 pixels
            // has more bits than 32 can count.
            const auto column = static_cast<std::size_t>(x);
            if (l.bits <= 8) {
                const std::size_t bit = column * l.bits;
                const std::uint32_t byte = in[bit / 8];
                const std::uint32_t index = (byte >> (8 - l.bits - bit % 8)) & ((1u << l.bits) - 1);
                std::memcpy(out, l.palette[index], 3);
            } else if (l.bits == 24) {
                std::memcpy(out, in + 3 * column, 3);
            } else {
                const std::uint32_t v =
                    l.bits == 16 ? get_u16(in + 2 * column) : get_u32(in + 4 * column);
                std::uint32_t b = blue(v);
                std::uint32_t g = green(v);
                std::uint32_t rr = red(v);
                if (l.masks[3] != 0) {
                    const std::uint32_t a = alpha(v);
                    b = over_white(b, a);
                    g = over_white(g, a);
                    rr = over_white(rr, a);
                }
                out[0] = static_cast<std::uint8_t>(b);
                out[1] = static_cast<std::uint8_t>(g);
                out[2] = static_cast<std::uint8_t>(rr);
            }
        }
    }
}

bool kind_supported(std::uint32_t bits, std::uint32_t compression) {
    switch (compression) {
        case kRgb: return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
        case kRle8: return bits == 8;
        case kRle4: return bits == 4;
        case kBitFields:
        case kAlphaBitFields: return bits == 16 || bits == 32;
        default: return false;
    }
}

// What the headers say, read from the first size bytes of a file.
struct BmpHeader {
    Layout layout;
    std::uint32_t info_size = 0;
    std::uint32_t colours_used = 0;
    std::uint32_t offset = 0;  // of the pixel data from the file's start
    bool rle = false;
    std::int64_t source_stride = 0;  // bytes a stored row takes, uncompressed
};

// Reads the two headers and refuses what is no kind read here, or a picture
// over the limits; need_more when size ends inside them.
Inspection read_header(const std::uint8_t* data, std::size_t size, const Reader& reader,
                       BmpHeader* h) {
    if (size < kFileHeaderBytes + 4) return Inspection::need_more;
    h->info_size = get_u32(data + kFileHeaderBytes);
    const std::uint8_t* info = data + kFileHeaderBytes;
    if (h->info_size != kCoreHeaderBytes && h->info_size < kInfoHeaderBytes) {
        refuse(reader, "BMP header of %u bytes is not a kind this tool reads", h->info_size);
        return Inspection::refused;
    }
    const std::size_t fields = h->info_size == kCoreHeaderBytes ? kCoreHeaderBytes : kInfoHeaderBytes;
    if (size - kFileHeaderBytes < fields) return Inspection::need_more;

    Layout& l = h->layout;
    std::int64_t height = 0;
    if (h->info_size == kCoreHeaderBytes) {
        l.width = static_cast<std::int32_t>(get_u16(info + 4));
        height = get_u16(info + 6);
        l.bits = get_u16(info + 10);
    } else {
        l.width = static_cast<std::int32_t>(get_u32(info + 4));
        height = static_cast<std::int32_t>(get_u32(info + 8));
        l.bits = get_u16(info + 14);
        l.compression = get_u32(info + 16);
        h->colours_used = get_u32(info + 32);
    }
    if (h->info_size == 64 && (l.compression == 3 || l.compression == 4)) {
        refuse(reader, "OS/2 BMP compression %u is not supported", l.compression);
        return Inspection::refused;
    }
    if (l.compression == kJpeg || l.compression == kPng) {
        refuse(reader, "BMP files holding %s data are not supported",
               l.compression == kJpeg ? "JPEG" : "PNG");
        return Inspection::refused;
    }
    if (!kind_supported(l.bits, l.compression)) {
        refuse(reader, "BMP with %u bits per pixel and compression %u is not supported", l.bits,
               l.compression);
        return Inspection::refused;
    }
    l.top_down = height < 0;
    l.height = height < 0 ? -height : height;
    h->rle = l.compression == kRle8 || l.compression == kRle4;
    if (l.width <= 0 || l.height == 0 || (h->rle && l.top_down)) {
        refuse(reader, "BMP dimensions %d x %lld are not valid", l.width,
               static_cast<long long>(height));
        return Inspection::refused;
    }
    if (!check_picture_size(l.width, l.height, "BMP", reader)) return Inspection::refused;
    h->offset = get_u32(data + 10);
    h->source_stride = (std::int64_t{l.bits} * l.width + 31) / 32 * 4;
    return Inspection::claimed;
}

}  // namespace

Inspection inspect_bmp(const std::uint8_t* head, std::size_t head_size, std::uint64_t,
                       const Reader& reader, Claim* claim) {
    BmpHeader h;
    const Inspection found = read_header(head, head_size, reader, &h);
    if (found != Inspection::claimed) return found;
    // The colour table and any gap lie between the headers and the pixels.
    if (h.offset > kMetadataAllowance) {
        refuse(reader, "BMP pixel data offset %u lies far beyond its headers", h.offset);
        return Inspection::refused;
    }
    const auto pixels = static_cast<std::uint64_t>(h.layout.width) *
                        static_cast<std::uint64_t>(h.layout.height);
    // Run-length data spends at least two bytes on a run of one pixel and two
    // on each end of line; more than that is never needed.
    const std::uint64_t data_bytes =
        h.rle ? 2 * pixels + 2 * static_cast<std::uint64_t>(h.layout.height) + 2
              : static_cast<std::uint64_t>(h.source_stride) *
                    static_cast<std::uint64_t>(h.layout.height);
    claim->width = h.layout.width;
    claim->height = h.layout.height;
    // An offset inside the headers (which the bitmap reader takes as given)
    // still needs the headers whole.
    claim->most_bytes = std::max<std::uint64_t>(kFileHeaderBytes + h.info_size, h.offset + data_bytes);
    claim->larger_refused = false;
    return Inspection::claimed;
}

bool decode_bmp(const std::uint8_t* data, std::size_t size, const Reader& reader,
                Picture* picture) {
    BmpHeader h;
    const Inspection found = read_header(data, size, reader, &h);
    if (found == Inspection::need_more) return refuse(reader, "BMP file ends inside its header");
    if (found == Inspection::refused) return false;
    Layout& l = h.layout;
    const std::size_t header_end = kFileHeaderBytes + h.info_size;

    if (l.compression == kBitFields || l.compression == kAlphaBitFields) {
        // Masks in the header from 52-byte headers on, else straight after it.
        const std::size_t count = l.compression == kAlphaBitFields || h.info_size >= 56 ? 4 : 3;
        const std::size_t at = h.info_size >= 52 ? kFileHeaderBytes + kInfoHeaderBytes : header_end;
        if (at > size || (size - at) / 4 < count) return refuse(reader, "BMP file ends inside its header");
        for (std::size_t c = 0; c < count; ++c) l.masks[c] = get_u32(data + at + 4 * c);
    } else if (l.bits == 16) {
        l.masks[0] = 0x7C00;
        l.masks[1] = 0x03E0;
        l.masks[2] = 0x001F;
    } else if (l.bits == 32) {
        l.masks[0] = 0xFF0000;
        l.masks[1] = 0xFF00;
        l.masks[2] = 0xFF;
    }
    if (l.bits <= 8 &&
        !read_palette(data, size, header_end, h.info_size, h.colours_used, reader, &l)) {
        return false;
    }

    if (h.offset > size) return refuse(reader, "BMP pixel data lies beyond the end of the file");
    const std::size_t available = size - h.offset;
    if (!h.rle && static_cast<std::uint64_t>(h.source_stride) * static_cast<std::uint64_t>(l.height) >
                      available) {
        return refuse(reader, "BMP pixel data ends early (the file is cut short)");
    }

    if (h.rle && std::int64_t{l.width} * l.height >
                     kRleAnyPicture + kRlePixelsPerByte * static_cast<std::int64_t>(available)) {
        return refuse(reader, "BMP run-length data of %zu bytes cannot hold %d x %lld pixels",
                      available, l.width, static_cast<long long>(l.height));
    }
    if (!allocate_picture(l.width, static_cast<std::int32_t>(l.height), reader, picture)) {
        return false;
    }
    if (h.rle) return decode_rle(data + h.offset, available, l, reader, picture);
    decode_rows(data + h.offset, h.source_stride, l, picture);
    return true;
}

}  // namespace posterink::formats
