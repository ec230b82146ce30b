// WebP through libwebp: lossy and lossless still pictures, alpha over white,
// an embedded colour profile converted to sRGB; written lossy at a chosen
// quality.
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "formats/codecs.h"
#include "formats/colour_profile.h"
#include "formats/mark.h"

namespace posterink::formats {
namespace {

// The strings are literals, so a returned pointer stays valid for as long as a message needs it. A
// status without a case of its own, VP8_STATUS_OK included, gives the default text.
const char* status_text(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
        case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
        case VP8_STATUS_BITSTREAM_ERROR: return "bitstream error";
        case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
        case VP8_STATUS_SUSPENDED: return "suspended";
        case VP8_STATUS_USER_ABORT: return "aborted";
        case VP8_STATUS_NOT_ENOUGH_DATA: return "the file is cut short";
        default: return "unknown error";
    }
}

struct DemuxDeleter {
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};

// Frees what the decoder reserved for its output (nothing when it wrote
// into the raster).
class DecodedRows {
public:
    // Borrows the buffer and must not outlive it: decode_webp declares its config first, so this
    // destructor runs while the config still exists.
    explicit DecodedRows(WebPDecBuffer* buffer) : buffer_(buffer) {}
    ~DecodedRows() { WebPFreeDecBuffer(buffer_); }
    // A copy would free the same decoder memory a second time.
    DecodedRows(const DecodedRows&) = delete;
    DecodedRows& operator=(const DecodedRows&) = delete;

private:
    WebPDecBuffer* buffer_;
};

std::uint32_t get_u32_little(const std::uint8_t* at) {
    return std::uint32_t{at[0]} | (std::uint32_t{at[1]} << 8) | (std::uint32_t{at[2]} << 16) |
           (std::uint32_t{at[3]} << 24);
}

// Whether the chunks whose headers lie in the size bytes given fit a file of
// file_size bytes (kUnknownSize: not known yet), and a lossy frame holds
// the least a width x height one can: a lossy frame codes at least a bit for
// every macroblock of 16 x 16 pixels (its two prediction modes, each of
// fixed odds, take nearly two), after a 10-byte frame header. A lossless
// frame of one colour takes a few bytes whatever its size.
bool chunks_fit(const std::uint8_t* data, std::size_t size, std::uint64_t file_size, std::int32_t width,
                std::int32_t height, const Reader& reader) {
    if (file_size == kUnknownSize) return true;
    const std::uint64_t riff = get_u32_little(data + 4);
    if (riff + 8 > file_size) {
        return refuse(reader,
                      "WebP data cannot be decoded (the file is cut short: its header says %llu "
                      "bytes, the file has %llu)",
                      static_cast<unsigned long long>(riff + 8), static_cast<unsigned long long>(file_size));
    }
    std::uint64_t at = 12;
    while (at + 8 <= size) {
        const char* const name = reinterpret_cast<const char*>(data + at);
        const std::uint64_t bytes = get_u32_little(data + at + 4);
        if (bytes > file_size - at - 8) {
            return refuse(reader,
                          "WebP data cannot be decoded (the file is cut short: its %.4s chunk needs "
                          "%llu bytes, the file has %llu after its header)",
                          name, static_cast<unsigned long long>(bytes),
                          static_cast<unsigned long long>(file_size - at - 8));
        }
        if (std::memcmp(name, "VP8 ", 4) == 0) {
            const std::uint64_t macroblocks =
                (static_cast<std::uint64_t>(width) + 15) / 16 * ((static_cast<std::uint64_t>(height) + 15) / 16);
            if (bytes < 10 + macroblocks / 8) {
                return refuse(reader, "WebP claims %d x %d pixels, more than its %llu bytes of lossy data can hold",
                              width, height, static_cast<unsigned long long>(bytes));
            }
            return true;
        }
        if (std::memcmp(name, "VP8L", 4) == 0) return true;
        at += 8 + bytes + (bytes & 1);
    }
    return true;
}

}  // namespace

