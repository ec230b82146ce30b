#include "support/picture_fixture.h"

#include <spng.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <cstring>

namespace posterink::testing {

int png_channels(int color_type) {
    switch (color_type) {
        case 2: return 3;
        case 4: return 2;
        case 6: return 4;
        default: return 1;
    }
}

Bytes make_png(const PngPicture& png) {
    const int channels = png_channels(png.color_type);
    const std::size_t row_bits = std::size_t{png.width} * channels * png.bit_depth;
    const std::size_t row_bytes = (row_bits + 7) / 8;
    Bytes image(row_bytes * png.height, 0);
    for (std::uint32_t y = 0; y < png.height; ++y) {
        std::uint8_t* row = image.data() + y * row_bytes;
        for (std::size_t s = 0; s < std::size_t{png.width} * channels; ++s) {
            const std::uint32_t v = png.samples[y * png.width * channels + s];
            if (png.bit_depth == 16) {
                const auto wide = static_cast<std::uint16_t>(v);
                std::memcpy(row + 2 * s, &wide, 2);  // host order, as libspng takes it
            } else if (png.bit_depth == 8) {
                row[s] = static_cast<std::uint8_t>(v);
            } else {
                const std::size_t bit = s * png.bit_depth;
                row[bit / 8] |= static_cast<std::uint8_t>(v << (8 - png.bit_depth - bit % 8));
            }
        }
    }

    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = png.width;
    ihdr.height = png.height;
    ihdr.bit_depth = static_cast<std::uint8_t>(png.bit_depth);
    ihdr.color_type = static_cast<std::uint8_t>(png.color_type);
    ihdr.interlace_method = png.interlaced ? 1 : 0;
    spng_set_ihdr(ctx, &ihdr);
    if (!png.palette.empty()) {
        spng_plte plte{};
        plte.n_entries = static_cast<std::uint32_t>(png.palette.size() / 3);
        for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
            plte.entries[i].red = png.palette[3 * i];
            plte.entries[i].green = png.palette[3 * i + 1];
            plte.entries[i].blue = png.palette[3 * i + 2];
        }
        spng_set_plte(ctx, &plte);
    }
    if (!png.alphas.empty()) {
        spng_trns trns{};
        trns.n_type3_entries = static_cast<std::uint32_t>(png.alphas.size());
        std::memcpy(trns.type3_alpha, png.alphas.data(), png.alphas.size());
        spng_set_trns(ctx, &trns);
    }
    Bytes out;
    if (spng_encode_image(ctx, image.data(), image.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0) {
        std::size_t length = 0;
        int error = 0;
        auto* encoded = static_cast<std::uint8_t*>(spng_get_png_buffer(ctx, &length, &error));
        if (encoded != nullptr) out.assign(encoded, encoded + length);
        std::free(encoded);
    }
    spng_ctx_free(ctx);
    return out;
}

Bytes make_jpeg(const Bytes& rgb, int width, int height, int subsampling, bool progressive) {
    tjhandle handle = tjInitCompress();
    unsigned char* encoded = nullptr;
    unsigned long length = 0;
    const int flags = TJFLAG_ACCURATEDCT | (progressive ? TJFLAG_PROGRESSIVE : 0);
    Bytes out;
    if (tjCompress2(handle, rgb.data(), width, 3 * width, height, TJPF_RGB, &encoded, &length,
                    subsampling, 90, flags) == 0) {
        out.assign(encoded, encoded + length);
    }
    tjFree(encoded);
    tjDestroy(handle);
    return out;
}

Bytes with_exif_orientation(const Bytes& jpeg, int orientation, bool big_endian) {
    // APP1: "Exif\0\0", a TIFF header and one IFD holding the orientation.
    const auto u16 = [&](Bytes& b, std::uint32_t v) {
        if (big_endian) {
            b.insert(b.end(), {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
        } else {
            b.insert(b.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
        }
    };
    const auto u32 = [&](Bytes& b, std::uint32_t v) {
        if (big_endian) {
            u16(b, v >> 16);
            u16(b, v & 0xFFFF);
        } else {
            u16(b, v & 0xFFFF);
            u16(b, v >> 16);
        }
    };
    Bytes tiff = big_endian ? Bytes{'M', 'M'} : Bytes{'I', 'I'};
    u16(tiff, 42);
    u32(tiff, 8);
    u16(tiff, 1);       // one entry
    u16(tiff, 0x0112);  // orientation
    u16(tiff, 3);       // SHORT
    u32(tiff, 1);
    u16(tiff, static_cast<std::uint32_t>(orientation));
    u16(tiff, 0);
    u32(tiff, 0);  // no next IFD
    Bytes segment = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    const std::size_t length = segment.size() - 2;
    segment[2] = static_cast<std::uint8_t>(length >> 8);
    segment[3] = static_cast<std::uint8_t>(length);
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

Bytes make_bmp_kind(const BmpKind& kind) {
    const bool masks_inside = kind.info_size >= 52;
    const std::size_t headers = 14 + kind.info_size + (masks_inside ? 0 : 4 * kind.masks.size());
    const std::size_t offset = headers + kind.palette.size();
    Bytes out(offset, 0);
    put_u16(out, 0, 0x4D42);
    put_u32(out, 2, static_cast<std::uint32_t>(offset + kind.pixels.size()));
    put_u32(out, 10, static_cast<std::uint32_t>(offset));
    put_u32(out, 14, kind.info_size);
    if (kind.info_size == 12) {
        put_u16(out, 18, static_cast<std::uint16_t>(kind.width));
        put_u16(out, 20, static_cast<std::uint16_t>(kind.height));
        put_u16(out, 22, 1);
        put_u16(out, 24, kind.bit_count);
    } else {
        put_u32(out, 18, static_cast<std::uint32_t>(kind.width));
        put_u32(out, 22, static_cast<std::uint32_t>(kind.height));
        put_u16(out, 26, 1);
        put_u16(out, 28, kind.bit_count);
        put_u32(out, 30, kind.compression);
        put_u32(out, 34, static_cast<std::uint32_t>(kind.pixels.size()));
        put_u32(out, 46, kind.colours_used);
    }
    const std::size_t masks_at = masks_inside ? 54 : 14 + kind.info_size;
    for (std::size_t i = 0; i < kind.masks.size(); ++i) put_u32(out, masks_at + 4 * i, kind.masks[i]);
    std::copy(kind.palette.begin(), kind.palette.end(), out.begin() + static_cast<std::ptrdiff_t>(headers));
    out.insert(out.end(), kind.pixels.begin(), kind.pixels.end());
    return out;
}

}  // namespace posterink::testing
