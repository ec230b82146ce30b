/*
 * Adds a mark to JPEG and WebP files already encoded in memory as they are written to a stream,
 * and tells the format of a file on disk and whether it bears the mark. The writers splice in a
 * segment or chunk without touching the picture data, and pass a file of unexpected layout through
 * unchanged. On the way back, the first bytes choose the format, and a scanner for it walks the
 * chunk or segment headers. The scanners compare exact lengths and bytes with the same constants
 * the writers use, so changing a constant makes files marked earlier read as unmarked.
 */
#include "formats/mark.h"

#include <cstring>
#include <memory>
#include <vector>

#include "formats/sniff.h"

namespace posterink::formats {
namespace {

void put_u32le(std::uint8_t* at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) at[k] = static_cast<std::uint8_t>(v >> (8 * k));
}

void put_u24le(std::uint8_t* at, std::uint32_t v) {
    for (int k = 0; k < 3; ++k) at[k] = static_cast<std::uint8_t>(v >> (8 * k));
}

// Each byte is widened before its shift: as an int, a top byte of 0x80 or more would be shifted
// into the sign bit.
std::uint32_t u32le(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

std::uint32_t u32be(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) << 24 | static_cast<std::uint32_t>(at[1]) << 16 |
           static_cast<std::uint32_t>(at[2]) << 8 | static_cast<std::uint32_t>(at[3]);
}

// An empty write succeeds without touching the stream, as when the XMP chunk needs no pad byte; a
// short write is a failure.
bool put(std::FILE* stream, const void* bytes, std::size_t size) {
    return size == 0 || std::fwrite(bytes, 1, size, stream) == size;
}

// The array ends in a NUL that is not part of the packet, hence sizeof kXmp - 1 wherever its size
// is used.
const char kXmp[] =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
    "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\""
    " xmp:CreatorTool=\"PosterInk\"/>"
    "</rdf:RDF></x:xmpmeta><?xpacket end=\"r\"?>";

// Seeks from the start of the file, so callers need not care where the last read stopped. A short
// read is false, which also ends the scanners' loops at the end of the file.
bool read_at(std::FILE* file, long offset, std::uint8_t* into, std::size_t size) {
    return std::fseek(file, offset, SEEK_SET) == 0 && std::fread(into, 1, size, file) == size;
}

// A tEXt chunk "Software" = "PosterInk" before the first IDAT.
bool png_marked(std::FILE* file) {
    // The first chunk follows the 8-byte PNG signature.
    long at = 8;
    std::uint8_t head[8];
    for (int chunks = 0; chunks < 10000 && read_at(file, at, head, 8); ++chunks) {
        const std::uint32_t length = u32be(head);
        if (std::memcmp(head + 4, "IDAT", 4) == 0 || length > (1u << 30)) return false;
        // The keyword's NUL is counted, since tEXt separates keyword and text with one; the NUL
        // after the text is not. "Software" and "PosterInk" make 9 + 9 = 18.
        constexpr std::size_t kWant = sizeof kPngMarkKeyword + sizeof kMarkText - 1;
        if (std::memcmp(head + 4, "tEXt", 4) == 0 && length == kWant) {
            std::uint8_t text[kWant];
            if (!read_at(file, at + 8, text, kWant)) return false;
            // Another text of the same length does not end the search, as a PNG may hold several
            // tEXt chunks.
            if (std::memcmp(text, kPngMarkKeyword, sizeof kPngMarkKeyword) == 0 &&
                std::memcmp(text + sizeof kPngMarkKeyword, kMarkText, sizeof kMarkText - 1) == 0) {
                return true;
            }
        }
        // Length, type and CRC take 4 bytes each: from IHDR at 8, with 13 bytes of data, to 8 + 12
        // + 13 = 33.
        at += 12 + static_cast<long>(length);
    }
    return false;
}

// A COM segment "PosterInk" before the first scan.
bool jpeg_marked(std::FILE* file) {
    long at = 2;
    std::uint8_t head[4];
    for (int segments = 0; segments < 10000 && read_at(file, at, head, 4); ++segments) {
        // Stops at the start of scan (DA), the end of image (D9) or where no marker stands.
        if (head[0] != 0xFF || head[1] == 0xDA || head[1] == 0xD9) return false;
        const std::size_t length = static_cast<std::size_t>(head[2]) << 8 | head[3];
        // The length counts its own two bytes, so a smaller one is malformed.
        if (length < 2) return false;
        if (head[1] == 0xFE && length == 2 + sizeof kMarkText - 1) {
            std::uint8_t text[sizeof kMarkText - 1];
            // The first comment of the right length decides the answer; later ones are not looked
            // at.
            return read_at(file, at + 4, text, sizeof text) &&
                   std::memcmp(text, kMarkText, sizeof text) == 0;
        }
        at += 2 + static_cast<long>(length);
    }
    return false;
}

// An XMP chunk naming PosterInk as its creator.
bool webp_marked(std::FILE* file) {
    long at = 12;
    std::uint8_t head[8];
    for (int chunks = 0; chunks < 10000 && read_at(file, at, head, 8); ++chunks) {
        const std::uint32_t length = u32le(head + 4);
        if (std::memcmp(head, "XMP ", 4) == 0 && length == sizeof kXmp - 1) {
            std::vector<std::uint8_t> xmp(length);
            return read_at(file, at + 8, xmp.data(), length) &&
                   std::memcmp(xmp.data(), kXmp, length) == 0;
        }
        if (length > (1u << 30)) return false;
        // RIFF pads odd chunks to an even size without counting the pad byte: a length of 5 moves
        // on 8 + 6 = 14. The cap above keeps the addition from wrapping.
        at += 8 + static_cast<long>(length + (length & 1));
    }
    return false;
}

}  // namespace

