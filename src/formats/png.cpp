// PNG through libspng: every colour type and bit depth decoded to RGBA, 16-bit
// channels rounded to 8, alpha over white and kept beside the raster; written
// as 8-bit RGB in bands compressed on several threads (png_bands.cpp), or
// RGBA with alpha through libspng.
#include <spng.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "formats/codecs.h"
#include "formats/colour_profile.h"
#include "formats/mark.h"
#include "formats/png_bands.h"

namespace posterink::formats {
namespace {

struct ContextDeleter {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Context = std::unique_ptr<spng_ctx, ContextDeleter>;

// Chunks other than the picture's own data are small in any real file; the
// limit keeps a forged length from reserving memory.
constexpr std::size_t kChunkLimit = std::size_t{64} << 20;

// Deflate turns at most 1032 bytes out of one it reads (a 258-byte match in
// two bits), so a file cannot hold more filtered picture bytes than that.
constexpr std::uint64_t kMostInflation = 1032;

std::uint64_t bits_per_pixel(const spng_ihdr& h) {
    switch (h.color_type) {
        case SPNG_COLOR_TYPE_GRAYSCALE:
        case SPNG_COLOR_TYPE_INDEXED: return h.bit_depth;
        case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: return 2u * h.bit_depth;
        case SPNG_COLOR_TYPE_TRUECOLOR: return 3u * h.bit_depth;
        default: return 4u * h.bit_depth;
    }
}

// One decoded row, RGBA of 8 or 16 bits, into raster row `out` and its alpha
// row; whether any pixel of it is not opaque.
bool convert_row(const std::uint8_t* in, bool wide, std::int32_t width, std::uint8_t* out,
                 std::uint8_t* alpha) {
    bool see_through = false;
    for (std::int32_t x = 0; x < width; ++x, out += 3) {
        std::uint32_t rgba[4];
        if (wide) {
            std::uint16_t v[4];
            std::memcpy(v, in + 8 * x, sizeof v);
            for (int c = 0; c < 4; ++c) rgba[c] = to_8_bits(v[c]);
        } else {
            for (int c = 0; c < 4; ++c) rgba[c] = in[4 * x + c];
        }
        out[0] = over_white(rgba[2], rgba[3]);
        out[1] = over_white(rgba[1], rgba[3]);
        out[2] = over_white(rgba[0], rgba[3]);
        alpha[x] = static_cast<std::uint8_t>(rgba[3]);
        see_through = see_through || rgba[3] != 255;
    }
    return see_through;
}

std::uint32_t get_u32_big(const std::uint8_t* at) {
    return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) |
           std::uint32_t{at[3]};
}

// Whether the chunks, walked by their lengths from the signature on, reach an
// end chunk that is whole, checksum included. libspng takes a file cut inside
// that checksum, the one it has no more data to check against.
bool has_whole_end_chunk(const std::uint8_t* data, std::size_t size) {
    // An end chunk holds no data, so its checksum is always the same.
    static const std::uint8_t kEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    std::size_t at = 8;
    while (size - at >= 12) {
        if (std::memcmp(data + at + 4, "IEND", 4) == 0) return std::memcmp(data + at, kEnd, 12) == 0;
        const std::uint64_t length = get_u32_big(data + at);
        if (length > size - at - 12) return false;
        at += 12 + static_cast<std::size_t>(length);
    }
    return false;
}

// A context reading from data, with the limits that keep forged lengths
// from reserving memory; null when none can be had.
Context reading_context(const std::uint8_t* data, std::size_t size) {
    Context ctx(spng_ctx_new(0));
    if (!ctx) return ctx;
    spng_set_image_limits(ctx.get(), static_cast<std::uint32_t>(INT32_MAX),
                          static_cast<std::uint32_t>(INT32_MAX));
    spng_set_chunk_limits(ctx.get(), kChunkLimit, kChunkLimit);
    spng_set_png_buffer(ctx.get(), data, size);
    return ctx;
}

// The signature and header chunk, held to the limits and to what a file of
// file_size bytes can hold. Sets *claim from them.
Inspection read_header(spng_ctx* ctx, std::size_t given, std::uint64_t file_size,
                       const Reader& reader, spng_ihdr* ihdr, Claim* claim) {
    // Signature, chunk length and type, 13 bytes of header and the checksum.
    constexpr std::size_t kHeaderEnd = 8 + 8 + 13 + 4;
    if (given < kHeaderEnd && given < file_size) return Inspection::need_more;
    const int error = spng_get_ihdr(ctx, ihdr);
    if (error != 0) {
        refuse(reader, "not a readable PNG file (%s)", spng_strerror(error));
        return Inspection::refused;
    }
    if (!check_picture_size(ihdr->width, ihdr->height, "PNG", reader)) return Inspection::refused;
    const std::uint64_t row_bytes = (std::uint64_t{ihdr->width} * bits_per_pixel(*ihdr) + 7) / 8;
    const std::uint64_t packed_bits = std::uint64_t{ihdr->width} * ihdr->height * bits_per_pixel(*ihdr);
    if (file_size != kUnknownSize && packed_bits / 8 / kMostInflation > file_size) {
        refuse(reader, "PNG claims %u x %u pixels, more than its %llu bytes can hold", ihdr->width,
               ihdr->height, static_cast<unsigned long long>(file_size));
        return Inspection::refused;
    }
    // Filtered rows (an interlaced picture's seven passes have at most a
    // filter byte and a partial byte more per row and pass), stored without
    // compression at worst, split into chunks of any size, and metadata.
    const std::uint64_t filtered = std::uint64_t{ihdr->height} * (row_bytes + 16);
    claim->width = ihdr->width;
    claim->height = ihdr->height;
    claim->most_bytes = filtered + filtered / 8 + kMetadataAllowance;
    claim->larger_refused = true;
    return Inspection::claimed;
}

// Whether two chromaticities, or gammas, are the same but for how they
// were rounded when stored (a file's are to 1/100000).
bool near(double a, double b) { return a - b < 0.001 && b - a < 0.001; }

bool near(const Chromaticities& a, const Chromaticities& b) {
    const double* const x[] = {a.white, a.red, a.green, a.blue};
    const double* const y[] = {b.white, b.red, b.green, b.blue};
    for (int i = 0; i < 4; ++i) {
        if (!near(x[i][0], y[i][0]) || !near(x[i][1], y[i][1])) return false;
    }
    return true;
}

// The picture's colours made sRGB from what its chunks say, in the order
// of their weight: an sRGB chunk says they are already; an ICC profile is
// converted with; else gAMA and cHRM, where they describe anything but
// sRGB (a gamma of 1/2.2 is how most writers say sRGB), are made a profile
// of. False only when no memory is left.
bool convert_colours(spng_ctx* ctx, const Reader& reader, Picture* picture) {
    std::uint8_t intent = 0;
    if (spng_get_srgb(ctx, &intent) == 0) return true;
    spng_iccp iccp{};
    if (spng_get_iccp(ctx, &iccp) == 0) {
        return convert_to_srgb(reinterpret_cast<const std::uint8_t*>(iccp.profile), iccp.profile_len,
                               reader, picture);
    }
    double gamma = 0;
    const bool has_gamma = spng_get_gama(ctx, &gamma) == 0 && gamma > 0;
    spng_chrm chrm{};
    Chromaticities primaries = kSrgbChromaticities;
    if (spng_get_chrm(ctx, &chrm) == 0) {
        primaries = {{chrm.white_point_x, chrm.white_point_y}, {chrm.red_x, chrm.red_y},
                     {chrm.green_x, chrm.green_y}, {chrm.blue_x, chrm.blue_y}};
    }
    if ((!has_gamma || near(gamma, 1 / 2.2)) && near(primaries, kSrgbChromaticities)) return true;
    return convert_to_srgb_from(has_gamma ? gamma : 0, primaries, reader, picture);
}

}  // namespace

Inspection inspect_png(const std::uint8_t* head, std::size_t head_size, std::uint64_t file_size,
                       const Reader& reader, Claim* claim) {
    const Context ctx = reading_context(head, head_size);
    if (!ctx) {
        refuse(reader, "no memory for the PNG decoder");
        return Inspection::refused;
    }
    spng_ihdr ihdr{};
    return read_header(ctx.get(), head_size, file_size, reader, &ihdr, claim);
}

bool decode_png(const std::uint8_t* data, std::size_t size, const Reader& reader,
                Picture* picture) {
    const Context ctx = reading_context(data, size);
    if (!ctx) return refuse(reader, "no memory for the PNG decoder");
    spng_ihdr ihdr{};
    Claim claim;
    if (read_header(ctx.get(), size, size, reader, &ihdr, &claim) != Inspection::claimed) {
        return false;
    }

    const bool wide = ihdr.bit_depth == 16;
    const int format = wide ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
    int error = spng_decode_image(ctx.get(), nullptr, 0, format, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE);
    if (error != 0) return refuse(reader, "PNG data cannot be decoded (%s)", spng_strerror(error));

    const std::size_t row_bytes = std::size_t{ihdr.width} * (wide ? 8 : 4);
    // Interlaced rows come pass by pass, each filling some pixels of a row;
    // they need the whole picture at once, others one row at a time.
    const bool interlaced = ihdr.interlace_method != SPNG_INTERLACE_NONE;
    const std::size_t rows_held = interlaced ? ihdr.height : 1;
    if (rows_held > SIZE_MAX / row_bytes) return refuse(reader, "no memory for the PNG rows");
    const HeapPtr<std::uint8_t> rows(static_cast<std::uint8_t*>(heap_alloc(rows_held * row_bytes)));
    if (!rows) return refuse(reader, "no memory for the PNG rows");
    // The raster touched only as rows are decoded: data found broken early
    // leaves most of it unused.
    if (!reserve_picture(static_cast<std::int32_t>(ihdr.width),
                         static_cast<std::int32_t>(ihdr.height), reader, picture)) {
        return false;
    }

    const auto height = static_cast<std::int32_t>(ihdr.height);
    const auto width = static_cast<std::int32_t>(ihdr.width);
    // Alpha is kept only where the file can hold it, and dropped again if
    // every pixel is opaque.
    spng_trns trns{};
    const bool may_have_alpha = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                                ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ||
                                spng_get_trns(ctx.get(), &trns) == 0;
    HeapPtr<std::uint8_t> alpha;
    if (may_have_alpha) {
        alpha.reset(static_cast<std::uint8_t*>(
            heap_alloc(static_cast<std::size_t>(width) * static_cast<std::size_t>(height))));
        if (!alpha) return refuse(reader, "no memory for the PNG's alpha");
    }
    const HeapPtr<std::uint8_t> opaque_row(
        may_have_alpha ? nullptr : static_cast<std::uint8_t*>(heap_alloc(static_cast<std::size_t>(width))));
    if (!may_have_alpha && !opaque_row) return refuse(reader, "no memory for the PNG rows");
    bool see_through = false;
    const auto alpha_row = [&](std::uint32_t png_row) {
        if (!alpha) return opaque_row.get();
        return alpha.get() + static_cast<std::size_t>(height - 1 - static_cast<std::int32_t>(png_row)) *
                                 static_cast<std::size_t>(width);
    };
    // PNG rows run top-down, the raster's bottom-up.
    const auto raster_row = [&](std::uint32_t png_row) {
        return picture->pixels.get() +
               static_cast<std::size_t>(height - 1 - static_cast<std::int32_t>(png_row)) *
                   static_cast<std::size_t>(picture->stride);
    };
    for (;;) {
        spng_row_info info{};
        error = spng_get_row_info(ctx.get(), &info);
        if (error != 0) break;
        std::uint8_t* row = rows.get() + (interlaced ? info.row_num * row_bytes : 0);
        error = spng_decode_row(ctx.get(), row, row_bytes);
        if (error != 0 && error != SPNG_EOI) break;
        if (!interlaced) {
            see_through = convert_row(row, wide, width, raster_row(info.row_num),
                                      alpha_row(info.row_num)) || see_through;
        }
        if (error == SPNG_EOI) break;
    }
    // The rest of the file up to its end chunk, so that a file cut short or
    // with a damaged checksum after the picture data is refused too.
    if (error == SPNG_EOI) error = spng_decode_chunks(ctx.get());
    if (error != 0) return refuse(reader, "PNG data cannot be decoded (%s)", spng_strerror(error));
    if (!has_whole_end_chunk(data, size)) {
        return refuse(reader, "PNG data cannot be decoded (the file is cut short in its end chunk)");
    }
    if (interlaced) {
        for (std::uint32_t r = 0; r < ihdr.height; ++r) {
            see_through = convert_row(rows.get() + r * row_bytes, wide, width, raster_row(r),
                                      alpha_row(r)) || see_through;
        }
    }
    zero_row_padding(picture);
    if (see_through) picture->alpha = std::move(alpha);
    return convert_colours(ctx.get(), reader, picture);
}

bool encode_png(std::FILE* stream, std::int32_t width, std::int32_t height, std::int32_t stride,
                ConstBgrRaster pixels, ConstBytePlane alpha, std::int32_t threads,
                std::string* message) {
    // Opaque posters, the usual case, are compressed in bands on the
    // conversion's threads; a picture with alpha goes through libspng.
    if (alpha == nullptr) {
        return write_png_in_bands(stream, width, height, stride, pixels, threads, message);
    }
    const Context ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) return fail(message, "encode PNG: no memory");
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    // A poster's flat areas of a few levels compress best unfiltered: on the
    // bundled sample at 1920 x 1080, in 40 % of the time that trying every
    // filter on every row takes, and 8 % smaller.
    spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_NONE);
    spng_ihdr ihdr{};
    ihdr.width = static_cast<std::uint32_t>(width);
    ihdr.height = static_cast<std::uint32_t>(height);
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    constexpr std::size_t channels = 4;
    spng_set_ihdr(ctx.get(), &ihdr);
    // posterink's mark, as the banded writer puts it.
    spng_text mark{};
    std::memcpy(mark.keyword, kPngMarkKeyword, sizeof kPngMarkKeyword);
    mark.type = SPNG_TEXT;
    char mark_text[sizeof kMarkText];
    std::memcpy(mark_text, kMarkText, sizeof kMarkText);
    mark.text = mark_text;
    mark.length = sizeof mark_text - 1;
    spng_set_text(ctx.get(), &mark, 1);

    int error = spng_encode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG,
                                  SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
    const std::size_t row_bytes = channels * static_cast<std::size_t>(width);
    const HeapPtr<std::uint8_t> row(static_cast<std::uint8_t*>(heap_alloc(row_bytes)));
    if (!row) return fail(message, "encode PNG: no memory");
    // Top row first, red before blue.
    for (std::int32_t y = height - 1; error == 0 && y >= 0; --y) {
        const std::uint8_t* in = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
        const std::uint8_t* a = alpha + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        std::uint8_t* o = row.get();
        for (std::int32_t x = 0; x < width; ++x, in += 3, o += channels) {
            o[0] = in[2];
            o[1] = in[1];
            o[2] = in[0];
            o[3] = a[x];
        }
        error = spng_encode_row(ctx.get(), row.get(), row_bytes);
    }
    if (error == SPNG_EOI) error = 0;
    std::size_t length = 0;
    // The encoded file belongs to the caller once taken out of the context.
    const std::unique_ptr<void, decltype(&std::free)> encoded(
        error == 0 ? spng_get_png_buffer(ctx.get(), &length, &error) : nullptr, &std::free);
    if (error != 0 || !encoded) return fail(message, "encode PNG: %s", spng_strerror(error));
    if (std::fwrite(encoded.get(), 1, length, stream) != length) {
        return fail(message, "write pixel data");
    }
    return true;
}

}  // namespace posterink::formats
