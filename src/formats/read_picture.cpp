// Reading a whole input header first: the header's claim is checked
// before the rest is read, and no more is read than that picture can use.
#include "formats/picture.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "bmp/bmp24.h"
#include "formats/bmp_bands.h"
#include "formats/codecs.h"
#include "formats/limits.h"
#include "formats/messages.h"
#include "formats/sniff.h"
#include "image/shown_name.h"

namespace posterink {
namespace {

using formats::explain_bitmap_refusal;
using formats::for_library_reader;
using formats::Format;
using formats::format_of;
using formats::Inspect;
using formats::inspector_for;
using formats::is_core_bmp;
using formats::kBmpHeadersBytes;
using formats::not_a_picture;
using formats::refuse;
using formats::unsupported_format;
using formats::within_memory;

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

}  // namespace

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
        *message = "Error: cannot open input " + shown_name(std::string(path)) + ": " +
                   std::strerror(errno);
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

}  // namespace posterink
