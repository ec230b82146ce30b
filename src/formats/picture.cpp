// Telling formats apart by their first bytes, reading whole inputs, and the
// writers chosen by name.
#include "formats/picture.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "bmp/bmp24.h"
#include "formats/codecs.h"
#include "image/output_file.h"

namespace posterink {
namespace formats {

bool refuse(const char* label, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::fprintf(stderr, "Error: %s: ", label);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
    return false;
}

bool within_pixel_limit(std::int64_t width, std::int64_t height, const char* kind,
                        const char* label) {
    if (width > 0 && height > 0 && bgr_stride(width) <= kMaxPixelBlockBytes / height) return true;
    return refuse(label, "%s of %lld x %lld pixels is too large (over 2 GiB of pixel data)", kind,
                  static_cast<long long>(width), static_cast<long long>(height));
}

bool allocate_picture(std::int32_t width, std::int32_t height, const char* label,
                      Picture* picture) {
    const auto stride = static_cast<std::int32_t>(bgr_stride(width));
    const std::size_t block = static_cast<std::size_t>(height) * static_cast<std::size_t>(stride);
    picture->pixels.reset(static_cast<std::uint8_t*>(heap_alloc(block)));
    if (!picture->pixels) return refuse(label, "no memory for a %d x %d picture", width, height);
    picture->width = width;
    picture->height = height;
    picture->stride = stride;
    // Only the row padding: every pixel is written by the decoder.
    const std::size_t pixel_bytes = 3 * static_cast<std::size_t>(width);
    for (std::int32_t row = 0; row < height; ++row) {
        std::memset(picture->pixels.get() + static_cast<std::size_t>(row) * stride + pixel_bytes, 0,
                    static_cast<std::size_t>(stride) - pixel_bytes);
    }
    return true;
}

}  // namespace formats

namespace {

using formats::refuse;

// The formats of this build, in the words each message needs.
struct BuiltFormats {
    const char* names;       // "BMP, PNG and JPEG"
    const char* extensions;  // ".bmp, .png, .jpg, .jpeg"
    const char* words;       // "bmp, png, jpg, jpeg"
};
#if defined(POSTERINK_HAVE_PNG) && defined(POSTERINK_HAVE_JPEG)
constexpr BuiltFormats kBuilt = {"BMP, PNG and JPEG", ".bmp, .png, .jpg, .jpeg", "bmp, png, jpg, jpeg"};
#elif defined(POSTERINK_HAVE_PNG)
constexpr BuiltFormats kBuilt = {"BMP and PNG", ".bmp, .png", "bmp, png"};
#elif defined(POSTERINK_HAVE_JPEG)
constexpr BuiltFormats kBuilt = {"BMP and JPEG", ".bmp, .jpg, .jpeg", "bmp, jpg, jpeg"};
#else
constexpr BuiltFormats kBuilt = {"BMP", ".bmp", "bmp"};
#endif

constexpr std::size_t kBmpHeadersBytes = 54;

bool starts_with(const std::uint8_t* data, std::size_t size, const char* magic, std::size_t n,
                 std::size_t at = 0) {
    return size >= at + n && std::memcmp(data + at, magic, n) == 0;
}

bool is_png(const std::uint8_t* data, std::size_t size) {
    return starts_with(data, size, "\x89PNG\r\n\x1a\n", 8);
}

// A bitmap with the 12-byte OS/2 header, shorter than the library's headers.
bool is_core_bmp(const std::uint8_t* data, std::size_t size) {
    return size >= 26 && data[0] == 'B' && data[1] == 'M' && data[14] == 12 && data[15] == 0 &&
           data[16] == 0 && data[17] == 0;
}

bool is_jpeg(const std::uint8_t* data, std::size_t size) {
    return starts_with(data, size, "\xFF\xD8\xFF", 3);
}

// Formats that are recognised, and refused by name.
const char* unsupported_format(const std::uint8_t* data, std::size_t size) {
    struct Magic {
        const char* bytes;
        std::size_t length;
        std::size_t at;
        const char* name;
    };
    static const Magic kMagics[] = {
        {"GIF8", 4, 0, "GIF"},
        {"II*\0", 4, 0, "TIFF"},
        {"MM\0*", 4, 0, "TIFF"},
        {"WEBP", 4, 8, "WebP"},
        {"ftypavif", 8, 4, "AVIF"},
        {"ftypheic", 8, 4, "HEIC"},
        {"ftypheix", 8, 4, "HEIC"},
        {"ftypmif1", 8, 4, "HEIF"},
        {"\0\0\0\x0CjP  ", 8, 0, "JPEG 2000"},
        {"\0\0\0\x0CJXL ", 8, 0, "JPEG XL"},
        {"\xFF\x0A", 2, 0, "JPEG XL"},
        {"qoif", 4, 0, "QOI"},
        {"8BPS", 4, 0, "Photoshop"},
        {"%PDF", 4, 0, "PDF"},
        {"\x76\x2F\x31\x01", 4, 0, "OpenEXR"},
        {"BA", 2, 0, "OS/2 bitmap array"},
        {"CI", 2, 0, "OS/2 colour icon"},
        {"CP", 2, 0, "OS/2 colour pointer"},
        {"IC", 2, 0, "OS/2 icon"},
        {"PT", 2, 0, "OS/2 pointer"},
    };
    for (const Magic& m : kMagics) {
        if (starts_with(data, size, m.bytes, m.length, m.at) &&
            (m.at != 8 || starts_with(data, size, "RIFF", 4))) {
            return m.name;
        }
    }
    // Netpbm: "P1" to "P7" and white space.
    if (size >= 3 && data[0] == 'P' && data[1] >= '1' && data[1] <= '7' &&
        (data[2] == '\n' || data[2] == ' ' || data[2] == '\r' || data[2] == '\t')) {
        return "Netpbm (PNM)";
    }
    return nullptr;
}

// A file the library's own reader takes in full, or refuses in its own
// words: anything that starts as no other format known here does and is not
// one of the bitmap kinds only this subsystem reads.
bool for_library_reader(const std::uint8_t* head, std::size_t size) {
    if (is_png(head, size) || is_jpeg(head, size) || is_core_bmp(head, size) ||
        unsupported_format(head, size) != nullptr) {
        return false;
    }
    if (size < kBmpHeadersBytes || head[0] != 'B' || head[1] != 'M') return true;
    const auto u16 = [&](std::size_t at) { return static_cast<std::uint32_t>(head[at] | (head[at + 1] << 8)); };
    const auto u32 = [&](std::size_t at) { return u16(at) | (u16(at + 2) << 16); };
    const auto height = static_cast<std::int32_t>(u32(22));
    return u32(14) >= 40 && u16(28) == 24 && u32(30) == 0 && height > 0;
}

bool read_stream(std::FILE* stream, const char* label, HeapPtr<std::uint8_t>* bytes,
                 std::size_t* size) {
    std::size_t capacity = 1 << 16;
    std::size_t used = 0;
    bytes->reset(static_cast<std::uint8_t*>(heap_alloc(capacity)));
    for (;;) {
        if (!*bytes) return refuse(label, "no memory for the file");
        const std::size_t n = std::fread(bytes->get() + used, 1, capacity - used, stream);
        used += n;
        if (used < capacity) break;
        if (capacity > SIZE_MAX / 2) return refuse(label, "the file is too large");
        HeapPtr<std::uint8_t> larger(static_cast<std::uint8_t*>(heap_alloc(capacity * 2)));
        if (larger) std::memcpy(larger.get(), bytes->get(), used);
        *bytes = std::move(larger);
        capacity *= 2;
    }
    if (std::ferror(stream)) return refuse(label, "read error: %s", std::strerror(errno));
    *size = used;
    return true;
}

}  // namespace

bool decode_picture(const std::uint8_t* data, std::size_t size, const char* label,
                    Picture* picture) {
    bool read = false;
    if (is_png(data, size)) {
#ifdef POSTERINK_HAVE_PNG
        read = formats::decode_png(data, size, label, picture);
#else
        return refuse(label, "PNG pictures need a posterink built with libspng (Debian: libspng-dev)");
#endif
    } else if (is_jpeg(data, size)) {
#ifdef POSTERINK_HAVE_JPEG
        read = formats::decode_jpeg(data, size, label, picture);
#else
        return refuse(label,
                      "JPEG pictures need a posterink built with TurboJPEG (Debian: libturbojpeg0-dev)");
#endif
    } else if (const char* name = unsupported_format(data, size)) {
        return refuse(label, "%s pictures are not supported (%s %s)", name, kBuilt.names,
                      std::strchr(kBuilt.names, ' ') != nullptr ? "are" : "is");
    } else if (is_core_bmp(data, size)) {
        read = formats::decode_bmp(data, size, label, picture);
    } else if (size < 14) {
        std::fputs("Error: read file header\n", stderr);
    } else if (size < kBmpHeadersBytes) {
        std::fputs("Error: read info header\n", stderr);
    } else if (data[0] != 'B' || data[1] != 'M') {
        std::fputs("Error: not a BMP file\n", stderr);
    } else {
        read = formats::decode_bmp(data, size, label, picture);
    }
    if (!read) picture->pixels.reset();
    return read;
}

bool read_picture_stream(std::FILE* stream, const char* label, Picture* picture) {
    HeapPtr<std::uint8_t> bytes;
    std::size_t size = 0;
    if (!read_stream(stream, label, &bytes, &size)) return false;
    return decode_picture(bytes.get(), size, label, picture);
}

bool read_picture_file(const char* path, Picture* picture) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "Error: cannot open input %s\n", path);
        return false;
    }
    // A pipe or a device cannot be read twice: all of it is read here.
    struct stat info {};
    if (fstat(fileno(file), &info) == 0 &&
        (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode) || S_ISSOCK(info.st_mode))) {
        const bool read = read_picture_stream(file, path, picture);
        std::fclose(file);
        return read;
    }
    std::uint8_t head[kBmpHeadersBytes];
    const std::size_t got = std::fread(head, 1, sizeof head, file);
    if (for_library_reader(head, got)) {
        std::fclose(file);
        picture->pixels.reset(load_bmp24(path, &picture->width, &picture->height, &picture->stride));
        return picture->pixels != nullptr;
    }
    std::rewind(file);
    const bool read = read_picture_stream(file, path, picture);
    std::fclose(file);
    return read;
}

