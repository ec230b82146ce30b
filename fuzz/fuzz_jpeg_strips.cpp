// Arbitrary bytes through the JPEG reader's strips, against TurboJPEG's
// decode of the whole picture: the strips, cut where the input's last bytes
// say, give its pixels exactly, and never succeed where it fails.
#include <turbojpeg.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "formats/jpeg_strips.h"
#include "fuzz_support.h"

namespace {

using posterink::fuzz::require;

// Pictures up to this many pixels, so that a run stays quick.
constexpr long kMostPixels = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    tjhandle handle = tjInitDecompress();
    if (handle == nullptr) return 0;
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colours = 0;
    if (tjDecompressHeader3(handle, data, static_cast<unsigned long>(size), &width, &height,
                            &subsampling, &colours) != 0 ||
        width <= 0 || height <= 0 || static_cast<long>(width) * height > kMostPixels) {
        tjDestroy(handle);
        return 0;
    }
    const std::size_t pitch = 3 * static_cast<std::size_t>(width);
    std::vector<std::uint8_t> whole(pitch * static_cast<std::size_t>(height));
    const bool whole_ok = tjDecompress2(handle, data, static_cast<unsigned long>(size), whole.data(),
                                        width, static_cast<int>(pitch), height, TJPF_BGR,
                                        TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS |
                                            TJFLAG_ACCURATEDCT) == 0;
    tjDestroy(handle);

    // Up to three strips, their starts from the last three bytes.
    std::int32_t starts[3] = {0};
    std::size_t count = 1;
    for (std::size_t i = 1; i <= 2; ++i) {
        const auto row = static_cast<std::int32_t>(data[size - i] % height);
        if (row > starts[count - 1]) starts[count++] = row;
    }
    std::vector<std::uint8_t> strips(whole.size());
    const bool strips_ok = posterink::formats::decode_jpeg_strips(
        data, size, width, height, strips.data(), static_cast<std::ptrdiff_t>(pitch), starts, count,
        data[size - 3] % 4 + 1);
    if (strips_ok) {
        require(whole_ok, "strips decode only what the whole decode does");
        require(std::memcmp(strips.data(), whole.data(), whole.size()) == 0, "the whole decode's pixels");
    }
    return 0;
}
