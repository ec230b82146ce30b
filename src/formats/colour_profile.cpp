// Colour management with LittleCMS where the build has it, and the plain
// CMYK formula where there is no profile to follow.
#include "formats/colour_profile.h"

#ifdef POSTERINK_HAVE_LCMS
#include <lcms2.h>
#endif

#include <cstring>
#include <memory>

#include "formats/codecs.h"

namespace posterink::formats {
namespace {

#ifdef POSTERINK_HAVE_LCMS
// Brings decoded pixels to sRGB along two paths: convert_to_srgb rewrites a finished BGR raster in
// place, while cmyk_to_bgr reads ink from one buffer and writes BGR to another. Both ask
// transform_to_srgb for a LittleCMS transform, and a null one means there is no profile to follow.
// The first then leaves the pixels as they are, and the second falls back on the formula in light.
// Profiles and transforms are held by owning pointers, so every early return releases them.
struct ProfileDeleter {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileDeleter>;

struct TransformDeleter {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

// A transform from the profile into sRGB, or null when there is none or it
// is not of the colour space the pixels are in.
Transform transform_to_srgb(const Profile& source, cmsColorSpaceSignature pixels_space,
                            cmsUInt32Number input_format) {
    if (!source || cmsGetColorSpace(source.get()) != pixels_space) return Transform();
    const Profile srgb(cmsCreate_sRGBProfile());
    if (!srgb) return Transform();
    return Transform(cmsCreateTransform(source.get(), input_format, srgb.get(), TYPE_BGR_8,
                                        INTENT_PERCEPTUAL, 0));
}

// The embedded profile, or null when there is none or it cannot be read.
Profile open_profile(const std::uint8_t* icc, std::size_t icc_size) {
    if (icc == nullptr || icc_size == 0) return Profile();
    return Profile(cmsOpenProfileFromMem(icc, static_cast<cmsUInt32Number>(icc_size)));
}

// Converts the picture with the profile, RGB or grey; false only when no
// memory is left.
bool convert_with(const Profile& profile, const Reader& reader, Picture* picture) {
    const std::size_t width = static_cast<std::size_t>(picture->width);
    const std::size_t stride = static_cast<std::size_t>(picture->stride);
    std::uint8_t* pixels = picture->pixels.get();
    if (Transform rgb = transform_to_srgb(profile, cmsSigRgbData, TYPE_BGR_8)) {
        for (std::int32_t y = 0; y < picture->height; ++y) {
            std::uint8_t* row = pixels + static_cast<std::size_t>(y) * stride;
            cmsDoTransform(rgb.get(), row, row, static_cast<cmsUInt32Number>(width));
        }
        return true;
    }
    // A grey picture's raster holds each value three times: one is read.
    if (Transform grey = transform_to_srgb(profile, cmsSigGrayData, TYPE_GRAY_8)) {
        const HeapPtr<std::uint8_t> values(static_cast<std::uint8_t*>(heap_alloc(width)));
        if (!values) return refuse(reader, "no memory for the colour conversion");
        for (std::int32_t y = 0; y < picture->height; ++y) {
            std::uint8_t* row = pixels + static_cast<std::size_t>(y) * stride;
            for (std::size_t x = 0; x < width; ++x) values.get()[x] = row[3 * x];
            cmsDoTransform(grey.get(), values.get(), row, static_cast<cmsUInt32Number>(width));
        }
    }
    return true;
}
#endif

// Adding 127 rounds to nearest: ink 100 and black 50 give 155 * 205 = 31775, which becomes 125
// where plain division gives 124.
std::uint8_t light(std::uint32_t ink, std::uint32_t black) {
    return static_cast<std::uint8_t>(((255u - ink) * (255u - black) + 127u) / 255u);
}

}  // namespace

bool convert_to_srgb([[maybe_unused]] const std::uint8_t* icc,
                     [[maybe_unused]] std::size_t icc_size, [[maybe_unused]] const Reader& reader,
                     [[maybe_unused]] Picture* picture) {
#ifdef POSTERINK_HAVE_LCMS
    return convert_with(open_profile(icc, icc_size), reader, picture);
#else
    return true;
#endif
}

bool convert_to_srgb_from([[maybe_unused]] double file_gamma,
                          [[maybe_unused]] const Chromaticities& primaries,
                          [[maybe_unused]] const Reader& reader, [[maybe_unused]] Picture* picture) {
#ifdef POSTERINK_HAVE_LCMS
    const cmsCIExyY white = {primaries.white[0], primaries.white[1], 1};
    const cmsCIExyYTRIPLE triple = {{primaries.red[0], primaries.red[1], 1},
                                    {primaries.green[0], primaries.green[1], 1},
                                    {primaries.blue[0], primaries.blue[1], 1}};
    // The stored values are the light to the power file_gamma: decoding
    // raises them to its inverse. Without a gamma, sRGB's own curve.
    const double srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve* curve = file_gamma > 0 ? cmsBuildGamma(nullptr, 1 / file_gamma)
                                         : cmsBuildParametricToneCurve(nullptr, 4, srgb);
    if (curve == nullptr) return refuse(reader, "no memory for the colour conversion");
    cmsToneCurve* curves[3] = {curve, curve, curve};
    const Profile profile(cmsCreateRGBProfile(&white, &triple, curves));
    cmsFreeToneCurve(curve);
    return convert_with(profile, reader, picture);
#else
    return true;
#endif
}

void cmyk_to_bgr(const std::uint8_t* cmyk, std::size_t pitch, std::int32_t width,
                 std::int32_t height, bool inverted, [[maybe_unused]] const std::uint8_t* icc,
                 [[maybe_unused]] std::size_t icc_size, std::uint8_t* out,
                 std::size_t out_pitch) {
#ifdef POSTERINK_HAVE_LCMS
    // TYPE_CMYK_8_REV reads 255 minus the ink.
    if (Transform profile = transform_to_srgb(open_profile(icc, icc_size), cmsSigCmykData,
                                              inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8)) {
        for (std::int32_t y = 0; y < height; ++y) {
            cmsDoTransform(profile.get(), cmyk + static_cast<std::size_t>(y) * pitch,
                           out + static_cast<std::size_t>(y) * out_pitch,
                           static_cast<cmsUInt32Number>(width));
        }
        return;
    }
#endif
    const std::uint32_t flip = inverted ? 255u : 0u;
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* in = cmyk + static_cast<std::size_t>(y) * pitch;
        std::uint8_t* row = out + static_cast<std::size_t>(y) * out_pitch;
        for (std::int32_t x = 0; x < width; ++x, in += 4, row += 3) {
            const std::uint32_t black = in[3] ^ flip;
            row[0] = light(in[2] ^ flip, black);
            row[1] = light(in[1] ^ flip, black);
            row[2] = light(in[0] ^ flip, black);
        }
    }
}

}  // namespace posterink::formats
