// Telling formats apart by their first bytes, reading whole inputs, and the
// writers chosen by name.
#include "formats/picture.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "bmp/bmp24.h"
#include "formats/codecs.h"
#include "image/output_file.h"

namespace posterink {
namespace formats {

namespace {

void append_formatted(std::string* to, const char* format, std::va_list args) {
    std::va_list again;
    va_copy(again, args);
    char small[256];
    const int n = std::vsnprintf(small, sizeof small, format, args);
    if (n < 0) {
        va_end(again);
        return;
    }
    if (static_cast<std::size_t>(n) < sizeof small) {
        to->append(small, static_cast<std::size_t>(n));
    } else {
        std::string whole(static_cast<std::size_t>(n) + 1, '\0');
        std::vsnprintf(whole.data(), whole.size(), format, again);
        to->append(whole.data(), static_cast<std::size_t>(n));
    }
    va_end(again);
}

}  // namespace

bool fail(std::string* message, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    *message = "Error: ";
    append_formatted(message, format, args);
    va_end(args);
    return false;
}

bool refuse(const Reader& reader, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    *reader.message = "Error: ";
    *reader.message += reader.label;
    *reader.message += ": ";
    append_formatted(reader.message, format, args);
    va_end(args);
    return false;
}

bool check_picture_size(std::int64_t width, std::int64_t height, const char* kind,
                        const Reader& reader) {
    if (width <= 0 || height <= 0) {
        return refuse(reader, "%s dimensions %lld x %lld are not valid", kind,
                      static_cast<long long>(width), static_cast<long long>(height));
    }
    // Divisions, so that no pair of 64-bit dimensions overflows here. The
    // limit that cannot be raised is named first.
    if (bgr_stride(width) > kMaxPixelBlockBytes / height) {
        return refuse(reader, "%s of %lld x %lld pixels is too large (over 2 GiB of pixel data)",
                      kind, static_cast<long long>(width), static_cast<long long>(height));
    }
    if (width > reader.limits.max_pixels / height) {
        return refuse(reader,
                      "%s of %lld x %lld pixels is over the limit of %lld pixels "
                      "(--max-pixels raises it)",
                      kind, static_cast<long long>(width), static_cast<long long>(height),
                      static_cast<long long>(reader.limits.max_pixels));
    }
    return true;
}

bool allocate_picture(std::int32_t width, std::int32_t height, const Reader& reader,
                      Picture* picture) {
    const auto stride = static_cast<std::int32_t>(bgr_stride(width));
    const std::size_t block = static_cast<std::size_t>(height) * static_cast<std::size_t>(stride);
    picture->pixels.reset(static_cast<std::uint8_t*>(heap_alloc(block)));
    if (!picture->pixels) return refuse(reader, "no memory for a %d x %d picture", width, height);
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

// The first bytes read of any input: enough for every header but a JPEG's
// with large metadata segments before its frame, which is read on in steps
// up to kMostHeaderBytes.
constexpr std::size_t kHeadBytes = std::size_t{64} << 10;
constexpr std::size_t kMostHeaderBytes = std::size_t{16} << 20;

// The bytes of an input read so far, in one heap block.
class InputBytes {
public:
    const std::uint8_t* data() const { return block_.get(); }
    std::size_t size() const { return used_; }
    bool at_end() const { return at_end_; }
    void keep(std::size_t size) { used_ = size < used_ ? size : used_; }

    // Reads on until size() is total or the stream ends; false, with the
    // message set, when memory or the stream fails.
    bool read_to(std::FILE* stream, std::size_t total, const formats::Reader& reader) {
        if (total <= used_ || at_end_) return true;
        if (total > capacity_) {
            HeapPtr<std::uint8_t> larger(static_cast<std::uint8_t*>(heap_alloc(total)));
            if (!larger) return refuse(reader, "no memory for the file");
            if (used_ > 0) std::memcpy(larger.get(), block_.get(), used_);
            block_ = std::move(larger);
            capacity_ = total;
        }
        used_ += std::fread(block_.get() + used_, 1, total - used_, stream);
        if (used_ < total) {
            at_end_ = true;
            if (std::ferror(stream)) return refuse(reader, "read error: %s", std::strerror(errno));
        }
        return true;
    }

private:
    HeapPtr<std::uint8_t> block_;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
    bool at_end_ = false;
};

using Inspect = formats::Inspection (*)(const std::uint8_t*, std::size_t, std::uint64_t,
                                        const formats::Reader&, formats::Claim*);

// The inspector for the first bytes of a file, null for content that is
// refused, or taken for a bitmap, from the first bytes alone.
Inspect inspector_for(const std::uint8_t* head, std::size_t size) {
#ifdef POSTERINK_HAVE_PNG
    if (is_png(head, size)) return formats::inspect_png;
#endif
#ifdef POSTERINK_HAVE_JPEG
    if (is_jpeg(head, size)) return formats::inspect_jpeg;
#endif
    if (is_png(head, size) || is_jpeg(head, size) || unsupported_format(head, size) != nullptr) {
        return nullptr;
    }
    if (is_core_bmp(head, size) || (size >= kBmpHeadersBytes && head[0] == 'B' && head[1] == 'M')) {
        return formats::inspect_bmp;
    }
    return nullptr;
}

// Reads an input from where stream stands: its header first, then no more
// than the picture it claims can use. file_size is formats::kUnknownSize for a stream.
bool read_input(std::FILE* stream, std::uint64_t file_size, const formats::Reader& reader,
                Picture* picture) {
    InputBytes bytes;
    const std::size_t head = file_size < kHeadBytes ? static_cast<std::size_t>(file_size) : kHeadBytes;
    if (!bytes.read_to(stream, head, reader)) return false;
    const Inspect inspect = inspector_for(bytes.data(), bytes.size());
    if (inspect != nullptr) {
        formats::Claim claim;
        formats::Inspection found;
        for (;;) {
            const std::uint64_t known = bytes.at_end() ? bytes.size() : file_size;
            found = inspect(bytes.data(), bytes.size(), known, reader, &claim);
            if (found != formats::Inspection::need_more || bytes.at_end()) break;
            if (bytes.size() >= kMostHeaderBytes) {
                return refuse(reader, "the header goes on past %zu bytes", kMostHeaderBytes);
            }
            const std::size_t more = 4 * bytes.size();
            if (!bytes.read_to(stream, file_size < more ? static_cast<std::size_t>(file_size) : more,
                               reader)) {
                return false;
            }
        }
        if (found == formats::Inspection::refused) return false;
        if (found == formats::Inspection::claimed) {
            if (claim.larger_refused && file_size != formats::kUnknownSize && file_size > claim.most_bytes) {
                return refuse(reader,
                              "%llu bytes are more than a %lld x %lld picture can use "
                              "(at most %llu)",
                              static_cast<unsigned long long>(file_size),
                              static_cast<long long>(claim.width),
                              static_cast<long long>(claim.height),
                              static_cast<unsigned long long>(claim.most_bytes));
            }
            // One byte more than can be used tells a stream that goes on.
            const std::uint64_t wanted =
                file_size != formats::kUnknownSize ? std::min(file_size, claim.most_bytes) : claim.most_bytes + 1;
            if (!bytes.read_to(stream, static_cast<std::size_t>(wanted), reader)) return false;
            if (bytes.size() > claim.most_bytes) {
                if (claim.larger_refused) {
                    return refuse(reader,
                                  "the data goes on past %llu bytes, more than a %lld x %lld "
                                  "picture can use",
                                  static_cast<unsigned long long>(claim.most_bytes),
                                  static_cast<long long>(claim.width),
                                  static_cast<long long>(claim.height));
                }
                bytes.keep(static_cast<std::size_t>(claim.most_bytes));
            }
        }
    }
    return decode_picture(bytes.data(), bytes.size(), reader.label, reader.limits, picture,
                          reader.message);
}

// The width and height a plain bitmap's header gives, held to the pixel
// limit alone: every other refusal is the library reader's, in its words.
bool plain_bitmap_within_limit(const std::uint8_t* head, const formats::Reader& reader) {
    const auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(head[at] | (head[at + 1] << 8) | (head[at + 2] << 16)) |
               (static_cast<std::uint32_t>(head[at + 3]) << 24);
    };
    const std::int64_t width = static_cast<std::int32_t>(u32(18));
    const std::int64_t height = static_cast<std::int32_t>(u32(22));
    if (width <= 0 || height <= 0 || width * height <= reader.limits.max_pixels ||
        bgr_stride(width) > kMaxPixelBlockBytes / height) {
        return true;
    }
    return formats::check_picture_size(width, height, "BMP", reader);
}

}  // namespace

bool decode_picture(const std::uint8_t* data, std::size_t size, const char* label,
                    const ReadLimits& limits, Picture* picture, std::string* message) {
    const formats::Reader reader{label, limits, message};
    bool read = false;
    if (is_png(data, size)) {
#ifdef POSTERINK_HAVE_PNG
        read = formats::decode_png(data, size, reader, picture);
#else
        return refuse(reader, "PNG pictures need a posterink built with libspng (Debian: libspng-dev)");
#endif
    } else if (is_jpeg(data, size)) {
#ifdef POSTERINK_HAVE_JPEG
        read = formats::decode_jpeg(data, size, reader, picture);
#else
        return refuse(reader,
                      "JPEG pictures need a posterink built with TurboJPEG (Debian: libturbojpeg0-dev)");
#endif
    } else if (const char* name = unsupported_format(data, size)) {
        return refuse(reader, "%s pictures are not supported (%s %s)", name, kBuilt.names,
                      std::strchr(kBuilt.names, ' ') != nullptr ? "are" : "is");
    } else if (is_core_bmp(data, size)) {
        read = formats::decode_bmp(data, size, reader, picture);
    } else if (size < 14) {
        *message = "Error: read file header";
    } else if (size < kBmpHeadersBytes) {
        *message = "Error: read info header";
    } else if (data[0] != 'B' || data[1] != 'M') {
        *message = "Error: not a BMP file";
    } else {
        read = formats::decode_bmp(data, size, reader, picture);
    }
    if (!read) picture->pixels.reset();
    return read;
}

bool read_picture_stream(std::FILE* stream, const char* label, const ReadLimits& limits,
                         Picture* picture, std::string* message) {
    const formats::Reader reader{label, limits, message};
    const bool read = read_input(stream, formats::kUnknownSize, reader, picture);
    if (!read) picture->pixels.reset();
    return read;
}

bool read_picture_file(const char* path, const ReadLimits& limits, Picture* picture,
                       std::string* message) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        *message = std::string("Error: cannot open input ") + path;
        return false;
    }
    const formats::Reader reader{path, limits, message};
    // A pipe or a device cannot be read twice, nor its size known: it is
    // read as a stream.
    struct stat info {};
    if (fstat(fileno(file), &info) == 0 &&
        (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode) || S_ISSOCK(info.st_mode))) {
        const bool read = read_picture_stream(file, path, limits, picture, message);
        std::fclose(file);
        return read;
    }
    std::uint8_t head[kBmpHeadersBytes];
    const std::size_t got = std::fread(head, 1, sizeof head, file);
    bool read = false;
    std::rewind(file);
    if (!for_library_reader(head, got)) {
        read = read_input(file, static_cast<std::uint64_t>(info.st_size), reader, picture);
    } else if (got < kBmpHeadersBytes || head[0] != 'B' || head[1] != 'M' ||
               plain_bitmap_within_limit(head, reader)) {
        const char* failure = nullptr;
        picture->pixels.reset(
            read_bmp24(file, &picture->width, &picture->height, &picture->stride, &failure));
        read = picture->pixels != nullptr;
        if (!read) *message = failure;
    }
    std::fclose(file);
    if (!read) picture->pixels.reset();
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
                          ConstBgrRaster pixels, std::string* message) {
    bool written = false;
    switch (format) {
        case PictureFormat::bmp: {
            const char* failure = nullptr;
            written = write_bmp24(stream, width, height, stride, pixels, &failure) == 1;
            if (!written) *message = failure;
            break;
        }
#ifdef POSTERINK_HAVE_PNG
        case PictureFormat::png:
            written = formats::encode_png(stream, width, height, stride, pixels, message);
            break;
#endif
#ifdef POSTERINK_HAVE_JPEG
        case PictureFormat::jpeg:
            written = formats::encode_jpeg(stream, jpeg_quality, width, height, stride, pixels,
                                           message);
            break;
#endif
        default:
            // format_from_name and format_from_word give only the formats built.
            return formats::fail(message, "write pixel data");
    }
    if (written && std::fflush(stream) != 0) return formats::fail(message, "write pixel data");
    return written;
}

bool write_picture_file(const char* path, PictureFormat format, int jpeg_quality,
                        std::int32_t width, std::int32_t height, std::int32_t stride,
                        ConstBgrRaster pixels, const OutputRules& rules, std::string* message) {
    OutputFile output;
    if (!open_output(&output, path, rules)) {
        switch (output.refusal) {
            case OutputRefusal::no_new_file:
                return formats::fail(message, "cannot make a new file beside %s: %s", path,
                                     std::strerror(errno));
            case OutputRefusal::not_a_file:
                return formats::fail(message,
                                     "%s is not a regular file, and a batch run replaces only files",
                                     path);
            default:
                return formats::fail(message, "cannot open output %s", path);
        }
    }
    if (!write_picture_stream(output.stream, format, jpeg_quality, width, height, stride, pixels,
                              message)) {
        discard_output(&output);
        return false;
    }
    if (!commit_output(&output)) return formats::fail(message, "write pixel data");
    return true;
}

}  // namespace posterink
