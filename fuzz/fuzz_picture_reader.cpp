// Arbitrary bytes through one of the tool's readers (chosen when this file is
// compiled: POSTERINK_FUZZ_READER is decode_png, decode_jpeg, decode_bmp,
// decode_webp, decode_tiff or decode_heif).
// The reader either refuses them with exactly one "Error: " line and no
// picture, or gives a raster in the shared layout, which the PNG writer then
// saves and the PNG reader reads back unchanged. Nothing is ever printed, but
// by a third-party decoder that prints its own diagnostics of a damaged
// stream (POSTERINK_FUZZ_DECODER_PRINTS).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "formats/codecs.h"
#include "fuzz_support.h"

namespace {

using posterink::Picture;
using posterink::fuzz::require;
using posterink::fuzz::StderrCapture;

bool one_error_line(const std::string& message) {
    return message.rfind("Error: ", 0) == 0 && message.find('\n') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Picture picture;
    std::string message;
    const posterink::ReadLimits limits;
    bool read = false;
    {
        StderrCapture capture;
        read = posterink::formats::POSTERINK_FUZZ_READER(data, size, {"in", limits, &message},
                                                         &picture);
#if defined(POSTERINK_FUZZ_DECODER_PRINTS)
        capture.finish();
#else
        require(capture.finish().empty(), "nothing printed");
#endif
    }
    if (!read) {
        require(one_error_line(message), "one error line");
        return 0;
    }
    require(message.empty(), "no message on success");
    require(picture.pixels != nullptr, "a raster");
    require(picture.width > 0 && picture.height > 0, "positive dimensions");
    require(picture.stride == ((3 * picture.width + 3) & ~3), "stride from width");
    const std::size_t row_bytes = 3 * static_cast<std::size_t>(picture.width);
    for (std::int32_t row = 0; row < picture.height; ++row) {
        const std::uint8_t* at = picture.pixels.get() + static_cast<std::size_t>(row) * picture.stride;
        for (std::size_t i = row_bytes; i < static_cast<std::size_t>(picture.stride); ++i) {
            require(at[i] == 0, "zero padding");
        }
    }

    // Small pictures only: the round trip costs time that the reader's own
    // paths would rather have.
    if (static_cast<std::int64_t>(picture.height) * picture.stride > (1 << 20)) return 0;
    char* encoded = nullptr;
    std::size_t length = 0;
    std::FILE* sink = open_memstream(&encoded, &length);
    require(sink != nullptr, "open_memstream");
    bool written = false;
    {
        StderrCapture capture;
        // Opaque, so that the raster itself makes the round trip.
        written = posterink::formats::encode_png(sink, picture.width, picture.height, picture.stride,
                                                 picture.pixels.get(), nullptr, 1, &message);
        require(capture.finish().empty(), "written silently");
    }
    std::fclose(sink);
    require(written, "PNG written");
    Picture again;
    {
        StderrCapture capture;
        require(posterink::formats::decode_png(reinterpret_cast<const std::uint8_t*>(encoded), length,
                                               {"again", limits, &message}, &again),
                "written PNG reads back");
    }
    std::free(encoded);
    require(again.width == picture.width && again.height == picture.height, "same dimensions");
    require(std::memcmp(again.pixels.get(), picture.pixels.get(),
                        static_cast<std::size_t>(picture.height) * picture.stride) == 0,
            "same pixels after a round trip");
    return 0;
}
