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

// A transform from the embedded profile into sRGB, or null when the profile
// cannot be read or is not of the colour space the pixels are in.
Transform transform_to_srgb(const std::uint8_t* icc, std::size_t icc_size,
                            cmsColorSpaceSignature pixels_space, cmsUInt32Number input_format) {
    if (icc == nullptr || icc_size == 0) return Transform();
    const Profile source(cmsOpenProfileFromMem(icc, static_cast<cmsUInt32Number>(icc_size)));
    // The caller's input_format fixes how many bytes are read per pixel, so a profile of another
    // colour space must not get as far as a transform.
    if (!source || cmsGetColorSpace(source.get()) != pixels_space) return Transform();
    const Profile srgb(cmsCreate_sRGBProfile());
    if (!srgb) return Transform();
    // The transform outlives both profiles, which close on return; LittleCMS allows that. If it
    // cannot be created the result is null, which callers treat like a missing profile.
    return Transform(cmsCreateTransform(source.get(), input_format, srgb.get(), TYPE_BGR_8,
                                        INTENT_PERCEPTUAL, 0));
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
    const std::size_t width = static_cast<std::size_t>(picture->width);
    const std::size_t stride = static_cast<std::size_t>(picture->stride);
    std::uint8_t* pixels = picture->pixels.get();
    if (Transform rgb = transform_to_srgb(icc, icc_size, cmsSigRgbData, TYPE_BGR_8)) {
        // Goes row by row because stride may exceed the 3 * width bytes of pixels. Source and
        // target can be the same row since both are 3 bytes a pixel.
        for (std::int32_t y = 0; y < picture->height; ++y) {
            std::uint8_t* row = pixels + static_cast<std::size_t>(y) * stride;
            cmsDoTransform(rgb.get(), row, row, static_cast<cmsUInt32Number>(width));
        }
        return true;
    }
    // A grey picture's raster holds each value three times: one is read.
    if (Transform grey = transform_to_srgb(icc, icc_size, cmsSigGrayData, TYPE_GRAY_8)) {
        // One row of single grey bytes, reused for each row. Input and output differ in pixel size
        // here, so the conversion cannot run in place.
        const HeapPtr<std::uint8_t> values(static_cast<std::uint8_t*>(heap_alloc(width)));
        if (!values) return refuse(reader, "no memory for the colour conversion");
        for (std::int32_t y = 0; y < picture->height; ++y) {
            std::uint8_t* row = pixels + static_cast<std::size_t>(y) * stride;
            for (std::size_t x = 0; x < width; ++x) values.get()[x] = row[3 * x];
            cmsDoTransform(grey.get(), values.get(), row, static_cast<cmsUInt32Number>(width));
        }
    }
#endif
    // Also reached when no profile applied: the pixels are unchanged and that counts as success.
    return true;
}

void cmyk_to_bgr(const std::uint8_t* cmyk, std::size_t pitch, std::int32_t width,
                 std::int32_t height, bool inverted, [[maybe_unused]] const std::uint8_t* icc,
                 [[maybe_unused]] std::size_t icc_size, std::uint8_t* out,
                 std::size_t out_pitch) {
#ifdef POSTERINK_HAVE_LCMS
    // TYPE_CMYK_8_REV reads 255 minus the ink.
    if (Transform profile = transform_to_srgb(icc, icc_size, cmsSigCmykData,
                                              inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8)) {
        for (std::int32_t y = 0; y < height; ++y) {
            cmsDoTransform(profile.get(), cmyk + static_cast<std::size_t>(y) * pitch,
                           out + static_cast<std::size_t>(y) * out_pitch,
                           static_cast<cmsUInt32Number>(width));
        }
        return;
    }
#endif
    // XOR with 255 equals 255 minus a byte, so an inverted sample of 155 becomes ink 100; XOR with
    // 0 leaves it alone.
    const std::uint32_t flip = inverted ? 255u : 0u;
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* in = cmyk + static_cast<std::size_t>(y) * pitch;
        std::uint8_t* row = out + static_cast<std::size_t>(y) * out_pitch;
        for (std::int32_t x = 0; x < width; ++x, in += 4, row += 3) {
            const std::uint32_t black = in[3] ^ flip;
            // The order reverses: yellow (in[2]) holds back blue, which comes first in BGR, and
            // cyan (in[0]) holds back red, which comes last.
            row[0] = light(in[2] ^ flip, black);
            row[1] = light(in[1] ^ flip, black);
            row[2] = light(in[0] ^ flip, black);
        }
    }
}

}  // namespace posterink::formats
