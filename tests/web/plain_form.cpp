// The smoothing compiled to WebAssembly, every path of its fast form against
// its plain form compiled the same way: with the same exp (musl's, here, not
// glibc's), every byte must be the same. Run under Node:
//   node posterink_plain_form.js PICTURE.bmp...
// prints one line per path and look, and exits 1 if any byte differs.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bmp/bmp24.h"
#include "filters/bilateral/bilateral.h"
#include "filters/bilateral/certified.h"
#include "image/heap.h"

namespace {

struct Smoothing {
    std::int32_t radius;
    double sigma_space;
    double sigma_color;
};

// The library's look, and the far ends of what the page's controls reach.
constexpr Smoothing kSmoothings[] = {{3, 3.0, 30.0}, {1, 0.5, 5.0}, {7, 6.5, 50.25}};

}  // namespace

int main(int argc, char** argv) {
    using namespace posterink;
    std::printf("certified pass on %s\n", certified_target_name());
    int failed = 0;
    for (int a = 1; a < argc; ++a) {
        std::int32_t width = 0, height = 0, stride = 0;
        HeapPtr<std::uint8_t> picture(load_bmp24(argv[a], &width, &height, &stride));
        if (!picture) return 2;
        const std::size_t bytes = static_cast<std::size_t>(height) * static_cast<std::size_t>(stride);
        for (const Smoothing& s : kSmoothings) {
            HeapPtr<std::uint8_t> plain(bilateral_smooth_reference(
                picture.get(), width, height, stride, s.radius, s.sigma_space, s.sigma_color));
            if (!plain) return 2;
            for (BilateralPath path : kBilateralPaths) {
                if (!bilateral_path_supported(path)) continue;
                HeapPtr<std::uint8_t> fast(bilateral_smooth_with(
                    path, picture.get(), width, height, stride, s.radius, s.sigma_space, s.sigma_color));
                if (!fast) return 2;
                std::size_t differing = 0;
                for (std::size_t i = 0; i < bytes; ++i) differing += fast.get()[i] != plain.get()[i];
                std::printf("%s, %s, radius %d, sigma space %g, sigma colour %g: %zu differing bytes\n",
                            argv[a], bilateral_path_name(path), s.radius, s.sigma_space,
                            s.sigma_color, differing);
                if (differing != 0) failed = 1;
            }
        }
    }
    return failed;
}