const char* known_extensions() { return kBuilt.extensions; }

const char* known_format_words() { return kBuilt.words; }

const char* formats_built() { return kBuilt.names; }

bool format_from_word(const char* word, PictureFormat* format) {
    struct Name {
        const char* word;
        PictureFormat format;
    };
    static const Name kNames[] = {
        {"bmp", PictureFormat::bmp},
#ifdef POSTERINK_HAVE_PNG
        {"png", PictureFormat::png},
#endif
#ifdef POSTERINK_HAVE_JPEG
        {"jpg", PictureFormat::jpeg},
        {"jpeg", PictureFormat::jpeg},
#endif
    };
    for (const Name& n : kNames) {
        if (strcasecmp(word, n.word) == 0) {
            *format = n.format;
            return true;
        }
    }
    return false;
}

bool format_from_name(const char* name, PictureFormat* format) {
    const char* slash = std::strrchr(name, '/');
    const char* base = slash == nullptr ? name : slash + 1;
    const char* dot = std::strrchr(base, '.');
    // ".profile" is a name, not an extension.
    if (dot == nullptr || dot == base) {
        *format = PictureFormat::bmp;
        return true;
    }
    return format_from_word(dot + 1, format);
}

const char* extension_of(PictureFormat format) {
    switch (format) {
        case PictureFormat::png: return ".png";
        case PictureFormat::jpeg: return ".jpg";
        default: return ".bmp";
    }
}

