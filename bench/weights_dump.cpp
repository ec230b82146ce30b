// Every colour weight of a few smoothing spreads and the spatial weights of a
// few windows, one exact hexadecimal double a line, so that two builds (the
// native one and the WebAssembly one, whose exp is another C library's) can
// be compared weight by weight:
//   posterink_weights_dump > native.txt
//   node --no-experimental-fetch posterink_weights_dump.cjs > wasm.txt
// then compare the values (not the text: C libraries print subnormals
// differently), for instance with Python's float.fromhex.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "filters/bilateral/weights.h"

int main() {
    using namespace posterink;
    std::vector<double> colour(kMaxColourDistance2 + 1);
    for (double sigma_color : {30.0, 10.0, 50.0, 100.0}) {
        build_colour_weights(colour.data(), kMaxColourDistance2, sigma_color);
        for (double w : colour) std::printf("%a\n", w);
    }
    for (std::int32_t radius : {3, 7, 15}) {
        for (double sigma_space : {3.0, 1.5, 6.5}) {
            std::vector<double> spatial(static_cast<std::size_t>((2 * radius + 1) * (2 * radius + 1)));
            build_spatial_weights(spatial.data(), radius, sigma_space);
            for (double w : spatial) std::printf("%a\n", w);
        }
    }
    return 0;
}
