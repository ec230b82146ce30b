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

// The first bytes of a file of file_size bytes, as libheif reads them to
// parse the file's boxes: whether it wanted bytes past those given tells a
// header not yet whole from a broken one.
struct Head {
    const std::uint8_t* data;
    std::size_t size;
    std::uint64_t file_size;
    std::size_t at = 0;
    bool wanted_more = false;
};

std::int64_t head_position(void* user) { return static_cast<std::int64_t>(static_cast<Head*>(user)->at); }

int head_read(void* data, std::size_t size, void* user) {
    Head* head = static_cast<Head*>(user);
    if (head->at > head->size || size > head->size - head->at) {
        head->wanted_more = true;
        return 1;
    }
    if (size > 0) std::memcpy(data, head->data + head->at, size);
    head->at += size;
    return 0;
}

int head_seek(std::int64_t position, void* user) {
    Head* head = static_cast<Head*>(user);
    if (position < 0) return 1;
    head->at = static_cast<std::size_t>(position);
    return 0;
}

heif_reader_grow_status head_wait(std::int64_t target, void* user) {
    Head* head = static_cast<Head*>(user);
    const auto wanted = static_cast<std::uint64_t>(target);
    if (wanted <= head->size) return heif_reader_grow_status_size_reached;
    if (head->file_size != kUnknownSize && wanted <= head->file_size) {
        head->wanted_more = true;
        return heif_reader_grow_status_size_reached;
    }
    if (head->file_size == kUnknownSize) head->wanted_more = true;
    return heif_reader_grow_status_size_beyond_eof;
}

bool has_decoder(heif_compression_format format, const char* id) {
    const heif_decoder_descriptor* decoders[16];
    const int n = heif_get_decoder_descriptors(format, decoders, 16);
    for (int i = 0; i < n; ++i) {
        if (std::strcmp(heif_decoder_descriptor_get_id_name(decoders[i]), id) == 0) return true;
    }
    return false;
}

}  // namespace

Inspection inspect_heif(const std::uint8_t* head, std::size_t head_size, std::uint64_t file_size,
                        const Reader& reader, Claim* claim) {
    const Library library;
    const std::unique_ptr<heif_context, ContextDeleter> context(heif_context_alloc());
    if (!context) {
        refuse(reader, "no memory for the HEIF decoder");
        return Inspection::refused;
    }
    Head bytes{head, head_size, file_size};
    heif_reader functions{};
    functions.reader_api_version = 1;
    functions.get_position = head_position;
    functions.read = head_read;
    functions.seek = head_seek;
    functions.wait_for_file_size = head_wait;
    heif_error error = heif_context_read_from_reader(context.get(), &functions, &bytes, nullptr);
    heif_image_handle* primary = nullptr;
    if (error.code == heif_error_Ok) error = heif_context_get_primary_image_handle(context.get(), &primary);
    const std::unique_ptr<heif_image_handle, HandleDeleter> handle(primary);
    if (error.code != heif_error_Ok) {
        if (bytes.wanted_more && head_size < file_size) return Inspection::need_more;
        refuse(reader, "not a readable HEIF file (%s)", error.message);
        return Inspection::refused;
    }
    claim->width = heif_image_handle_get_width(handle.get());
    claim->height = heif_image_handle_get_height(handle.get());
    if (!check_picture_size(claim->width, claim->height, "HEIF", reader)) return Inspection::refused;
    // The coded pictures may lie anywhere in the file.
    claim->most_bytes = whole_file_bytes(file_size, reader);
    claim->larger_refused = false;
    return Inspection::claimed;
}

bool decode_heif(const std::uint8_t* data, std::size_t size, const Reader& reader, Picture* picture) {
    const Library library;
    const std::unique_ptr<heif_context, ContextDeleter> context(heif_context_alloc());
    if (!context) return refuse(reader, "no memory for the HEIF decoder");
    heif_error error = heif_context_read_from_memory_without_copy(context.get(), data, size, nullptr);
    if (error.code != heif_error_Ok) return refuse(reader, "not a readable HEIF file (%s)", error.message);
    heif_image_handle* primary = nullptr;
    error = heif_context_get_primary_image_handle(context.get(), &primary);
    const std::unique_ptr<heif_image_handle, HandleDeleter> handle(primary);
    if (error.code != heif_error_Ok) return refuse(reader, "not a readable HEIF file (%s)", error.message);

    // The size after the file's own turns and crops: the size decoded.
    const std::int32_t width = heif_image_handle_get_width(handle.get());
    const std::int32_t height = heif_image_handle_get_height(handle.get());
    if (!check_picture_size(width, height, "HEIF", reader)) return false;

    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    // dav1d, libheif's first choice for AV1, prints its complaints about a
    // damaged file to stderr; libaom keeps them to itself, so the refusal
    // stays one line.
    const std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif_decoding_options_alloc());
    if (!options) return refuse(reader, "no memory for the HEIF decoder");
    if (has_decoder(heif_compression_AV1, "aom")) options->decoder_id = "aom";
    heif_image* decoded_image = nullptr;
    error = heif_decode_image(handle.get(), &decoded_image, heif_colorspace_RGB,
                              alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                              options.get());
    const std::unique_ptr<heif_image, ImageDeleter> image(decoded_image);
    if (error.code != heif_error_Ok) return refuse(reader, "HEIF data cannot be decoded (%s)", error.message);
    int pitch = 0;
    const std::uint8_t* rows = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &pitch);
    if (rows == nullptr || heif_image_get_width(image.get(), heif_channel_interleaved) != width ||
        heif_image_get_height(image.get(), heif_channel_interleaved) != height) {
        return refuse(reader, "HEIF data cannot be decoded (no picture of the size the file gives)");
    }
    if (!allocate_picture(width, height, reader, picture)) return false;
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
    if (!icc) return refuse(reader, "no memory for the colour profile");
    if (icc_size == 0 || heif_image_handle_get_raw_color_profile(handle.get(), icc.get()).code != heif_error_Ok) {
        return true;
    }
    return convert_to_srgb(icc.get(), icc_size, reader, picture);
}

}  // namespace posterink::formats
