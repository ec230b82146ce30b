// Colours as the picture's file describes them, turned into sRGB: an
// embedded ICC profile converted with LittleCMS, and CMYK ink turned into
// light. Every picture the tool writes is sRGB, without a profile of its own.
#ifndef POSTERINK_FORMATS_COLOUR_PROFILE_H
#define POSTERINK_FORMATS_COLOUR_PROFILE_H

#include <cstddef>
#include <cstdint>

#include "formats/codecs.h"
#include "formats/picture.h"

namespace posterink::formats {

// Converts the picture's pixels in place from the colours of the ICC profile
// (RGB, or grey for a grey picture) to sRGB, perceptual intent. A profile that
// cannot be read, or whose colour space is not the picture's, is ignored, as
// viewers ignore it; so is every profile in a build without LittleCMS.
// Returns false, with the reader's message set, only when no memory is left.
bool convert_to_srgb(const std::uint8_t* icc, std::size_t icc_size, const Reader& reader,
                     Picture* picture);

// Turns rows of CMYK samples (4 bytes a pixel, rows top-down, pitch bytes
// apart) into the BGR pixels of out (rows top-down, out_pitch bytes apart).
// inverted: each sample is 255 minus the ink, as Adobe's programs store CMYK
// JPEG. With a CMYK ICC profile (and LittleCMS) the profile converts the ink
// to sRGB; without one each channel is the light its ink and the black let
// through, (255 - ink) * (255 - black) / 255, rounded.
void cmyk_to_bgr(const std::uint8_t* cmyk, std::size_t pitch, std::int32_t width,
                 std::int32_t height, bool inverted, const std::uint8_t* icc,
                 std::size_t icc_size, std::uint8_t* out, std::size_t out_pitch);

}  // namespace posterink::formats

#endif
