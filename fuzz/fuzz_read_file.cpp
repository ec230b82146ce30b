// Arbitrary bytes as a file opened by name, as the tool opens its input: the
// header step reads the first bytes knowing the file's size, then the reader
// reads on as far as the header's picture can use. Seeded with HEIC and AVIF
// files whose items lie past those first bytes.
// The file is either refused with exactly one "Error: " line and no picture,
// or gives a raster in the shared layout, for a HEIF file the same as its
// bytes decoded in memory give. Nothing is printed, but for a HEIF file, whose HEVC decoder
// (libde265) prints its own diagnostics of a damaged stream.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "formats/picture.h"
#include "fuzz_support.h"

namespace {

using posterink::Picture;
using posterink::fuzz::MemoryFile;
using posterink::fuzz::require;
using posterink::fuzz::StderrCapture;

bool one_error_line(const std::string& message) {
    return message.rfind("Error: ", 0) == 0 && message.find('\n') == std::string::npos;
}

// HEIC, HEIF and AVIF files begin with an 'ftyp' box.
bool is_heif_family(const std::uint8_t* data, std::size_t size) {
    return size >= 8 && std::memcmp(data + 4, "ftyp", 4) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const MemoryFile file("picture");
    file.replace(data, size);
    const posterink::ReadLimits limits;
    Picture picture;
    std::string message;
    bool read = false;
    {
        StderrCapture capture;
        read = posterink::read_picture_file(file.path(), limits, &picture, &message);
        require(capture.finish().empty() || is_heif_family(data, size), "nothing printed");
    }
    if (!read) {
        require(one_error_line(message), "one error line");
        return 0;
    }
    require(message.empty(), "no message on success");
    require(picture.pixels != nullptr, "a raster");
    require(picture.width > 0 && picture.height > 0, "positive dimensions");
    require(picture.stride == ((3 * picture.width + 3) & ~3), "stride from width");

    // A HEIF file read by name is read as far as its boxes say, and then
    // decoded in memory: the whole bytes give the same picture.
    if (!is_heif_family(data, size)) return 0;
    Picture in_memory;
    std::string memory_message;
    {
        StderrCapture capture;
        require(posterink::decode_picture(data, size, "in", limits, &in_memory, &memory_message),
                "the bytes in memory read too");
    }
    require(in_memory.width == picture.width && in_memory.height == picture.height, "same dimensions");
    require(std::memcmp(in_memory.pixels.get(), picture.pixels.get(),
                        static_cast<std::size_t>(picture.height) * picture.stride) == 0,
            "same pixels as from memory");
    return 0;
}
