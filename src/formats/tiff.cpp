// TIFF through libtiff, first page only: RGB, grey and palette pictures of 8
// and 16 bits (grey and palette of 1, 2 and 4 bits too) row by row, 16-bit
// samples rounded to 8; every other kind libtiff knows (YCbCr, CMYK, tiles,
// other orientations) through its RGBA reader. Alpha over white, an embedded
// colour profile converted to sRGB.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "formats/codecs.h"
#include "formats/colour_profile.h"

namespace posterink::formats {
namespace {

// The file in memory, as libtiff's client functions see it.
struct Source {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    char first_error[256] = "";
};

tsize_t read_bytes(thandle_t handle, tdata_t buffer, tsize_t wanted) {
    Source* source = static_cast<Source*>(handle);
    const std::size_t left = source->at < source->size ? source->size - source->at : 0;
    const std::size_t n = wanted < 0 ? 0 : std::min(left, static_cast<std::size_t>(wanted));
    std::memcpy(buffer, source->data + source->at, n);
    source->at += n;
    return static_cast<tsize_t>(n);
}

tsize_t write_nothing(thandle_t, tdata_t, tsize_t) { return -1; }

toff_t seek(thandle_t handle, toff_t offset, int whence) {
    Source* source = static_cast<Source*>(handle);
    const toff_t base = whence == SEEK_CUR ? source->at : whence == SEEK_END ? source->size : 0;
    if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
    source->at = static_cast<std::size_t>(base + offset);
    return source->at;
}

int close_nothing(thandle_t) { return 0; }

toff_t size_of(thandle_t handle) { return static_cast<Source*>(handle)->size; }

// The bytes are already in memory: libtiff reads strips from them in place.
int map(thandle_t handle, tdata_t* base, toff_t* size) {
    Source* source = static_cast<Source*>(handle);
    *base = const_cast<std::uint8_t*>(source->data);
    *size = source->size;
    return 1;
}

void unmap(thandle_t, tdata_t, toff_t) {}

int keep_first_error(TIFF*, void* user_data, const char*, const char* format, va_list args) {
    Source* source = static_cast<Source*>(user_data);
    if (source->first_error[0] == '\0') {
        std::vsnprintf(source->first_error, sizeof source->first_error, format, args);
    }
    return 1;
}

int ignore_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffDeleter {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using Tiff = std::unique_ptr<TIFF, TiffDeleter>;

struct OptionsDeleter {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

const char* reason(const Source& source) {
    return source.first_error[0] != '\0' ? source.first_error : "libtiff gave no reason";
}

// What one row of the plain kinds holds.
struct Layout {
    std::uint16_t photometric = 0;
    std::uint16_t bits = 0;
    std::uint16_t samples = 0;
    bool alpha = false;             // the sample after the colour ones
    bool premultiplied = false;     // associated alpha
    const std::uint16_t* map[3] = {nullptr, nullptr, nullptr};  // palette
};

// The kinds read row by row: stripped, contiguous, upright, and of the
// photometric interpretations and depths this file reads itself.
bool read_by_rows(TIFF* tiff, Layout* layout) {
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PHOTOMETRIC, &layout->photometric);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &layout->bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &layout->samples);
    if (TIFFIsTiled(tiff) || planar != PLANARCONFIG_CONTIG || orientation != ORIENTATION_TOPLEFT) {
        return false;
    }
    std::uint16_t format = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    if (format != SAMPLEFORMAT_UINT) return false;
    std::uint16_t extra_count = 0;
    std::uint16_t* extra = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
    std::uint16_t colours = 0;
    switch (layout->photometric) {
        case PHOTOMETRIC_RGB:
            colours = 3;
            if (layout->bits != 8 && layout->bits != 16) return false;
            break;
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_MINISWHITE:
            colours = 1;
            if (layout->bits != 1 && layout->bits != 2 && layout->bits != 4 && layout->bits != 8 &&
                layout->bits != 16) {
                return false;
            }
            break;
        case PHOTOMETRIC_PALETTE:
            colours = 1;
            if (layout->bits > 8 || extra_count != 0 ||
                !TIFFGetField(tiff, TIFFTAG_COLORMAP, &layout->map[0], &layout->map[1], &layout->map[2])) {
                return false;
            }
            break;
        default: return false;
    }
    if (layout->samples != colours + extra_count || extra_count > 1) return false;
    if (extra_count == 1) {
        if (layout->bits < 8) return false;
        layout->alpha = extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA;
        layout->premultiplied = extra[0] == EXTRASAMPLE_ASSOCALPHA;
    }
    return true;
}

// Sample i of a row of samples of the layout's depth, as 8 bits (palette
// indices as they are).
std::uint32_t sample(const std::uint8_t* row, const Layout& layout, std::size_t i) {
    switch (layout.bits) {
        case 16: {
            std::uint16_t v;
            std::memcpy(&v, row + 2 * i, 2);
            return to_8_bits(v);
        }
        case 8: return row[i];
        default: {
            const std::size_t bit = i * layout.bits;
            const std::uint32_t v = (row[bit / 8] >> (8 - layout.bits - bit % 8)) & ((1u << layout.bits) - 1);
            if (layout.photometric == PHOTOMETRIC_PALETTE) return v;
            return v * 255u / ((1u << layout.bits) - 1);
        }
    }
}

std::uint8_t composite(std::uint32_t c, std::uint32_t a, bool premultiplied) {
    if (!premultiplied) return over_white(c, a);
    const std::uint32_t v = c + 255u - a;
    return static_cast<std::uint8_t>(v > 255u ? 255u : v);
}

void convert_row(const std::uint8_t* in, const Layout& layout, std::int32_t width, std::uint8_t* out) {
    for (std::int32_t x = 0; x < width; ++x, out += 3) {
        const std::size_t first = static_cast<std::size_t>(x) * layout.samples;
        std::uint32_t rgb[3];
        if (layout.photometric == PHOTOMETRIC_RGB) {
            for (int c = 0; c < 3; ++c) rgb[c] = sample(in, layout, first + c);
        } else if (layout.photometric == PHOTOMETRIC_PALETTE) {
            const std::uint32_t index = sample(in, layout, first);
            for (int c = 0; c < 3; ++c) rgb[c] = to_8_bits(layout.map[c][index]);
        } else {
            std::uint32_t grey = sample(in, layout, first);
            if (layout.photometric == PHOTOMETRIC_MINISWHITE) grey = 255u - grey;
            rgb[0] = rgb[1] = rgb[2] = grey;
        }
        if (layout.alpha) {
            const std::uint32_t a = sample(in, layout, first + layout.samples - 1);
            for (std::uint32_t& c : rgb) c = composite(c, a, layout.premultiplied);
        }
        out[0] = static_cast<std::uint8_t>(rgb[2]);
        out[1] = static_cast<std::uint8_t>(rgb[1]);
        out[2] = static_cast<std::uint8_t>(rgb[0]);
    }
}

bool decode_rows(TIFF* tiff, const Layout& layout, const Source& source, const char* label,
                 Picture* picture) {
    const tmsize_t row_bytes = TIFFScanlineSize(tiff);
    if (row_bytes <= 0) return refuse(label, "not a readable TIFF file (%s)", reason(source));
    const HeapPtr<std::uint8_t> row(static_cast<std::uint8_t*>(heap_alloc(static_cast<std::size_t>(row_bytes))));
    if (!row) return refuse(label, "no memory for the TIFF rows");
    for (std::int32_t y = 0; y < picture->height; ++y) {
        if (TIFFReadScanline(tiff, row.get(), static_cast<std::uint32_t>(y), 0) < 0) {
            return refuse(label, "TIFF data cannot be decoded (%s)", reason(source));
        }
        // TIFF rows run top-down, the raster's bottom-up.
        convert_row(row.get(), layout, picture->width,
                    picture->pixels.get() + static_cast<std::size_t>(picture->height - 1 - y) * picture->stride);
    }
    return true;
}

bool decode_rgba(TIFF* tiff, const Source& source, const char* label, Picture* picture) {
    char why[1024];
    if (!TIFFRGBAImageOK(tiff, why)) return refuse(label, "TIFF pictures of this kind are not supported (%s)", why);
    const std::size_t pixels = static_cast<std::size_t>(picture->width) * static_cast<std::size_t>(picture->height);
    const HeapPtr<std::uint32_t> raster(static_cast<std::uint32_t*>(heap_alloc(pixels * 4)));
    if (!raster) return refuse(label, "no memory for the TIFF picture");
    // Bottom-up rows, as the raster's; alpha comes premultiplied.
    if (!TIFFReadRGBAImageOriented(tiff, static_cast<std::uint32_t>(picture->width),
                                   static_cast<std::uint32_t>(picture->height), raster.get(),
                                   ORIENTATION_BOTLEFT, 0)) {
        return refuse(label, "TIFF data cannot be decoded (%s)", reason(source));
    }
    for (std::int32_t y = 0; y < picture->height; ++y) {
        const std::uint32_t* in = raster.get() + static_cast<std::size_t>(y) * picture->width;
        std::uint8_t* out = picture->pixels.get() + static_cast<std::size_t>(y) * picture->stride;
        for (std::int32_t x = 0; x < picture->width; ++x, out += 3) {
            const std::uint32_t p = in[x];
            const std::uint32_t a = TIFFGetA(p);
            out[0] = composite(TIFFGetB(p), a, true);
            out[1] = composite(TIFFGetG(p), a, true);
            out[2] = composite(TIFFGetR(p), a, true);
        }
    }
    return true;
}

}  // namespace

bool decode_tiff(const std::uint8_t* data, std::size_t size, const char* label, Picture* picture) {
    Source source{data, size};
    const std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
    if (!options) return refuse(label, "no memory for the TIFF decoder");
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), keep_first_error, &source);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), ignore_warning, nullptr);
    // No single block of libtiff's own beyond what the largest strip of a
    // picture within the limit needs.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kMaxPixelBlockBytes));
    const Tiff tiff(TIFFClientOpenExt(label, "rm", &source, read_bytes, write_nothing, seek,
                                      close_nothing, size_of, map, unmap, options.get()));
    if (!tiff) return refuse(label, "not a readable TIFF file (%s)", reason(source));
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height)) {
        return refuse(label, "not a readable TIFF file (no picture size)");
    }
    if (!within_pixel_limit(width, height, "TIFF", label)) return false;
    if (!allocate_picture(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), label,
                          picture)) {
        return false;
    }
    Layout layout;
    const bool read = read_by_rows(tiff.get(), &layout)
                          ? decode_rows(tiff.get(), layout, source, label, picture)
                          : decode_rgba(tiff.get(), source, label, picture);
    if (!read) return false;
    std::uint32_t icc_size = 0;
    void* icc = nullptr;
    if (TIFFGetField(tiff.get(), TIFFTAG_ICCPROFILE, &icc_size, &icc) && icc != nullptr) {
        return convert_to_srgb(static_cast<const std::uint8_t*>(icc), icc_size, label, picture);
    }
    return true;
}

}  // namespace posterink::formats
