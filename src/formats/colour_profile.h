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

// The chromaticities of a picture's white point and primaries (CIE x, y).
struct Chromaticities {
    double white[2];
    double red[2];
    double green[2];
    double blue[2];
};

// sRGB's own, D65 white.
constexpr Chromaticities kSrgbChromaticities = {
    {0.3127, 0.3290}, {0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};

// Converts the picture's RGB pixels in place to sRGB from the colours a PNG's
// gAMA and cHRM chunks describe: encoded with file_gamma (the power the
// stored values are of the light's; 0: sRGB's curve) and of the primaries
// given. Nothing in a build without LittleCMS. Returns false, with the
// reader's message set, only when no memory is left.
bool convert_to_srgb_from(double file_gamma, const Chromaticities& primaries, const Reader& reader,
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
