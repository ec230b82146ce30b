/*
 * Loads the sample bitmap, resamples it to the requested size and lends the result to the
 * benchmarks. photo() looks in its per-size cache first and scales the sample only on a miss.
 * Pictures are lent by const reference, so a benchmark that changes pixels works on its own copy.
 * The cache has no lock, so calls must not overlap.
 */
#include "photo.h"

#include <stdlib.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <utility>

#include "bmp/bmp24.h"
#include "image/heap.h"

namespace posterink::bench {

namespace {

Photo load_sample() {
    Photo s;
    HeapPtr<std::uint8_t> px(load_bmp24(POSTERINK_SAMPLE_BMP, &s.width, &s.height, &s.stride));
    if (!px) throw std::runtime_error("cannot read the sample " POSTERINK_SAMPLE_BMP);
    s.pixels.assign(px.get(), px.get() + static_cast<std::size_t>(s.height) * s.stride);
    return s;
}

// Bilinear interpolation with the pixel centres of both pictures aligned.
Photo scale(const Photo& src, std::int32_t width, std::int32_t height) {
    Photo out;
    out.width = width;
    out.height = height;
    // Rows are padded to a multiple of four bytes: width 641 needs 1923 bytes and gets 1924, while
    // 640 needs exactly 1920.
    out.stride = (3 * width + 3) & ~3;
    out.pixels.assign(static_cast<std::size_t>(height) * out.stride, 0);
    const double sx = static_cast<double>(src.width) / width;
    const double sy = static_cast<double>(src.height) / height;
    for (std::int32_t y = 0; y < height; ++y) {
        // Doubling 320 rows to 640 gives sy = 0.5: y = 0 maps to -0.25, clamped to 0, and y = 639
        // maps to 319.25, clamped to 319.
        double fy = (y + 0.5) * sy - 0.5;
        fy = fy < 0 ? 0 : (fy > src.height - 1 ? src.height - 1 : fy);
        const auto y0 = static_cast<std::int32_t>(fy);
        // The last source row is its own lower neighbour, which keeps the reads inside the
        // picture.
        const std::int32_t y1 = y0 + 1 < src.height ? y0 + 1 : y0;
        const double ty = fy - y0;
        for (std::int32_t x = 0; x < width; ++x) {
            double fx = (x + 0.5) * sx - 0.5;
            fx = fx < 0 ? 0 : (fx > src.width - 1 ? src.width - 1 : fx);
            const auto x0 = static_cast<std::int32_t>(fx);
            const std::int32_t x1 = x0 + 1 < src.width ? x0 + 1 : x0;
            const double tx = fx - x0;
            for (std::int32_t c = 0; c < 3; ++c) {
                auto at = [&](std::int32_t xx, std::int32_t yy) {
                    return static_cast<double>(
                        src.pixels[static_cast<std::size_t>(yy) * src.stride + 3 * xx + c]);
                };
                const double top = at(x0, y0) * (1 - tx) + at(x1, y0) * tx;
                const double bottom = at(x0, y1) * (1 - tx) + at(x1, y1) * tx;
                out.pixels[static_cast<std::size_t>(y) * out.stride + 3 * x + c] =
                    static_cast<std::uint8_t>(top * (1 - ty) + bottom * ty + 0.5);
            }
        }
    }
    return out;
}

}  // namespace

const Photo& photo(std::int32_t width, std::int32_t height) {
    // Map nodes do not move when others are added, so references returned earlier stay valid.
    static std::map<std::pair<std::int32_t, std::int32_t>, Photo> cache;
    auto it = cache.find({width, height});
    if (it == cache.end()) {
        static const Photo sample = load_sample();
        it = cache.emplace(std::make_pair(width, height), scale(sample, width, height)).first;
    }
    return it->second;
}

void write_photo(const std::string& path, const Photo& p) {
    if (save_bmp24(path.c_str(), p.width, p.height, p.stride, p.pixels.data()) != 1) {
        throw std::runtime_error("cannot write " + path);
    }
}

ScratchDir::ScratchDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "posterink-bench-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real folder name only after this
    // call.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    // With an error code remove_all reports a failed removal instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace posterink::bench
