// Telling formats apart by their first bytes, reading whole inputs, and the
// writers chosen by name.
#include "formats/picture.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>

#include "bmp/bmp24.h"
#include "formats/codecs.h"
#include "image/output_file.h"

namespace posterink {
namespace formats {

bool refuse(const char* label, const char* format, ...) {
    // The format libraries' own words may hold line breaks: the message
    // stays one line.
    char text[1024];
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == ' ')) text[--n] = '\0';
    for (char* c = text; *c != '\0'; ++c) {
        if (*c == '\n' || *c == '\r') *c = ' ';
    }
    std::fprintf(stderr, "Error: %s: %s\n", label, text);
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

// The formats of this build, in the order every list gives them.
const char* const kRead[] = {
    "BMP",
#ifdef POSTERINK_HAVE_PNG
    "PNG",
#endif
#ifdef POSTERINK_HAVE_JPEG
    "JPEG",
#endif
#ifdef POSTERINK_HAVE_WEBP
    "WebP",
#endif
#ifdef POSTERINK_HAVE_TIFF
    "TIFF",
#endif
#ifdef POSTERINK_HAVE_HEIF
    "HEIC",
    "AVIF",
#endif
};

struct Written {
    PictureFormat format;
    const char* name;
    const char* word;  // for -f and the extension
};
const Written kWritten[] = {
    {PictureFormat::bmp, "BMP", "bmp"},
#ifdef POSTERINK_HAVE_PNG
    {PictureFormat::png, "PNG", "png"},
#endif
#ifdef POSTERINK_HAVE_JPEG
    {PictureFormat::jpeg, "JPEG", "jpg"},
    {PictureFormat::jpeg, nullptr, "jpeg"},
#endif
#ifdef POSTERINK_HAVE_WEBP
    {PictureFormat::webp, "WebP", "webp"},
#endif
};

// "A, B and C".
std::string joined(const char* const* names, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) out += i + 1 == n ? " and " : ", ";
        out += names[i];
    }
    return out;
}

std::string written_list(const char* before, const char* between) {
    std::string out;
    for (const Written& w : kWritten) {
        if (!out.empty()) out += between;
        out += before;
        out += w.word;
    }
    return out;
}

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

bool is_webp(const std::uint8_t* data, std::size_t size) {
    return starts_with(data, size, "RIFF", 4) && starts_with(data, size, "WEBP", 4, 8);
}

// Classic and BigTIFF, either byte order.
bool is_tiff(const std::uint8_t* data, std::size_t size) {
    return starts_with(data, size, "II*\0", 4) || starts_with(data, size, "MM\0*", 4) ||
           starts_with(data, size, "II+\0", 4) || starts_with(data, size, "MM\0+", 4);
}

// The major brand of an ISO base media file ("ftyp" box first) that holds
// HEIF pictures: what the file is called in messages, or null.
const char* heif_kind(const std::uint8_t* data, std::size_t size) {
    struct Brand {
        const char* brand;
        const char* name;
    };
    static const Brand kBrands[] = {
        {"heic", "HEIC"}, {"heix", "HEIC"}, {"heim", "HEIC"}, {"heis", "HEIC"}, {"hevc", "HEIC"},
        {"hevx", "HEIC"}, {"mif1", "HEIF"}, {"msf1", "HEIF"}, {"avif", "AVIF"}, {"avis", "AVIF"},
    };
    if (!starts_with(data, size, "ftyp", 4, 4)) return nullptr;
    for (const Brand& b : kBrands) {
        if (starts_with(data, size, b.brand, 4, 8)) return b.name;
    }
    return nullptr;
}

using Decoder = bool (*)(const std::uint8_t*, std::size_t, const char*, Picture*);

// A format this tool reads where its library was found, and the library it
// needs where not.
struct Reader {
    const char* (*kind)(const std::uint8_t*, std::size_t);  // the name, or null
    Decoder decode;                                            // null when not built
    const char* library;
    const char* package;
};

const char* png_kind(const std::uint8_t* data, std::size_t size) {
    return is_png(data, size) ? "PNG" : nullptr;
}
const char* jpeg_kind(const std::uint8_t* data, std::size_t size) {
    return is_jpeg(data, size) ? "JPEG" : nullptr;
}
const char* webp_kind(const std::uint8_t* data, std::size_t size) {
    return is_webp(data, size) ? "WebP" : nullptr;
}
const char* tiff_kind(const std::uint8_t* data, std::size_t size) {
    return is_tiff(data, size) ? "TIFF" : nullptr;
}

