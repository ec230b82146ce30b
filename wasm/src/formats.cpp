// The page's decoding module: the tool's own readers (PNG, TIFF, HEIC and
// BMP), its colour conversion of an embedded ICC profile to sRGB, and its PNG
// writer, on whole files held in memory. Pixels cross as RGBA rows, top row
// first; the tool's rasters are BGR rows, bottom row first.
#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "formats/colour_profile.h"
#include "formats/messages.h"
#include "formats/picture.h"
#include "image/raster.h"

namespace {

using posterink::Picture;

constexpr std::size_t kMessageSize = 256;

void set_message(char* message, const std::string& text) {
    std::snprintf(message, kMessageSize, "%s", text.c_str());
}

// A raster of the tool's layout from RGBA rows, alpha left out.
bool raster_from_rgba(const std::uint8_t* rgba, std::int32_t width, std::int32_t height,
                      Picture* picture) {
    const std::size_t stride = static_cast<std::size_t>(posterink::bgr_stride(width));
    picture->pixels.reset(static_cast<std::uint8_t*>(
        posterink::heap_alloc(stride * static_cast<std::size_t>(height))));
    if (!picture->pixels) return false;
    std::memset(picture->pixels.get(), 0, stride * static_cast<std::size_t>(height));
    picture->width = width;
    picture->height = height;
    picture->stride = static_cast<std::int32_t>(stride);
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* in = rgba + static_cast<std::size_t>(y) * width * 4;
        std::uint8_t* out = picture->pixels.get() + static_cast<std::size_t>(height - 1 - y) * stride;
        for (std::int32_t x = 0; x < width; ++x, in += 4, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
    }
    return true;
}

// RGBA rows from the raster; alpha from the picture's plane, 255 without one.
void rgba_from_raster(const Picture& picture, std::uint8_t* rgba) {
    const std::size_t width = static_cast<std::size_t>(picture.width);
    for (std::int32_t y = 0; y < picture.height; ++y) {
        const std::size_t row = static_cast<std::size_t>(picture.height - 1 - y);
        const std::uint8_t* in = picture.pixels.get() + row * static_cast<std::size_t>(picture.stride);
        const std::uint8_t* alpha = picture.alpha ? picture.alpha.get() + row * width : nullptr;
        std::uint8_t* out = rgba + static_cast<std::size_t>(y) * width * 4;
        for (std::size_t x = 0; x < width; ++x, in += 3, out += 4) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = alpha ? alpha[x] : 255;
        }
    }
}

}  // namespace

extern "C" {

// Decodes a whole file of size bytes as the tool reads it: upright, its
// profile converted to sRGB, alpha composited over white. Returns the RGBA
// rows (malloc'd, the caller frees them), the colours composited and the
// alpha beside them (255 where opaque); shape[0..2] receive the width, the
// height and whether any pixel is not opaque. NULL with the tool's one-line
// message on failure.
EMSCRIPTEN_KEEPALIVE std::uint8_t* posterink_wasm_decode(const std::uint8_t* data, std::size_t size,
                                                         double max_pixels, std::int32_t* shape,
                                                         char* message) {
    posterink::ReadLimits limits;
    limits.max_pixels = static_cast<std::int64_t>(max_pixels);
    Picture picture;
    std::string text;
    if (!posterink::decode_picture(data, size, "the picture", limits, &picture, &text)) {
        set_message(message, text);
        return nullptr;
    }
    auto* rgba = static_cast<std::uint8_t*>(
        std::malloc(static_cast<std::size_t>(picture.width) * picture.height * 4));
    if (rgba == nullptr) {
        set_message(message, "Error: no memory for the decoded picture");
        return nullptr;
    }
    rgba_from_raster(picture, rgba);
    shape[0] = picture.width;
    shape[1] = picture.height;
    shape[2] = picture.alpha ? 1 : 0;
    return rgba;
}

// Converts RGBA rows in place from the colours of an ICC profile (RGB, or
// grey for a grey picture) to sRGB, as the tool converts a picture it reads;
// alpha is left as it is. Returns 0, or 1 without memory.
EMSCRIPTEN_KEEPALIVE int posterink_wasm_to_srgb(std::uint8_t* rgba, std::int32_t width,
                                                std::int32_t height, const std::uint8_t* icc,
                                                std::size_t icc_size) {
    Picture picture;
    if (!raster_from_rgba(rgba, width, height, &picture)) return 1;
    std::string text;
    const posterink::ReadLimits limits;
    const posterink::formats::Reader reader{"the picture", limits, &text};
    if (!posterink::formats::convert_to_srgb(icc, icc_size, reader, &picture)) return 1;
    const std::size_t count = static_cast<std::size_t>(width) * height;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t row = static_cast<std::size_t>(height - 1) - i / width;
        const std::uint8_t* in = picture.pixels.get() + row * picture.stride + (i % width) * 3;
        rgba[4 * i] = in[2];
        rgba[4 * i + 1] = in[1];
        rgba[4 * i + 2] = in[0];
    }
    return 0;
}

// Writes RGBA rows as the tool writes a PNG: RGB, with alpha only where a
// pixel is not opaque. Returns the file's bytes (malloc'd), their count in
// *size; NULL with the message on failure.
EMSCRIPTEN_KEEPALIVE std::uint8_t* posterink_wasm_write_png(const std::uint8_t* rgba,
                                                            std::int32_t width, std::int32_t height,
                                                            std::size_t* size, char* message) {
    Picture picture;
    if (!raster_from_rgba(rgba, width, height, &picture)) {
        set_message(message, "Error: no memory for the PNG file");
        return nullptr;
    }
    const std::size_t count = static_cast<std::size_t>(width) * height;
    bool opaque = true;
    for (std::size_t i = 0; i < count && opaque; ++i) opaque = rgba[4 * i + 3] == 255;
    if (!opaque) {
        picture.alpha = posterink::heap_alloc_plane(width, height);
        if (!picture.alpha) {
            set_message(message, "Error: no memory for the PNG file");
            return nullptr;
        }
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t row = static_cast<std::size_t>(height - 1) - i / width;
            picture.alpha.get()[row * width + i % width] = rgba[4 * i + 3];
        }
    }
    char* bytes = nullptr;
    std::size_t length = 0;
    std::FILE* stream = open_memstream(&bytes, &length);
    if (stream == nullptr) {
        set_message(message, "Error: no memory for the PNG file");
        return nullptr;
    }
    std::string text;
    const bool written = posterink::write_picture_stream(
        stream, posterink::PictureFormat::png, posterink::kDefaultJpegQuality, width, height,
        picture.stride, picture.pixels.get(), picture.alpha.get(), &text);
    std::fclose(stream);
    if (!written) {
        std::free(bytes);
        set_message(message, text);
        return nullptr;
    }
    *size = length;
    return reinterpret_cast<std::uint8_t*>(bytes);
}

}  // extern "C"
