/*
 * Encodes small pictures into PNG, JPEG, WebP, TIFF, HEIF and BMP files held in memory, for tests
 * that read them back. Most makers drive the format's own library and return its output as Bytes,
 * empty when encoding fails; TIFF and HEIF go through a temporary file. The BMP maker and the two
 * functions that add Exif or ICC data to a finished JPEG lay out the bytes by hand. The profile
 * functions share rgb_profile and give ICC data that can be passed to the makers.
 */
#include "support/picture_fixture.h"

#include <lcms2.h>
#include <libheif/heif.h>
#include <spng.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/test_files.h"

namespace posterink::testing {

// Types 0 (grey) and 3 (palette index) take the default of one sample per pixel.
int png_channels(int color_type) {
    switch (color_type) {
        case 2: return 3;
        case 4: return 2;
        case 6: return 4;
        default: return 1;
    }
}

Bytes make_png(const PngPicture& png) {
    const int channels = png_channels(png.color_type);
    const std::size_t row_bits = std::size_t{png.width} * channels * png.bit_depth;
    // Rows start on whole bytes: 5 grey pixels of 2 bits make 10 bits, so 2 bytes.
    const std::size_t row_bytes = (row_bits + 7) / 8;
    Bytes image(row_bytes * png.height, 0);
    for (std::uint32_t y = 0; y < png.height; ++y) {
        std::uint8_t* row = image.data() + y * row_bytes;
        for (std::size_t s = 0; s < std::size_t{png.width} * channels; ++s) {
            const std::uint32_t v = png.samples[y * png.width * channels + s];
            if (png.bit_depth == 16) {
                const auto wide = static_cast<std::uint16_t>(v);
                std::memcpy(row + 2 * s, &wide, 2);  // host order, as libspng takes it
            } else if (png.bit_depth == 8) {
                row[s] = static_cast<std::uint8_t>(v);
            } else {
                const std::size_t bit = s * png.bit_depth;
                // Packs from the top bit down: at depth 2, sample 1 starts at bit 2 and is shifted
                // left by 8 - 2 - 2 = 4. The OR needs the zeroed image, and a sample too large for
                // the depth would spill into its neighbour.
                row[bit / 8] |= static_cast<std::uint8_t>(v << (8 - png.bit_depth - bit % 8));
            }
        }
    }

    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = png.width;
    ihdr.height = png.height;
    ihdr.bit_depth = static_cast<std::uint8_t>(png.bit_depth);
    ihdr.color_type = static_cast<std::uint8_t>(png.color_type);
    ihdr.interlace_method = png.interlaced ? 1 : 0;
    spng_set_ihdr(ctx, &ihdr);
    if (!png.palette.empty()) {
        spng_plte plte{};
        // The palette is a run of red, green, blue triples, at most 256 of them, the room
        // plte.entries has.
        plte.n_entries = static_cast<std::uint32_t>(png.palette.size() / 3);
        for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
            plte.entries[i].red = png.palette[3 * i];
            plte.entries[i].green = png.palette[3 * i + 1];
            plte.entries[i].blue = png.palette[3 * i + 2];
        }
        spng_set_plte(ctx, &plte);
    }
    if (!png.icc.empty()) {
        spng_iccp iccp{};
        // 8 bytes take in the terminating null.
        std::memcpy(iccp.profile_name, "profile", 8);
        iccp.profile_len = png.icc.size();
        // The cast only satisfies the struct's non-const field.
        iccp.profile = reinterpret_cast<char*>(const_cast<std::uint8_t*>(png.icc.data()));
        spng_set_iccp(ctx, &iccp);
    }
    // 0 is the perceptual rendering intent.
    if (png.srgb) spng_set_srgb(ctx, 0);
    if (png.gamma > 0) spng_set_gama(ctx, png.gamma);
    if (!png.alphas.empty()) {
        spng_trns trns{};
        // One alpha per palette entry, from entry 0 on; entries beyond the list stay opaque.
        trns.n_type3_entries = static_cast<std::uint32_t>(png.alphas.size());
        std::memcpy(trns.type3_alpha, png.alphas.data(), png.alphas.size());
        spng_set_trns(ctx, &trns);
    }
    Bytes out;
    // SPNG_FMT_PNG says the image is already in the layout of the header set above, so its size
    // must match that header exactly. Finalizing writes the end chunk as well.
    if (spng_encode_image(ctx, image.data(), image.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0) {
        std::size_t length = 0;
        int error = 0;
        auto* encoded = static_cast<std::uint8_t*>(spng_get_png_buffer(ctx, &length, &error));
        if (encoded != nullptr) out.assign(encoded, encoded + length);
        // libspng hands the buffer over to the caller, who has to free it.
        std::free(encoded);
    }
    spng_ctx_free(ctx);
    return out;
}

// Takes tightly packed RGB rows and encodes at quality 90; subsampling is a TJSAMP value. The null
// buffer makes TurboJPEG allocate the output, hence tjFree. A failed encode gives an empty result.
Bytes make_jpeg(const Bytes& rgb, int width, int height, int subsampling, bool progressive) {
    tjhandle handle = tjInitCompress();
    unsigned char* encoded = nullptr;
    unsigned long length = 0;
    const int flags = TJFLAG_ACCURATEDCT | (progressive ? TJFLAG_PROGRESSIVE : 0);
    Bytes out;
    if (tjCompress2(handle, rgb.data(), width, 3 * width, height, TJPF_RGB, &encoded, &length,
                    subsampling, 90, flags) == 0) {
        out.assign(encoded, encoded + length);
    }
    tjFree(encoded);
    tjDestroy(handle);
    return out;
}

// Puts the Exif segment straight after the two-byte start marker and copies the rest of the JPEG
// unchanged. big_endian affects only the TIFF part; the segment's own length is big-endian either
// way.
Bytes with_exif_orientation(const Bytes& jpeg, int orientation, bool big_endian) {
    // APP1: "Exif\0\0", a TIFF header and one IFD holding the orientation.
    const auto u16 = [&](Bytes& b, std::uint32_t v) {
        if (big_endian) {
            b.insert(b.end(), {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
        } else {
            b.insert(b.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
        }
    };
    const auto u32 = [&](Bytes& b, std::uint32_t v) {
        if (big_endian) {
            u16(b, v >> 16);
            u16(b, v & 0xFFFF);
        } else {
            u16(b, v & 0xFFFF);
            u16(b, v >> 16);
        }
    };
    Bytes tiff = big_endian ? Bytes{'M', 'M'} : Bytes{'I', 'I'};
    u16(tiff, 42);
    // The directory follows at once: 2 bytes of order mark, 2 of magic number and 4 of this offset
    // make 8.
    u32(tiff, 8);
    u16(tiff, 1);       // one entry
    u16(tiff, 0x0112);  // orientation
    u16(tiff, 3);       // SHORT
    u32(tiff, 1);
    // A SHORT sits in the first two bytes of the four-byte value field in either byte order, so it
    // is written as a u16 and a filler, not as one u32.
    u16(tiff, static_cast<std::uint32_t>(orientation));
    u16(tiff, 0);
    u32(tiff, 0);  // no next IFD
    Bytes segment = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    // The length counts itself but not the FF E1 marker: 10 + 26 bytes of segment give 34, stored
    // as 00 22.
    const std::size_t length = segment.size() - 2;
    segment[2] = static_cast<std::uint8_t>(length >> 8);
    segment[3] = static_cast<std::uint8_t>(length);
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// Takes four bytes per pixel. TurboJPEG stores such input as YCCK; 4:4:4 keeps the colour at full
// resolution.
Bytes make_cmyk_jpeg(const Bytes& cmyk, int width, int height) {
    tjhandle handle = tjInitCompress();
    unsigned char* encoded = nullptr;
    unsigned long length = 0;
    Bytes out;
    if (tjCompress2(handle, cmyk.data(), width, 4 * width, height, TJPF_CMYK, &encoded, &length,
                    TJSAMP_444, 95, TJFLAG_ACCURATEDCT) == 0) {
        out.assign(encoded, encoded + length);
    }
    tjFree(encoded);
    tjDestroy(handle);
    return out;
}

// Splits the profile over numbered APP2 segments placed right after the start marker. chunk_bytes
// must be from 1 to 65519 for the length to fit 16 bits, and the count must fit one byte. An empty
// profile adds no segment.
Bytes with_icc_profile(const Bytes& jpeg, const Bytes& icc, std::size_t chunk_bytes) {
    // Rounds up: 1000 bytes in chunks of 400 make 3 segments, of 400, 400 and 200 bytes.
    const std::size_t count = (icc.size() + chunk_bytes - 1) / chunk_bytes;
    Bytes out = {jpeg[0], jpeg[1]};
    for (std::size_t c = 0; c < count; ++c) {
        const std::size_t from = c * chunk_bytes;
        const std::size_t n = std::min(chunk_bytes, icc.size() - from);
        // The length field itself, the 12-byte tag, the sequence number and count, then the data.
        const std::size_t length = 2 + 12 + 2 + n;
        for (const std::uint8_t b : {std::uint8_t(0xFF), std::uint8_t(0xE2), std::uint8_t(length >> 8),
                                     std::uint8_t(length)}) {
            out.push_back(b);
        }
        // The explicit 12 keeps the terminating null, which is part of the tag.
        for (const char ch : std::string("ICC_PROFILE", 12)) out.push_back(std::uint8_t(ch));
        // Sequence numbers start at 1.
        out.push_back(static_cast<std::uint8_t>(c + 1));
        out.push_back(static_cast<std::uint8_t>(count));
        for (std::size_t i = 0; i < n; ++i) out.push_back(icc[from + i]);
    }
    for (std::size_t i = 2; i < jpeg.size(); ++i) out.push_back(jpeg[i]);
    return out;
}

namespace {

// Builds a matrix profile with the same curve for all three channels. It takes ownership of curve
// and frees it, so callers can pass a newly built one directly.
Bytes rgb_profile(const cmsCIExyYTRIPLE& primaries, cmsToneCurve* curve) {
    const cmsCIExyY white = {0.3127, 0.3290, 1};  // D65
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsUInt32Number size = 0;
    // With no buffer, this call only reports the size needed; the second one fills it.
    cmsSaveProfileToMem(profile, nullptr, &size);
    Bytes out(size);
    cmsSaveProfileToMem(profile, out.data(), &size);
    cmsCloseProfile(profile);
    cmsFreeToneCurve(curve);
    return out;
}

}  // namespace

Bytes adobe_rgb_profile() {
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
    // 563 / 256 is 2.19921875, the exact gamma of Adobe RGB (1998).
    return rgb_profile(primaries, cmsBuildGamma(nullptr, 563.0 / 256.0));
}

Bytes linear_srgb_profile() {
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
    return rgb_profile(primaries, cmsBuildGamma(nullptr, 1.0));
}

Bytes display_p3_profile() {
    const cmsCIExyYTRIPLE primaries = {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};
    // The sRGB curve: type 4 parametric, gamma 2.4.
    const double srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    return rgb_profile(primaries, cmsBuildParametricToneCurve(nullptr, 4, srgb));
}

// Pixels are packed RGBA or RGB rows. Lossless does not preserve the colour of fully transparent
// pixels, as the simple encoder calls leave libwebp free to change it.
Bytes make_webp(const Bytes& pixels, int width, int height, bool alpha, bool lossless) {
    std::uint8_t* encoded = nullptr;
    const int stride = (alpha ? 4 : 3) * width;
    std::size_t length = 0;
    if (lossless) {
        length = alpha ? WebPEncodeLosslessRGBA(pixels.data(), width, height, stride, &encoded)
                       : WebPEncodeLosslessRGB(pixels.data(), width, height, stride, &encoded);
    } else {
        length = alpha ? WebPEncodeRGBA(pixels.data(), width, height, stride, 90, &encoded)
                       : WebPEncodeRGB(pixels.data(), width, height, stride, 90, &encoded);
    }
    // On failure the length is 0, which gives an empty result.
    Bytes out(encoded, encoded + length);
    WebPFree(encoded);
    return out;
}

// Writes each page with the same samples and tags, then reads the finished file back. Samples come
// one per element, interleaved, with alpha last. Any libtiff failure gives an empty result.
Bytes make_tiff(const TiffPicture& t) {
    TempDir dir;
    const std::string path = dir.file("made.tif");
    TIFF* tiff = TIFFOpen(path.c_str(), t.big_endian ? "wb" : "wl");
    if (tiff == nullptr) return {};
    // RGB (2) and YCbCr (6) have three colour samples; grey and palette pictures have one.
    const int colours = t.photometric == 2 || t.photometric == 6 ? 3 : 1;
    const int samples = colours + (t.alpha != 0 ? 1 : 0);
    for (int page = 0; page < t.pages; ++page) {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, t.width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, t.height);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, t.bit_depth);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
        // YCbCr is claimed only together with JPEG compression, below; with any other compression
        // the rows are stored as plain RGB.
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, t.photometric == 6 ? PHOTOMETRIC_RGB : t.photometric);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, t.compression);
        // The JPEG tags exist only once the compression is set, so this has to follow it.
        if (t.compression == COMPRESSION_JPEG) {
            TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, 95);
            if (t.photometric == 6) {
                TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
                // Lets the rows be handed over as RGB, with the codec converting them to YCbCr.
                TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            }
        }
        if (t.alpha != 0) {
            // 1 means colours already multiplied by alpha; any other non-zero value means they are
            // not.
            const std::uint16_t kind = t.alpha == 1 ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &kind);
        }
        if (t.photometric == 3) {
            // The palette is all the reds, then all the greens, then all the blues: at depth 4
            // they start at 0, 16 and 32, and 48 values are needed.
            const std::size_t n = std::size_t{1} << t.bit_depth;
            TIFFSetField(tiff, TIFFTAG_COLORMAP, t.palette.data(), t.palette.data() + n,
                         t.palette.data() + 2 * n);
        }
        if (!t.icc.empty()) {
            TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(t.icc.size()), t.icc.data());
        }
        if (t.pages > 1) {
            TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
            TIFFSetField(tiff, TIFFTAG_PAGENUMBER, page, t.pages);
        }
        const std::size_t row_bits = std::size_t{t.width} * samples * t.bit_depth;
        const std::size_t row_bytes = (row_bits + 7) / 8;
        // Samples packed into rows of the file's depth, most significant bits first.
        const auto pack = [&](std::uint32_t y, std::uint8_t* row) {
            std::memset(row, 0, row_bytes);
            for (std::size_t i = 0; i < std::size_t{t.width} * samples; ++i) {
                const std::uint32_t v = t.samples[y * t.width * samples + i];
                if (t.bit_depth == 16) {
                    const std::uint16_t v16 = static_cast<std::uint16_t>(v);
                    // Host order, as libtiff swaps the bytes itself when the file has the other
                    // order.
                    std::memcpy(row + 2 * i, &v16, 2);
                } else if (t.bit_depth == 8) {
                    row[i] = static_cast<std::uint8_t>(v);
                } else {
                    // Bit by bit, most significant first: a sample of 3, 5
                    // or 7 bits may run on into the next byte.
                    for (int b = 0; b < t.bit_depth; ++b) {
                        // At depth 5, sample 1 covers bits 5 to 9: three bits end byte 0 and two
                        // begin byte 1.
                        const std::size_t bit = i * t.bit_depth + b;
                        if ((v >> (t.bit_depth - 1 - b)) & 1u) row[bit / 8] |= std::uint8_t(0x80u >> (bit % 8));
                    }
                }
            }
        };
        bool ok = true;
        // A JPEG strip must hold whole blocks, which are 16 rows high with the default 2 x 2
        // subsampling. The 3 rows used otherwise split all but the smallest pictures into several
        // strips.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, t.compression == COMPRESSION_JPEG ? 16 : 3);
        Bytes row(row_bytes);
        for (std::uint32_t y = 0; y < t.height && ok; ++y) {
            // Packed afresh for each row, because libtiff may change the buffer it is given.
            pack(y, row.data());
            ok = TIFFWriteScanline(tiff, row.data(), y, 0) >= 0;
        }
        // Writing the directory ends the page and starts an empty one, which is why the loop sets
        // all the tags again.
        if (!ok || !TIFFWriteDirectory(tiff)) {
            TIFFClose(tiff);
            return {};
        }
    }
    // Closing flushes the file, so it has to come before the read.
    TIFFClose(tiff);
    return read_file(path);
}

