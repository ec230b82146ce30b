// Arbitrary small files through the whole conversion: it returns 1 with exactly
// one "Error: " line, or 999 silently with an output of the input's geometry
// whose pixels hold only posterised (and possibly darkened) levels.
#include <cstddef>
#include <cstdint>
#include <string>

#include "bmp/bmp24.h"
#include "fuzz_support.h"
#include "image/heap.h"
#include "posterink.h"

namespace {

using posterink::fuzz::Bytes;
using posterink::fuzz::MemoryFile;
using posterink::fuzz::require;

// The smoothing costs 49 exponentials a pixel; bigger claims are skipped so
// that each run stays in the millisecond range.
constexpr std::int64_t kMaxPixels = 4096;

bool is_one_error_line(const std::string& text) {
    return text.rfind("Error: ", 0) == 0 && text.find('\n') == text.size() - 1;
}

// The eight levels 16..240, and those less 80 where outlined (16, 48 and 80
// all falling to 0).
bool is_output_level(std::uint8_t v) {
    if (v == 0) return true;
    return v % 32 == 16 || (v >= 32 && v <= 160 && v % 32 == 0);
}

void check_output(const MemoryFile& output, std::int32_t width, std::int32_t height) {
    std::int32_t w = 0;
    std::int32_t h = 0;
    std::int32_t stride = 0;
    posterink::HeapPtr<std::uint8_t> pixels;
    {
        posterink::fuzz::StderrCapture capture;
        pixels.reset(posterink::load_bmp24(output.path(), &w, &h, &stride));
        require(pixels != nullptr && capture.finish().empty(), "output loads");
    }
    require(w == width && h == height, "output keeps the geometry");
    const Bytes written = output.contents();
    require(written.size() == 54 + static_cast<std::size_t>(h) * stride, "fixed header and block");
    for (std::int32_t y = 0; y < h; ++y) {
        const std::uint8_t* row = pixels.get() + static_cast<std::size_t>(y) * stride;
        for (std::int32_t i = 0; i < stride; ++i) {
            if (i < 3 * w) {
                require(is_output_level(row[i]), "only posterised levels");
            } else {
                require(row[i] == 0, "zero row padding");
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size >= 26) {
        const std::int64_t width = posterink::fuzz::get_i32(data + 18);
        const std::int64_t height = posterink::fuzz::get_i32(data + 22);
        if (width > 0 && height > 0 && width * height > kMaxPixels) return 0;
    }

    static const MemoryFile input("posterink-in");
    static const MemoryFile output("posterink-out");
    input.replace(data, size);
    output.replace(nullptr, 0);

    int result = 0;
    std::string messages;
    {
        posterink::fuzz::StderrCapture capture;
        result = PosterInk(input.wide_path(), output.wide_path());
        messages = capture.finish();
    }
    if (result == POSTERINK_FAILURE) {
        require(is_one_error_line(messages), "one error line on failure");
        return 0;
    }
    require(result == POSTERINK_SUCCESS, "result is 999 or 1");
    require(messages.empty(), "silent on success");
    check_output(output, posterink::fuzz::get_i32(data + 18), posterink::fuzz::get_i32(data + 22));
    return 0;
}
