// Telling formats apart by their first bytes, reading whole inputs, and the
// writers chosen by name.
#include "formats/picture.h"

#include <strings.h>
#include <sys/resource.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/sysinfo.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>

#include "bmp/bmp24.h"
#include "formats/bmp_bands.h"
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
    std::string text;
    append_formatted(&text, format, args);
    va_end(args);
    // The format libraries' own words may hold line breaks: the message
    // stays one line.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    *reader.message = "Error: ";
    *reader.message += reader.label;
    *reader.message += ": ";
    *reader.message += text;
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

using Decoder = bool (*)(const std::uint8_t*, std::size_t, const formats::Reader&, Picture*);
using Inspect = formats::Inspection (*)(const std::uint8_t*, std::size_t, std::uint64_t,
                                        const formats::Reader&, formats::Claim*);

// A format this tool reads where its library was found, and the library it
// needs where not.
struct Format {
    const char* (*kind)(const std::uint8_t*, std::size_t);  // the name, or null
    Inspect inspect;                                           // null when not built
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
constexpr Inspect kPngInspect = formats::inspect_png;
constexpr Decoder kPngDecoder = formats::decode_png;
#else
constexpr Inspect kPngInspect = nullptr;
constexpr Decoder kPngDecoder = nullptr;
#endif
#ifdef POSTERINK_HAVE_JPEG
constexpr Inspect kJpegInspect = formats::inspect_jpeg;
constexpr Decoder kJpegDecoder = formats::decode_jpeg;
#else
constexpr Inspect kJpegInspect = nullptr;
constexpr Decoder kJpegDecoder = nullptr;
#endif
#ifdef POSTERINK_HAVE_WEBP
constexpr Inspect kWebpInspect = formats::inspect_webp;
constexpr Decoder kWebpDecoder = formats::decode_webp;
#else
constexpr Inspect kWebpInspect = nullptr;
constexpr Decoder kWebpDecoder = nullptr;
#endif
#ifdef POSTERINK_HAVE_TIFF
constexpr Inspect kTiffInspect = formats::inspect_tiff;
constexpr Decoder kTiffDecoder = formats::decode_tiff;
#else
constexpr Inspect kTiffInspect = nullptr;
constexpr Decoder kTiffDecoder = nullptr;
#endif
#ifdef POSTERINK_HAVE_HEIF
constexpr Inspect kHeifInspect = formats::inspect_heif;
constexpr Decoder kHeifDecoder = formats::decode_heif;
#else
constexpr Inspect kHeifInspect = nullptr;
constexpr Decoder kHeifDecoder = nullptr;
#endif

const Format kFormats[] = {
    {png_kind, kPngInspect, kPngDecoder, "libspng", "libspng-dev"},
    {jpeg_kind, kJpegInspect, kJpegDecoder, "TurboJPEG", "libturbojpeg0-dev"},
    {webp_kind, kWebpInspect, kWebpDecoder, "libwebp", "libwebp-dev"},
    {tiff_kind, kTiffInspect, kTiffDecoder, "libtiff", "libtiff-dev"},
    {heif_kind, kHeifInspect, kHeifDecoder, "libheif", "libheif-dev"},
};

const Format* format_of(const std::uint8_t* data, std::size_t size, const char** name) {
    for (const Format& f : kFormats) {
        if ((*name = f.kind(data, size)) != nullptr) return &f;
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
    if (format_of(head, size, &name) != nullptr || is_core_bmp(head, size) ||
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

// The inspector for the first bytes of a file, null for content that is
// refused, or taken for a bitmap, from the first bytes alone.
Inspect inspector_for(const std::uint8_t* head, std::size_t size) {
    const char* name = nullptr;
    if (const Format* format = format_of(head, size, &name)) return format->inspect;
    if (unsupported_format(head, size) != nullptr) return nullptr;
    if (is_core_bmp(head, size) || (size >= kBmpHeadersBytes && head[0] == 'B' && head[1] == 'M')) {
        return formats::inspect_bmp;
    }
    return nullptr;
}

// Whether the conversion of a width x height picture, with file_bytes of
// the file held, fits the memory the limits allow.
bool within_memory(std::int64_t width, std::int64_t height, std::uint64_t file_bytes,
                   const formats::Reader& reader) {
    const std::uint64_t needed = conversion_bytes(width, height) + file_bytes;
    if (reader.limits.max_memory == 0 || needed <= reader.limits.max_memory) return true;
    return refuse(reader,
                  "a %lld x %lld picture needs about %llu MiB, more than the %llu MiB this "
                  "process may use",
                  static_cast<long long>(width), static_cast<long long>(height),
                  static_cast<unsigned long long>(needed >> 20),
                  static_cast<unsigned long long>(reader.limits.max_memory >> 20));
}

// Reads on from the header as far as the claimed picture can use, refusing
// a file or stream larger than that where the format does not let it be.
bool read_claimed(std::FILE* stream, std::uint64_t file_size, const formats::Claim& claim,
                  const formats::Reader& reader, InputBytes* bytes) {
    const bool sized = file_size != formats::kUnknownSize;
    if (claim.larger_refused && sized && file_size > claim.most_bytes) {
        return refuse(reader, "%llu bytes are more than a %lld x %lld picture can use (at most %llu)",
                      static_cast<unsigned long long>(file_size), static_cast<long long>(claim.width),
                      static_cast<long long>(claim.height),
                      static_cast<unsigned long long>(claim.most_bytes));
    }
    const std::uint64_t file_bytes = sized ? std::min(file_size, claim.most_bytes) : claim.most_bytes;
    if (!within_memory(claim.width, claim.height, file_bytes, reader)) return false;
    // One byte more than can be used tells a stream that goes on. A stream is
    // read in growing steps, so that a short one never reserves all that its
    // picture could use.
    const std::uint64_t wanted = sized ? file_bytes : claim.most_bytes + 1;
    while (bytes->size() < wanted && !bytes->at_end()) {
        const std::uint64_t step =
            sized ? wanted : std::min<std::uint64_t>(wanted, 2 * bytes->size() + kHeadBytes);
        if (!bytes->read_to(stream, static_cast<std::size_t>(step), reader)) return false;
    }
    if (bytes->size() <= claim.most_bytes) return true;
    if (claim.larger_refused) {
        return refuse(reader, "the data goes on past %llu bytes, more than a %lld x %lld picture can use",
                      static_cast<unsigned long long>(claim.most_bytes),
                      static_cast<long long>(claim.width), static_cast<long long>(claim.height));
    }
    bytes->keep(static_cast<std::size_t>(claim.most_bytes));
    return true;
}

// Reads an input from where stream stands: its header first, then no more
// than the picture it claims can use. file_size is kUnknownSize for a stream.
bool read_input(std::FILE* stream, std::uint64_t file_size, const formats::Reader& reader,
                Picture* picture) {
    InputBytes bytes;
    const std::size_t head = file_size < kHeadBytes ? static_cast<std::size_t>(file_size) : kHeadBytes;
    if (!bytes.read_to(stream, head, reader)) return false;
    if (const Inspect inspect = inspector_for(bytes.data(), bytes.size())) {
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
            const std::size_t had = bytes.size();
            if (!bytes.read_to(stream, file_size < more ? static_cast<std::size_t>(file_size) : more,
                               reader)) {
                return false;
            }
            // All of the file is in: the decoder gives the reason.
            if (bytes.size() == had) break;
        }
        if (found == formats::Inspection::refused) return false;
        if (found == formats::Inspection::claimed &&
            !read_claimed(stream, file_size, claim, reader, &bytes)) {
            return false;
        }
    }
    // Anything else is refused, or read, from what has been read so far.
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
    if (width <= 0 || height <= 0 || bgr_stride(width) > kMaxPixelBlockBytes / height) return true;
    if (width * height > reader.limits.max_pixels) {
        return formats::check_picture_size(width, height, "BMP", reader);
    }
    // The library's reader reads the pixels straight into the raster.
    return within_memory(width, height, 0, reader);
}


// What the tool says for a file that is no picture: its first bytes, as
// text where they are printable, else in hexadecimal.
bool not_a_picture(const std::uint8_t* data, std::size_t size, const formats::Reader& reader) {
    const std::size_t n = std::min<std::size_t>(size, 8);
    bool text = true;
    for (std::size_t i = 0; i < n; ++i) text = text && data[i] >= 0x20 && data[i] < 0x7F && data[i] != '"';
    std::string shown;
    if (text) {
        shown = "\"" + std::string(reinterpret_cast<const char*>(data), n) + "\"";
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            char hex[4];
            std::snprintf(hex, sizeof hex, i == 0 ? "%02x" : " %02x", data[i]);
            shown += hex;
        }
    }
    return refuse(reader, "not a picture of a kind this tool reads (it begins with %s%s)",
                  shown.c_str(), size > n ? " ..." : "");
}

// The library's reader's refusals of a 24-bit bitmap, with the file's name
// and what they mean.
void explain_bitmap_refusal(const char* failure, const formats::Reader& reader) {
    struct Meaning {
        const char* failure;
        const char* meaning;
    };
    static const Meaning kMeanings[] = {
        {"Error: read file header", "the file ends inside its BMP header"},
        {"Error: read info header", "the file ends inside its BMP header"},
        {"Error: not a BMP file", "not a BMP file"},
        {"Error: only 24-bit uncompressed BMP supported", "a BMP of a kind not supported"},
        {"Error: unsupported BMP dimensions",
         "the BMP's width or height is zero, negative, or too large"},
        {"Error: seek pixel data", "the BMP's pixel data offset cannot be reached"},
        {"Error: read pixel data", "the file ends before its pixel data does"},
        {"Error: OOM reading BMP", "no memory for the picture"},
    };
    for (const Meaning& m : kMeanings) {
        if (std::strcmp(failure, m.failure) == 0) {
            refuse(reader, "%s", m.meaning);
            return;
        }
    }
    refuse(reader, "%s", failure + std::strlen("Error: "));
}

}  // namespace

std::uint64_t conversion_bytes(std::int64_t width, std::int64_t height) {
    const auto raster = static_cast<std::uint64_t>(bgr_stride(width)) * static_cast<std::uint64_t>(height);
    const auto plane = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    return 2 * raster + 3 * plane;
}

std::uint64_t memory_available() {
    std::uint64_t least = 0;
    const auto take = [&least](std::uint64_t bytes) {
        if (bytes != 0 && (least == 0 || bytes < least)) least = bytes;
    };
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit limit{};
        if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) take(limit.rlim_cur);
    }
