// The formats read, told apart by their first bytes.
#include "formats/sniff.h"

#include <cstring>
#include <string>

#include "formats/messages.h"

namespace posterink {
namespace formats {
namespace {

// The length n is passed in rather than taken from the string, because several signatures hold
// null bytes that strlen would stop at. The size test comes first, so a short or empty input fails
// to match before memcmp can read past its end.
bool starts_with(const std::uint8_t* data, std::size_t size, const char* magic, std::size_t n,
                 std::size_t at = 0) {
    return size >= at + n && std::memcmp(data + at, magic, n) == 0;
}

bool is_png(const std::uint8_t* data, std::size_t size) {
    return starts_with(data, size, "\x89PNG\r\n\x1a\n", 8);
}

bool is_jpeg(const std::uint8_t* data, std::size_t size) {
    return starts_with(data, size, "\xFF\xD8\xFF", 3);
}

bool is_webp(const std::uint8_t* data, std::size_t size) {
    // Bytes 4 to 7 hold the RIFF size, which differs from file to file and is skipped, so a match
    // needs 12 bytes.
    return starts_with(data, size, "RIFF", 4) && starts_with(data, size, "WEBP", 4, 8);
}

// Classic and BigTIFF, either byte order.
bool is_tiff(const std::uint8_t* data, std::size_t size) {
    // After the byte order mark comes 42 (an asterisk) for classic TIFF or 43 (a plus) for
    // BigTIFF, as two bytes in that order: 2A 00 after II, 00 2A after MM.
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
    // The box's four-byte length comes first, which puts its type at offset 4 and the major brand
    // at 8. Compatible brands further on are not looked at, so a file that names heic only there
    // gives null.
    if (!starts_with(data, size, "ftyp", 4, 4)) return nullptr;
    for (const Brand& b : kBrands) {
        if (starts_with(data, size, b.brand, 4, 8)) return b.name;
    }
    return nullptr;
}

// Answering with a name or null, not true or false, gives this the same signature as heif_kind,
// whose name depends on the brand, so one table can hold them all.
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
// A format built without its library keeps its row in kFormats, with null pointers. It is still
// recognised, and decode_picture can then name the library and package it needs instead of calling
// the file unknown.
constexpr Inspect kPngInspect = inspect_png;
constexpr Decoder kPngDecoder = decode_png;
#else
constexpr Inspect kPngInspect = nullptr;
constexpr Decoder kPngDecoder = nullptr;
#endif
#ifdef POSTERINK_HAVE_JPEG
constexpr Inspect kJpegInspect = inspect_jpeg;
constexpr Decoder kJpegDecoder = decode_jpeg;
#else
constexpr Inspect kJpegInspect = nullptr;
constexpr Decoder kJpegDecoder = nullptr;
#endif
#ifdef POSTERINK_HAVE_WEBP
constexpr Inspect kWebpInspect = inspect_webp;
constexpr Decoder kWebpDecoder = decode_webp;
#else
constexpr Inspect kWebpInspect = nullptr;
constexpr Decoder kWebpDecoder = nullptr;
#endif
#ifdef POSTERINK_HAVE_TIFF
constexpr Inspect kTiffInspect = inspect_tiff;
constexpr Decoder kTiffDecoder = decode_tiff;
#else
constexpr Inspect kTiffInspect = nullptr;
constexpr Decoder kTiffDecoder = nullptr;
#endif
#ifdef POSTERINK_HAVE_HEIF
constexpr Inspect kHeifInspect = inspect_heif;
constexpr Decoder kHeifDecoder = decode_heif;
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

}  // namespace

bool is_core_bmp(const std::uint8_t* data, std::size_t size) {
    // The 14-byte file header and the 12-byte core header make 26. The second header opens with
    // its own size, little-endian, so 12 is stored at offset 14 as 12, 0, 0, 0.
    return size >= 26 && data[0] == 'B' && data[1] == 'M' && data[14] == 12 && data[15] == 0 &&
           data[16] == 0 && data[17] == 0;
}

const Format* format_of(const std::uint8_t* data, std::size_t size, const char** name) {
    for (const Format& f : kFormats) {
        // Written on every try, so *name is null after a search that finds nothing.
        if ((*name = f.kind(data, size)) != nullptr) return &f;
    }
    return nullptr;
}

const char* unsupported_format(const std::uint8_t* data, std::size_t size) {
    struct Magic {
        const char* bytes;
        std::size_t length;
        std::size_t at;
        const char* name;
    };
    // JPEG XL has two rows, one for its container and one for the bare codestream.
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
        // Without the white space test, a text that begins with "P3x" would match too.
        return "Netpbm (PNM)";
    }
    return nullptr;
}

// In read_picture_file, true hands the file to read_bmp24_in_bands and false sends it through
// read_input.
bool for_library_reader(const std::uint8_t* head, std::size_t size) {
    const char* name = nullptr;
    if (format_of(head, size, &name) != nullptr || is_core_bmp(head, size) ||
        unsupported_format(head, size) != nullptr) {
        return false;
    }
    // A bitmap cut off inside its headers goes to the library reader as well, and the fields below
    // are read only when the headers are complete.
    if (size < kBmpHeadersBytes || head[0] != 'B' || head[1] != 'M') return true;
    const auto u16 = [&](std::size_t at) { return static_cast<std::uint32_t>(head[at] | (head[at + 1] << 8)); };
    const auto u32 = [&](std::size_t at) { return u16(at) | (u16(at + 2) << 16); };
    // The height is signed: FF FF FF FF is -1, a picture stored top row first, which fails the
    // test below and so goes through read_input.
    const auto height = static_cast<std::int32_t>(u32(22));
    // In order: an info header of 40 bytes or more, 24 bits per pixel, no compression, rows stored
    // bottom first.
    return u32(14) >= 40 && u16(28) == 24 && u32(30) == 0 && height > 0;
}

Inspect inspector_for(const std::uint8_t* head, std::size_t size) {
    const char* name = nullptr;
    // This may be null for a format not built in. read_input then skips the size claim, and
    // decode_picture refuses the file from the bytes already read.
    if (const Format* format = format_of(head, size, &name)) return format->inspect;
    if (unsupported_format(head, size) != nullptr) return nullptr;
    if (is_core_bmp(head, size) || (size >= kBmpHeadersBytes && head[0] == 'B' && head[1] == 'M')) {
        return inspect_bmp;
    }
    return nullptr;
}

}  // namespace formats

namespace {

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

}  // namespace

// The list is joined on the first call and kept, so the pointer stays valid between calls and the
// caller must not free it.
const char* formats_read() {
    static const std::string list = formats::joined(kRead, sizeof kRead / sizeof kRead[0]);
    return list.c_str();
}

}  // namespace posterink
