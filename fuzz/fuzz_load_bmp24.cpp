// Arbitrary bytes as a bitmap file: the loader either refuses them with exactly
// one of its messages or returns the file's pixel block as stored, which the
// writer then saves and the loader reads back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "bmp/bmp24.h"
#include "fuzz_support.h"
#include "image/heap.h"

namespace {

using posterink::HeapPtr;
using posterink::fuzz::Bytes;
using posterink::fuzz::MemoryFile;
using posterink::fuzz::require;
using posterink::fuzz::StderrCapture;

struct Loaded {
    HeapPtr<std::uint8_t> pixels;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t stride = 0;
    std::string messages;
};

Loaded load(const MemoryFile& file) {
    Loaded r;
    StderrCapture capture;
    r.pixels.reset(posterink::load_bmp24(file.path(), &r.width, &r.height, &r.stride));
    r.messages = capture.finish();
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const MemoryFile input("bmp-in");
    static const MemoryFile output("bmp-out");
    input.replace(data, size);

    const Loaded first = load(input);
    if (!first.pixels) {
        require(posterink::fuzz::is_loader_refusal(first.messages), "one loader message");
        return 0;
    }
    require(first.messages.empty(), "silent on success");
    require(first.width > 0 && first.height > 0, "positive dimensions");
    require(first.stride == ((3 * first.width + 3) & ~3), "stride from width");

    // The block is read from the header's offset, exactly as many bytes as
    // the dimensions call for, and all of them must lie in the file.
    const std::size_t block = static_cast<std::size_t>(first.height) * first.stride;
    const std::size_t offset = posterink::fuzz::get_u32(data + 10);
    require(offset <= size && block <= size - offset, "block inside the file");
    require(std::memcmp(first.pixels.get(), data + offset, block) == 0, "block as stored");

    {
        StderrCapture capture;
        const int saved = posterink::save_bmp24(output.path(), first.width, first.height,
                                                first.stride, first.pixels.get());
        require(saved == 1 && capture.finish().empty(), "saved silently");
    }
    const Bytes written = output.contents();
    require(written.size() == 54 + block, "fixed header and the block");

    const Loaded again = load(output);
    require(again.pixels != nullptr && again.messages.empty(), "saved file loads");
    require(again.width == first.width && again.height == first.height &&
                again.stride == first.stride,
            "same geometry after a round trip");
    require(std::memcmp(again.pixels.get(), first.pixels.get(), block) == 0,
            "same block after a round trip");
    return 0;
}