#ifdef __linux__
    struct sysinfo machine {};
    if (sysinfo(&machine) == 0) {
        take((static_cast<std::uint64_t>(machine.totalram) + machine.totalswap) * machine.mem_unit);
    }
#endif
    return least;
}

bool decode_picture(const std::uint8_t* data, std::size_t size, const char* label,
                    const ReadLimits& limits, Picture* picture, std::string* message) {
    const formats::Reader reader{label, limits, message};
    bool read = false;
    const char* name = nullptr;
    if (const Format* format = format_of(data, size, &name)) {
        if (format->decode == nullptr) {
            return refuse(reader, "%s pictures need a posterink built with %s (Debian: %s)", name,
                          format->library, format->package);
        }
        read = format->decode(data, size, reader, picture);
    } else if ((name = unsupported_format(data, size)) != nullptr) {
        return refuse(reader, "%s pictures are not supported (%s %s)", name, formats_read(),
                      std::strchr(formats_read(), ' ') != nullptr ? "are" : "is");
    } else if (is_core_bmp(data, size)) {
        read = formats::decode_bmp(data, size, reader, picture);
    } else if (size == 0) {
        return refuse(reader, "the file is empty");
    } else if (size < 2 || data[0] != 'B' || data[1] != 'M') {
        return not_a_picture(data, size, reader);
    } else if (size < kBmpHeadersBytes) {
        return refuse(reader, "the file ends inside its BMP header");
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
    const formats::Reader reader{path, limits, message};
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        *message = std::string("Error: cannot open input ") + path + ": " + std::strerror(errno);
        return false;
    }
    // A pipe or a device cannot be read twice, nor its size known: it is
    // read as a stream.
    struct stat info {};
    if (fstat(fileno(file), &info) == 0 &&
        (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode) || S_ISSOCK(info.st_mode))) {
        const bool read = read_picture_stream(file, path, limits, picture, message);
        std::fclose(file);
        return read;
    }
    if (S_ISDIR(info.st_mode)) {
        std::fclose(file);
        return refuse(reader, "is a folder, not a picture");
    }
    std::uint8_t head[kBmpHeadersBytes];
    const std::size_t got = std::fread(head, 1, sizeof head, file);
    bool read = false;
    std::rewind(file);
    if (got < 2 || head[0] != 'B' || head[1] != 'M') {
        // Neither a bitmap nor any other picture known here: said in the
        // tool's words, not the bitmap reader's.
        read = read_input(file, static_cast<std::uint64_t>(info.st_size), reader, picture);
        std::fclose(file);
        if (!read) picture->pixels.reset();
        return read;
    }
    if (!for_library_reader(head, got)) {
        read = read_input(file, static_cast<std::uint64_t>(info.st_size), reader, picture);
    } else if (got < kBmpHeadersBytes || head[0] != 'B' || head[1] != 'M' ||
               plain_bitmap_within_limit(head, reader)) {
        const char* failure = nullptr;
        picture->pixels.reset(read_bmp24_in_bands(file, limits.decode_threads, &picture->width,
                                                  &picture->height, &picture->stride, &failure));
        read = picture->pixels != nullptr;
        if (!read) explain_bitmap_refusal(failure, reader);
    }
    std::fclose(file);
    if (!read) picture->pixels.reset();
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
                          ConstBgrRaster pixels, [[maybe_unused]] ConstBytePlane alpha,
                          std::string* message, [[maybe_unused]] std::int32_t threads) {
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
            written = formats::encode_png(stream, width, height, stride, pixels, alpha, threads,
                                          message);
            break;
#endif
#ifdef POSTERINK_HAVE_JPEG
        case PictureFormat::jpeg:
            written = formats::encode_jpeg(stream, quality, width, height, stride, pixels, message);
            break;
#endif
#ifdef POSTERINK_HAVE_WEBP
        case PictureFormat::webp:
            written = formats::encode_webp(stream, quality, width, height, stride, pixels, message);
            break;
#endif
        default:
            // format_from_name and format_from_word give only the formats built.
            return formats::fail(message, "write pixel data");
    }
    if (written && std::fflush(stream) != 0) return formats::fail(message, "write pixel data");
    return written;
}