#ifdef POSTERINK_HAVE_PNG
constexpr Decoder kPngDecoder = formats::decode_png;
#else
constexpr Decoder kPngDecoder = nullptr;
#endif
#ifdef POSTERINK_HAVE_JPEG
constexpr Decoder kJpegDecoder = formats::decode_jpeg;
#else
constexpr Decoder kJpegDecoder = nullptr;
#endif
#ifdef POSTERINK_HAVE_WEBP
constexpr Decoder kWebpDecoder = formats::decode_webp;
#else
constexpr Decoder kWebpDecoder = nullptr;
#endif
#ifdef POSTERINK_HAVE_TIFF
constexpr Decoder kTiffDecoder = formats::decode_tiff;
#else
constexpr Decoder kTiffDecoder = nullptr;
#endif
#ifdef POSTERINK_HAVE_HEIF
constexpr Decoder kHeifDecoder = formats::decode_heif;
#else
constexpr Decoder kHeifDecoder = nullptr;
#endif

const Reader kReaders[] = {
    {png_kind, kPngDecoder, "libspng", "libspng-dev"},
    {jpeg_kind, kJpegDecoder, "TurboJPEG", "libturbojpeg0-dev"},
    {webp_kind, kWebpDecoder, "libwebp", "libwebp-dev"},
    {tiff_kind, kTiffDecoder, "libtiff", "libtiff-dev"},
    {heif_kind, kHeifDecoder, "libheif", "libheif-dev"},
};

const Reader* reader_for(const std::uint8_t* data, std::size_t size, const char** name) {
    for (const Reader& r : kReaders) {
        if ((*name = r.kind(data, size)) != nullptr) return &r;
    }
    return nullptr;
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
        if (starts_with(data, size, m.bytes, m.length, m.at)) return m.name;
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
    const char* name = nullptr;
    if (reader_for(head, size, &name) != nullptr || is_core_bmp(head, size) ||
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
    const char* name = nullptr;
    if (const Reader* reader = reader_for(data, size, &name)) {
        if (reader->decode == nullptr) {
            return refuse(label, "%s pictures need a posterink built with %s (Debian: %s)", name,
                          reader->library, reader->package);
        }
        read = reader->decode(data, size, label, picture);
    } else if ((name = unsupported_format(data, size)) != nullptr) {
        return refuse(label, "%s pictures are not supported (%s %s)", name, formats_read(),
                      std::strchr(formats_read(), ' ') != nullptr ? "are" : "is");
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

const char* known_extensions() {
    static const std::string list = written_list(".", ", ");
    return list.c_str();
}

const char* known_format_words() {
    static const std::string list = written_list("", ", ");
    return list.c_str();
}

const char* formats_read() {
    static const std::string list = joined(kRead, sizeof kRead / sizeof kRead[0]);
    return list.c_str();
}

const char* formats_written() {
    static const std::string list = [] {
        const char* names[sizeof kWritten / sizeof kWritten[0]] = {};
        std::size_t n = 0;
        for (const Written& w : kWritten) {
            if (w.name != nullptr) names[n++] = w.name;
        }
        return joined(names, n);
    }();
    return list.c_str();
}

bool format_from_word(const char* word, PictureFormat* format) {
    for (const Written& w : kWritten) {
        if (strcasecmp(word, w.word) == 0) {
            *format = w.format;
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
        case PictureFormat::webp: return ".webp";
        default: return ".bmp";
    }
}

bool write_picture_stream(std::FILE* stream, PictureFormat format, [[maybe_unused]] int quality,
                          std::int32_t width, std::int32_t height, std::int32_t stride,
                          ConstBgrRaster pixels) {
    bool written = false;
    switch (format) {
        case PictureFormat::bmp:
            written = write_bmp24(stream, width, height, stride, pixels) == 1;
            break;
#ifdef POSTERINK_HAVE_PNG
        case PictureFormat::png:
            written = formats::encode_png(stream, width, height, stride, pixels);
            break;
#endif
#ifdef POSTERINK_HAVE_JPEG
        case PictureFormat::jpeg:
            written = formats::encode_jpeg(stream, quality, width, height, stride, pixels);
            break;
#endif
#ifdef POSTERINK_HAVE_WEBP
        case PictureFormat::webp:
            written = formats::encode_webp(stream, quality, width, height, stride, pixels);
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

bool write_picture_file(const char* path, PictureFormat format, int quality,
                        std::int32_t width, std::int32_t height, std::int32_t stride,
                        ConstBgrRaster pixels) {
    if (format == PictureFormat::bmp) return save_bmp24(path, width, height, stride, pixels) == 1;
    OutputFile output;
    if (!open_output(&output, path)) {
        std::fprintf(stderr, "Error: cannot open output %s\n", path);
        return false;
    }
    if (!write_picture_stream(output.stream, format, quality, width, height, stride, pixels)) {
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
