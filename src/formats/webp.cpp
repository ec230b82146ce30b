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

namespace posterink::formats {
namespace {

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
    explicit DecodedRows(WebPDecBuffer* buffer) : buffer_(buffer) {}
    ~DecodedRows() { WebPFreeDecBuffer(buffer_); }
    DecodedRows(const DecodedRows&) = delete;
    DecodedRows& operator=(const DecodedRows&) = delete;

private:
    WebPDecBuffer* buffer_;
};

}  // namespace

bool decode_webp(const std::uint8_t* data, std::size_t size, const char* label, Picture* picture) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return refuse(label, "the WebP decoder cannot start");
    VP8StatusCode status = WebPGetFeatures(data, size, &config.input);
    if (status != VP8_STATUS_OK) {
        return refuse(label, "not a readable WebP file (%s)", status_text(status));
    }
    if (config.input.has_animation) return refuse(label, "animated WebP pictures are not supported");
    const std::int32_t width = config.input.width;
    const std::int32_t height = config.input.height;
    if (!within_pixel_limit(width, height, "WebP", label)) return false;
    if (!allocate_picture(width, height, label, picture)) return false;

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
        return refuse(label, "WebP data cannot be decoded (%s)", status_text(status));
    }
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
        const bool converted = convert_to_srgb(chunk.chunk.bytes, chunk.chunk.size, label, picture);
        WebPDemuxReleaseChunkIterator(&chunk);
        return converted;
    }
    return true;
}

bool encode_webp(std::FILE* stream, int quality, std::int32_t width, std::int32_t height,
                 std::int32_t stride, ConstBgrRaster pixels) {
    std::uint8_t* encoded = nullptr;
    // The raster's top row is its last: a negative stride walks it downwards.
    const std::uint8_t* top = pixels + static_cast<std::size_t>(height - 1) * static_cast<std::size_t>(stride);
    const std::size_t length =
        WebPEncodeBGR(top, width, height, -stride, static_cast<float>(quality), &encoded);
    const std::unique_ptr<std::uint8_t, decltype(&WebPFree)> owned(encoded, &WebPFree);
    if (length == 0) {
        std::fputs("Error: encode WebP: the encoder failed (no memory, or a picture over 16383 pixels wide or high)\n",
                   stderr);
        return false;
    }
    if (std::fwrite(owned.get(), 1, length, stream) != length) {
        std::fputs("Error: write pixel data\n", stderr);
        return false;
    }
    return true;
}

}  // namespace posterink::formats
