// HEIC, HEIF and AVIF through libheif: the primary picture of the file,
// turned and cropped as the file says, decoded to 8-bit RGB (libheif scales
// deeper samples), alpha over white, an embedded ICC profile converted to sRGB.
#include <libheif/heif.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "formats/codecs.h"
#include "formats/colour_profile.h"

namespace posterink::formats {
namespace {

struct ContextDeleter {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct OptionsDeleter {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};
struct ImageDeleter {
    void operator()(heif_image* image) const { heif_image_release(image); }
};

// libheif's codecs are set up for the time of one decoding.
class Library {
public:
    Library() { heif_init(nullptr); }
    ~Library() { heif_deinit(); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
};

bool has_decoder(heif_compression_format format, const char* id) {
    const heif_decoder_descriptor* decoders[16];
    const int n = heif_get_decoder_descriptors(format, decoders, 16);
    for (int i = 0; i < n; ++i) {
        if (std::strcmp(heif_decoder_descriptor_get_id_name(decoders[i]), id) == 0) return true;
    }
    return false;
}

}  // namespace

bool decode_heif(const std::uint8_t* data, std::size_t size, const char* label, Picture* picture) {
    const Library library;
    const std::unique_ptr<heif_context, ContextDeleter> context(heif_context_alloc());
    if (!context) return refuse(label, "no memory for the HEIF decoder");
    heif_error error = heif_context_read_from_memory_without_copy(context.get(), data, size, nullptr);
    if (error.code != heif_error_Ok) return refuse(label, "not a readable HEIF file (%s)", error.message);
    heif_image_handle* primary = nullptr;
    error = heif_context_get_primary_image_handle(context.get(), &primary);
    const std::unique_ptr<heif_image_handle, HandleDeleter> handle(primary);
    if (error.code != heif_error_Ok) return refuse(label, "not a readable HEIF file (%s)", error.message);

    // The size after the file's own turns and crops: the size decoded.
    const std::int32_t width = heif_image_handle_get_width(handle.get());
    const std::int32_t height = heif_image_handle_get_height(handle.get());
    if (!within_pixel_limit(width, height, "HEIF", label)) return false;

    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    // dav1d, libheif's first choice for AV1, prints its complaints about a
    // damaged file to stderr; libaom keeps them to itself, so the refusal
    // stays one line.
    const std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif_decoding_options_alloc());
    if (!options) return refuse(label, "no memory for the HEIF decoder");
    if (has_decoder(heif_compression_AV1, "aom")) options->decoder_id = "aom";
    heif_image* decoded_image = nullptr;
    error = heif_decode_image(handle.get(), &decoded_image, heif_colorspace_RGB,
                              alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                              options.get());
    const std::unique_ptr<heif_image, ImageDeleter> image(decoded_image);
    if (error.code != heif_error_Ok) return refuse(label, "HEIF data cannot be decoded (%s)", error.message);
    int pitch = 0;
    const std::uint8_t* rows = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &pitch);
    if (rows == nullptr || heif_image_get_width(image.get(), heif_channel_interleaved) != width ||
        heif_image_get_height(image.get(), heif_channel_interleaved) != height) {
        return refuse(label, "HEIF data cannot be decoded (no picture of the size the file gives)");
    }
    if (!allocate_picture(width, height, label, picture)) return false;
    const int channels = alpha ? 4 : 3;
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* in = rows + static_cast<std::size_t>(y) * static_cast<std::size_t>(pitch);
        // HEIF rows run top-down, the raster's bottom-up.
        std::uint8_t* out = picture->pixels.get() + static_cast<std::size_t>(height - 1 - y) * picture->stride;
        for (std::int32_t x = 0; x < width; ++x, in += channels, out += 3) {
            const std::uint32_t a = alpha ? in[3] : 255u;
            out[0] = over_white(in[2], a);
            out[1] = over_white(in[1], a);
            out[2] = over_white(in[0], a);
        }
    }

    // An ICC profile ("prof" or "rICC"); a colour description by numbers
    // (nclx) has been applied by libheif's conversion to RGB.
    const heif_color_profile_type kind = heif_image_handle_get_color_profile_type(handle.get());
    if (kind != heif_color_profile_type_prof && kind != heif_color_profile_type_rICC) return true;
    const std::size_t icc_size = heif_image_handle_get_raw_color_profile_size(handle.get());
    const HeapPtr<std::uint8_t> icc(static_cast<std::uint8_t*>(heap_alloc(icc_size == 0 ? 1 : icc_size)));
    if (!icc) return refuse(label, "no memory for the colour profile");
    if (icc_size == 0 || heif_image_handle_get_raw_color_profile(handle.get(), icc.get()).code != heif_error_Ok) {
        return true;
    }
    return convert_to_srgb(icc.get(), icc_size, label, picture);
}

}  // namespace posterink::formats