bool write_marked_jpeg(std::FILE* stream, const std::uint8_t* file, std::size_t size) {
    // After SOI, and after a JFIF APP0, which must come first.
    std::size_t at = 2;
    // SOI and the APP0 marker take 4 bytes and the length counts itself, so a usual length of 16
    // puts the comment at 20.
    if (size >= 6 && file[2] == 0xFF && file[3] == 0xE0) at = 4 + (std::size_t{file[4]} << 8 | file[5]);
    // With at no greater than size, the size - at written below cannot wrap.
    if (size < 4 || file[0] != 0xFF || file[1] != 0xD8 || at > size) return put(stream, file, size);
    // The length's high byte is fixed at 0, so the mark may have at most 253 characters.
    std::uint8_t comment[4 + sizeof kMarkText - 1] = {0xFF, 0xFE, 0,
                                                      static_cast<std::uint8_t>(2 + sizeof kMarkText - 1)};
    std::memcpy(comment + 4, kMarkText, sizeof kMarkText - 1);
    return put(stream, file, at) && put(stream, comment, sizeof comment) &&
           put(stream, file + at, size - at);
}

bool write_marked_webp(std::FILE* stream, const std::uint8_t* file, std::size_t size) {
    // The encoder's simple file: RIFF, size, WEBP and one VP8 or VP8L chunk.
    const bool simple = size >= 30 && std::memcmp(file, "RIFF", 4) == 0 &&
                        std::memcmp(file + 8, "WEBP", 4) == 0 &&
                        (std::memcmp(file + 12, "VP8 ", 4) == 0 || std::memcmp(file + 12, "VP8L", 4) == 0);
    // The 30 bytes required reach data[9], the last one read for the dimensions. A file that
    // already begins with VP8X goes out as it is.
    if (!simple) return put(stream, file, size);
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const std::uint8_t* data = file + 20;
    if (file[15] == ' ') {
        // The lossy key frame: start code, then 14-bit dimensions.
        width = (data[6] | data[7] << 8) & 0x3FFF;
        height = (data[8] | data[9] << 8) & 0x3FFF;
    } else {
        // After a signature byte, VP8L packs width - 1 and height - 1 in 14 bits each: 640 x 480
        // is stored as 639 and 479.
        const std::uint32_t bits = u32le(data + 1);
        width = (bits & 0x3FFF) + 1;
        height = ((bits >> 14) & 0x3FFF) + 1;
    }
    // A lossy header can hold a zero, which the width - 1 and height - 1 below would wrap.
    if (width == 0 || height == 0) return put(stream, file, size);
    constexpr std::uint32_t kXmpSize = sizeof kXmp - 1;
    constexpr std::uint32_t kXmpPadded = kXmpSize + (kXmpSize & 1);
    std::uint8_t head[12 + 18];
    std::memcpy(head, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: it sums "WEBP" (4), the VP8X chunk (8 + 10),
    // the original chunk data, the XMP header (8) and the padded packet.
    put_u32le(head + 4, static_cast<std::uint32_t>(4 + 18 + (size - 12) + 8 + kXmpPadded));
    std::memcpy(head + 8, "WEBPVP8X", 8);
    put_u32le(head + 16, 10);
    head[20] = 0x04;  // XMP present
    head[21] = head[22] = head[23] = 0;
    put_u24le(head + 24, width - 1);
    put_u24le(head + 27, height - 1);
    std::uint8_t xmp_head[8];
    std::memcpy(xmp_head, "XMP ", 4);
    // The size without the pad byte, which webp_marked compares with the packet's length.
    put_u32le(xmp_head + 4, kXmpSize);
    const std::uint8_t pad = 0;
    // The new head stands in for the file's first 12 bytes, and the XMP chunk follows the picture
    // data. A failed write stops the rest, leaving what was already written in the stream.
    return put(stream, head, sizeof head) && put(stream, file + 12, size - 12) &&
           put(stream, xmp_head, 8) && put(stream, kXmp, kXmpSize) &&
           put(stream, &pad, kXmpPadded - kXmpSize);
}

ExistingFile inspect_existing_file(const char* path) {
    ExistingFile existing;
    const std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path, "rb"),
                                                                  &std::fclose);
    // A file that cannot be opened gives the default ExistingFile, the same as one whose format is
    // not recognised.
    if (!file) return existing;
    std::uint8_t head[64] = {};
    const std::size_t got = std::fread(head, 1, sizeof head, file.get());
    const char* name = nullptr;
    if (format_of(head, got, &name) != nullptr && name != nullptr) {
        existing.kind = name;
    } else if (got >= 2 && head[0] == 'B' && head[1] == 'M') {
        existing.kind = "BMP";
    }
    // These names must match the spelling format_of gives; for other kinds, BMP among them, marked
    // keeps its default.
    if (existing.kind == "PNG") existing.marked = png_marked(file.get());
    if (existing.kind == "JPEG") existing.marked = jpeg_marked(file.get());
    if (existing.kind == "WebP") existing.marked = webp_marked(file.get());
    return existing;
}

}  // namespace posterink::formats
