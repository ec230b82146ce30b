// Transparent pixels flattened onto a white page, the way every reader and
// pixel layout of this library shows them.
#ifndef POSTERINK_IMAGE_OVER_WHITE_H
#define POSTERINK_IMAGE_OVER_WHITE_H

#include <cstdint>

namespace posterink {

// A colour channel c under alpha a over white, both 0..255, rounded.
inline std::uint8_t over_white(std::uint32_t c, std::uint32_t a) {
    // An opaque pixel, the usual one, is its own colour.
    if (a == 255u) return static_cast<std::uint8_t>(c);
    return static_cast<std::uint8_t>((c * a + 255u * (255u - a) + 127u) / 255u);
}

}  // namespace posterink

#endif