bool open_picture_output(const char* path, const OutputRules& rules, OutputFile* output,
                         std::string* message) {
    if (open_output(output, path, rules)) return true;
    switch (output->refusal) {
        case OutputRefusal::no_new_file:
            return formats::fail(message, "cannot make a new file beside %s: %s", path,
                                 std::strerror(errno));
        case OutputRefusal::not_a_file:
            return formats::fail(message,
                                 "%s is not a regular file, and a batch run replaces only files",
                                 path);
        default:
            return formats::fail(message, "cannot open output %s: %s", path, std::strerror(errno));
    }
}

bool finish_picture_output(OutputFile* output, const char* path, bool written, int error,
                           std::string* message) {
    if (!written) {
        discard_output(output);
        if (error != 0) return formats::fail(message, "%s: cannot write: %s", path, std::strerror(error));
        return false;
    }
    if (!commit_output(output)) {
        return formats::fail(message, "%s: cannot write: %s", path,
                             std::strerror(errno != 0 ? errno : EIO));
    }
    return true;
}

bool write_picture_output(OutputFile* output, const char* path, PictureFormat format, int quality,
                          std::int32_t width, std::int32_t height, std::int32_t stride,
                          ConstBgrRaster pixels, ConstBytePlane alpha, std::string* message,
                          std::int32_t threads) {
    // A write that the system refused says why (a full disk, a quota, an
    // input/output error); an encoder's own failure keeps its words.
    errno = 0;
    const bool written = write_picture_stream(output->stream, format, quality, width, height,
                                              stride, pixels, alpha, message, threads);
    return finish_picture_output(output, path, written, errno, message);
}

bool write_picture_file(const char* path, PictureFormat format, int quality,
                        std::int32_t width, std::int32_t height, std::int32_t stride,
                        ConstBgrRaster pixels, ConstBytePlane alpha, const OutputRules& rules,
                        std::string* message, std::int32_t threads) {
    OutputFile output;
    if (!open_picture_output(path, rules, &output, message)) return false;
    return write_picture_output(&output, path, format, quality, width, height, stride, pixels,
                                alpha, message, threads);
}

}  // namespace posterink