// Encodes packed 8-bit RGB as AV1 or HEVC at quality 90, with a profile and XMP when they are not
// empty. Each step runs only if the one before succeeded, so a missing encoder gives an empty
// result. The releases below run on every path, before heif_deinit.
Bytes make_heif(const Bytes& rgb, int width, int height, bool avif, const Bytes& icc, const Bytes& xmp) {
    heif_init(nullptr);
    Bytes out;
    heif_context* context = heif_context_alloc();
    heif_image* image = nullptr;
    heif_encoder* encoder = nullptr;
    if (heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code ==
            heif_error_Ok &&
        heif_image_add_plane(image, heif_channel_interleaved, width, height, 8).code == heif_error_Ok &&
        heif_context_get_encoder_for_format(context, avif ? heif_compression_AV1 : heif_compression_HEVC,
                                            &encoder).code == heif_error_Ok) {
        int pitch = 0;
        std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &pitch);
        for (int y = 0; y < height; ++y) {
            // Copied row by row, since libheif's rows may be longer than 3 * width bytes.
            std::memcpy(plane + y * pitch, rgb.data() + 3 * y * width, 3 * static_cast<std::size_t>(width));
        }
        if (!icc.empty()) heif_image_set_raw_color_profile(image, "prof", icc.data(), icc.size());
        heif_encoder_set_lossy_quality(encoder, 90);
        heif_encoder_set_logging_level(encoder, 0);
        TempDir dir;
        const std::string file = dir.file(avif ? "made.avif" : "made.heic");
        heif_image_handle* handle = nullptr;
        if (heif_context_encode_image(context, image, encoder, nullptr, &handle).code == heif_error_Ok &&
            (xmp.empty() ||
             heif_context_add_XMP_metadata(context, handle, xmp.data(), static_cast<int>(xmp.size())).code ==
                 heif_error_Ok) &&
            heif_context_write_to_file(context, file.c_str()).code == heif_error_Ok) {
            out = read_file(file);
        }
        if (handle != nullptr) heif_image_handle_release(handle);
    }
    if (encoder != nullptr) heif_encoder_release(encoder);
    if (image != nullptr) heif_image_release(image);
    heif_context_free(context);
    heif_deinit();
    return out;
}