Inspection inspect_webp(const std::uint8_t* head, std::size_t head_size, std::uint64_t file_size,
                        const Reader& reader, Claim* claim) {
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(head, head_size, &features);
    if (status == VP8_STATUS_NOT_ENOUGH_DATA && head_size < file_size) return Inspection::need_more;
    if (status != VP8_STATUS_OK) {
        refuse(reader, "not a readable WebP file (%s)", status_text(status));
        return Inspection::refused;
    }
    if (features.has_animation) {
        refuse(reader, "animated WebP pictures are not supported");
        return Inspection::refused;
    }
    if (!check_picture_size(features.width, features.height, "WebP", reader) ||
        !chunks_fit(head, head_size, file_size, features.width, features.height, reader)) {
        return Inspection::refused;
    }
    claim->width = features.width;
    claim->height = features.height;
    // The RIFF header's size of all that follows it; bytes after that are
    // not the picture's.
    const std::uint64_t riff = static_cast<std::uint64_t>(head[4]) | (std::uint64_t{head[5]} << 8) |
                               (std::uint64_t{head[6]} << 16) | (std::uint64_t{head[7]} << 24);
    claim->most_bytes = riff + 8;
    claim->larger_refused = false;
    return Inspection::claimed;
}

bool decode_webp(const std::uint8_t* data, std::size_t size, const Reader& reader, Picture* picture) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return refuse(reader, "the WebP decoder cannot start");
    Claim claim;
    const Inspection found = inspect_webp(data, size, size, reader, &claim);
    if (found == Inspection::need_more) {
        return refuse(reader, "not a readable WebP file (%s)", status_text(VP8_STATUS_NOT_ENOUGH_DATA));
    }
    if (found != Inspection::claimed) return false;
    VP8StatusCode status = WebPGetFeatures(data, size, &config.input);
    if (status != VP8_STATUS_OK) {
        return refuse(reader, "not a readable WebP file (%s)", status_text(status));
    }
    const std::int32_t width = config.input.width;
    const std::int32_t height = config.input.height;
    // A lossless frame may be a few bytes whatever its size, its data found
    // broken only as it is decoded: the raster is touched only then.
    if (!reserve_picture(width, height, reader, picture)) return false;

    // The decoder writes the raster's rows bottom-up itself; with alpha it
    // writes BGRA rows of its own, then laid over white.
    config.options.flip = 1;
    const bool alpha = config.input.has_alpha != 0;
    WebPDecBuffer* const output = &config.output;
    output->colorspace = alpha ? MODE_BGRA : MODE_BGR;
    if (!alpha) {
        output->is_external_memory = 1;
        output->u.RGBA.rgba = picture->pixels.get();
        output->u.RGBA.stride = picture->stride;
        output->u.RGBA.size = static_cast<std::size_t>(height) * static_cast<std::size_t>(picture->stride);
    }
    const DecodedRows release(output);
    status = WebPDecode(data, size, &config);
    if (status != VP8_STATUS_OK) {
        return refuse(reader, "WebP data cannot be decoded (%s)", status_text(status));
    }
    zero_row_padding(picture);
    if (alpha) {
        const std::size_t pitch = static_cast<std::size_t>(output->u.RGBA.stride);
        for (std::int32_t y = 0; y < height; ++y) {
            const std::uint8_t* in = output->u.RGBA.rgba + static_cast<std::size_t>(y) * pitch;
            std::uint8_t* out = picture->pixels.get() + static_cast<std::size_t>(y) * picture->stride;
            for (std::int32_t x = 0; x < width; ++x, in += 4, out += 3) {
                out[0] = over_white(in[0], in[3]);
                out[1] = over_white(in[1], in[3]);
                out[2] = over_white(in[2], in[3]);
            }
        }
    }

    const WebPData whole = {data, size};
    const std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&whole));
    WebPChunkIterator chunk;
    if (demux && (WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG) != 0 &&
        WebPDemuxGetChunk(demux.get(), "ICCP", 1, &chunk)) {
        const bool converted = convert_to_srgb(chunk.chunk.bytes, chunk.chunk.size, reader, picture);
        WebPDemuxReleaseChunkIterator(&chunk);
        return converted;
    }
    return true;
}

bool encode_webp(std::FILE* stream, int quality, std::int32_t width, std::int32_t height,
                 std::int32_t stride, ConstBgrRaster pixels, std::string* message) {
    std::uint8_t* encoded = nullptr;
    // The raster's top row is its last: a negative stride walks it downwards.
    const std::uint8_t* top = pixels + static_cast<std::size_t>(height - 1) * static_cast<std::size_t>(stride);
    const std::size_t length =
        WebPEncodeBGR(top, width, height, -stride, static_cast<float>(quality), &encoded);
    const std::unique_ptr<std::uint8_t, decltype(&WebPFree)> owned(encoded, &WebPFree);
    if (length == 0) {
        return fail(message, "encode WebP: the encoder failed (no memory, or a picture over 16383 "
                             "pixels wide or high)");
    }
    if (!write_marked_webp(stream, owned.get(), length)) return fail(message, "write pixel data");
    return true;
}

}  // namespace posterink::formats