bool write_picture_stream(std::FILE* stream, PictureFormat format, [[maybe_unused]] int jpeg_quality,
                          std::int32_t width, std::int32_t height, std::int32_t stride,
                          ConstBgrRaster pixels, [[maybe_unused]] std::int32_t threads) {
    bool written = false;
    switch (format) {
        case PictureFormat::bmp:
            written = write_bmp24(stream, width, height, stride, pixels) == 1;
            break;
#ifdef POSTERINK_HAVE_PNG
        case PictureFormat::png:
            written = formats::encode_png(stream, width, height, stride, pixels, threads);
            break;
#endif
#ifdef POSTERINK_HAVE_JPEG
        case PictureFormat::jpeg:
            written = formats::encode_jpeg(stream, jpeg_quality, width, height, stride, pixels);
            break;
#endif
        default:
            // format_from_name and format_from_word give only the formats built.
            std::fputs("Error: write pixel data\n", stderr);
            break;
    }
    if (written && std::fflush(stream) != 0) {
        std::fputs("Error: write pixel data\n", stderr);
        return false;
    }
    return written;
}

bool write_picture_file(const char* path, PictureFormat format, int jpeg_quality,
                        std::int32_t width, std::int32_t height, std::int32_t stride,
                        ConstBgrRaster pixels, std::int32_t threads) {
    if (format == PictureFormat::bmp) return save_bmp24(path, width, height, stride, pixels) == 1;
    OutputFile output;
    if (!open_output(&output, path)) {
        std::fprintf(stderr, "Error: cannot open output %s\n", path);
        return false;
    }
    if (!write_picture_stream(output.stream, format, jpeg_quality, width, height, stride, pixels,
                              threads)) {
        discard_output(&output);
        return false;
    }
    if (!commit_output(&output)) {
        std::fputs("Error: write pixel data\n", stderr);
        return false;
    }
    return true;
}

}  // namespace posterink