Bytes make_bmp_kind(const BmpKind& kind) {
    // Headers of 52 bytes or more have the masks as fields of their own; shorter ones are followed
    // by them. Three masks with a 40-byte header take 14 + 40 + 12 = 66 bytes, the same as 14 +
    // 52.
    const bool masks_inside = kind.info_size >= 52;
    const std::size_t headers = 14 + kind.info_size + (masks_inside ? 0 : 4 * kind.masks.size());
    const std::size_t offset = headers + kind.palette.size();
    Bytes out(offset, 0);
    put_u16(out, 0, 0x4D42);
    put_u32(out, 2, static_cast<std::uint32_t>(offset + kind.pixels.size()));
    put_u32(out, 10, static_cast<std::uint32_t>(offset));
    put_u32(out, 14, kind.info_size);
    // The 12-byte header has 16-bit dimensions and ends after the bit count, so compression and
    // colours_used do not apply.
    if (kind.info_size == 12) {
        put_u16(out, 18, static_cast<std::uint16_t>(kind.width));
        put_u16(out, 20, static_cast<std::uint16_t>(kind.height));
        put_u16(out, 22, 1);
        put_u16(out, 24, kind.bit_count);
    } else {
        put_u32(out, 18, static_cast<std::uint32_t>(kind.width));
        // The cast keeps the bits of a negative height, which marks rows stored from the top down.
        put_u32(out, 22, static_cast<std::uint32_t>(kind.height));
        put_u16(out, 26, 1);
        put_u16(out, 28, kind.bit_count);
        put_u32(out, 30, kind.compression);
        put_u32(out, 34, static_cast<std::uint32_t>(kind.pixels.size()));
        put_u32(out, 46, kind.colours_used);
    }
    // 54 is 14 + 40, where the mask fields begin inside a longer header. A fourth mask needs an
    // info_size of at least 56 there.
    const std::size_t masks_at = masks_inside ? 54 : 14 + kind.info_size;
    for (std::size_t i = 0; i < kind.masks.size(); ++i) put_u32(out, masks_at + 4 * i, kind.masks[i]);
    std::copy(kind.palette.begin(), kind.palette.end(), out.begin() + static_cast<std::ptrdiff_t>(headers));
    out.insert(out.end(), kind.pixels.begin(), kind.pixels.end());
    return out;
}

}  // namespace posterink::testing
