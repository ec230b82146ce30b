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
    // Borrowed bytes: nothing here copies or frees them, so they must outlive the TIFF handle that
    // reads through this struct.
    const std::uint8_t* data;
    std::size_t size;
    // May lie past size after a seek; read_bytes then finds nothing left instead of subtracting
    // below zero.
    std::size_t at = 0;
    char first_error[256] = "";
};

// Copies at most what is left and returns that count, so a read over the end comes back short:
// with size 100 and at 90, a request for 20 gives 10 and leaves at on 100. A negative request
// gives 0.
tsize_t read_bytes(thandle_t handle, tdata_t buffer, tsize_t wanted) {
    Source* source = static_cast<Source*>(handle);
    const std::size_t left = source->at < source->size ? source->size - source->at : 0;
    const std::size_t n = wanted < 0 ? 0 : std::min(left, static_cast<std::size_t>(wanted));
    if (n > 0) std::memcpy(buffer, source->data + source->at, n);
    source->at += n;
    return static_cast<tsize_t>(n);
}

// The handle is opened for reading only, so any write is answered with failure.
tsize_t write_nothing(thandle_t, tdata_t, tsize_t) { return -1; }

// Moves the read position and returns it. A position past the end is accepted here and shows up
// later as a read of 0 bytes. Any whence other than SEEK_CUR and SEEK_END counts from the start.
toff_t seek(thandle_t handle, toff_t offset, int whence) {
    Source* source = static_cast<Source*>(handle);
    const toff_t base = whence == SEEK_CUR ? source->at : whence == SEEK_END ? source->size : 0;
    // Tested by subtraction because the sum itself would wrap round to a small, valid-looking
    // position. The offset is unsigned, so a negative one arrives as a huge number and is refused
    // here unless base is 0.
    if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
    source->at = static_cast<std::size_t>(base + offset);
    return source->at;
}

// TIFFClose calls this, but the bytes belong to decode_tiff's caller, so there is nothing to
// release.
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

// Keeps only the first message, since later ones are often mere consequences of it; a long one is
// cut to fit the buffer. Returning 1 tells libtiff the error is dealt with, so its global handler
// does not print it as well.
int keep_first_error(TIFF*, void* user_data, const char*, const char* format, va_list args) {
    Source* source = static_cast<Source*>(user_data);
    if (source->first_error[0] == '\0') {
        std::vsnprintf(source->first_error, sizeof source->first_error, format, args);
    }
    return 1;
}

// Returns 1 for the same reason as keep_first_error: otherwise the warning would go on to
// libtiff's global handler.
int ignore_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// TIFFClose still calls close_nothing with the Source, so the Source has to be destroyed after the
// handle.
struct TiffDeleter {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using Tiff = std::unique_ptr<TIFF, TiffDeleter>;

struct OptionsDeleter {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// The result may point into source, so it is good only while source lives; callers format it into
// their message at once.
const char* reason(const Source& source) {
    return source.first_error[0] != '\0' ? source.first_error : "libtiff gave no reason";
}

// What one row of the plain kinds holds.
struct Layout {
    std::uint16_t photometric = 0;
    std::uint16_t bits = 0;
    // Samples per pixel, extra one included: the step from one pixel to the next in a row.
    std::uint16_t samples = 0;
    bool alpha = false;             // the sample after the colour ones
    bool premultiplied = false;     // associated alpha
    // The three tables belong to libtiff and last until the handle is closed. Each holds 16-bit
    // values, one for every possible index.
    const std::uint16_t* map[3] = {nullptr, nullptr, nullptr};  // palette
};

// The kinds read row by row: stripped, contiguous, upright, and of the
// photometric interpretations and depths this file reads itself.
bool read_by_rows(TIFF* tiff, Layout* layout) {
    // False is no error: it sends the picture to decode_rgba. The layout may be half filled by
    // then and must not be used.
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PHOTOMETRIC, &layout->photometric);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &layout->bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &layout->samples);
    // decode_rows asks for whole scanlines, top row first, with a pixel's samples side by side.
    // Tiles have no scanlines, separate planes would give one colour at a time, and another
    // orientation would come out turned or mirrored.
    if (TIFFIsTiled(tiff) || planar != PLANARCONFIG_CONTIG || orientation != ORIENTATION_TOPLEFT) {
        return false;
    }
    std::uint16_t format = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    // Signed and floating-point samples would be misread as plain unsigned numbers by sample().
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
    // convert_row finds pixels by stepping over this many samples, so the count must add up
    // exactly: RGB with one extra is 3 + 1 = 4. Pictures with two or more extras go to
    // decode_rgba.
    if (layout->samples != colours + extra_count || extra_count > 1) return false;
    if (extra_count == 1) {
        if (layout->bits < 8) return false;
        // An extra sample of unspecified meaning leaves alpha false: convert_row steps over it and
        // the colours stay as they are.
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
            // libtiff has already put the sample in the machine's byte order. The copy avoids
            // reading a 16-bit value through a byte pointer.
            std::memcpy(&v, row + 2 * i, 2);
            return to_8_bits(v);
        }
        case 8: return row[i];
        default: {
            // Samples are packed from the high bit down. At 4 bits, sample 3 starts at bit 12, so
            // it is in byte 1 with a shift of 8 - 4 - 4 = 0: the low half.
            const std::size_t bit = i * layout.bits;
            const std::uint32_t v = (row[bit / 8] >> (8 - layout.bits - bit % 8)) & ((1u << layout.bits) - 1);
            if (layout.photometric == PHOTOMETRIC_PALETTE) return v;
            // Stretches the range so that the greatest value becomes 255: at 2 bits, 2 gives 2 *
            // 255 / 3 = 170 and 3 gives 255.
            return v * 255u / ((1u << layout.bits) - 1);
        }
    }
}

// Premultiplied colour already carries its alpha, so only white's share, 255 - a, is added: c 100
// with a 128 gives 227. Where c is greater than a the sum passes 255 and is capped, as the cast
// would wrap it to a dark value.
std::uint8_t composite(std::uint32_t c, std::uint32_t a, bool premultiplied) {
    if (!premultiplied) return over_white(c, a);
    const std::uint32_t v = c + 255u - a;
    return static_cast<std::uint8_t>(v > 255u ? 255u : v);
}

// Writes width pixels of three bytes in blue, green, red order. Any padding at the end of the
// raster row is left untouched.
void convert_row(const std::uint8_t* in, const Layout& layout, std::int32_t width, std::uint8_t* out) {
    for (std::int32_t x = 0; x < width; ++x, out += 3) {
        // Counted in samples, not bytes; sample() turns it into a byte or bit position for the
        // depth.
        const std::size_t first = static_cast<std::size_t>(x) * layout.samples;
        std::uint32_t rgb[3];
        if (layout.photometric == PHOTOMETRIC_RGB) {
            for (int c = 0; c < 3; ++c) rgb[c] = sample(in, layout, first + c);
        } else if (layout.photometric == PHOTOMETRIC_PALETTE) {
            const std::uint32_t index = sample(in, layout, first);
            for (int c = 0; c < 3; ++c) rgb[c] = to_8_bits(layout.map[c][index]);
        } else {
            std::uint32_t grey = sample(in, layout, first);
            // In this kind 0 stands for white, so the scale is turned over: 0 becomes 255.
            if (layout.photometric == PHOTOMETRIC_MINISWHITE) grey = 255u - grey;
            rgb[0] = rgb[1] = rgb[2] = grey;
        }
        if (layout.alpha) {
            // read_by_rows admits one extra sample at most, so alpha is the pixel's last: the
            // fourth for RGB, the second for grey.
            const std::uint32_t a = sample(in, layout, first + layout.samples - 1);
            for (std::uint32_t& c : rgb) c = composite(c, a, layout.premultiplied);
        }
        out[0] = static_cast<std::uint8_t>(rgb[2]);
        out[1] = static_cast<std::uint8_t>(rgb[1]);
        out[2] = static_cast<std::uint8_t>(rgb[0]);
    }
}

// Reads each row into one reused buffer and converts it straight into the picture. On failure the
// rows already converted stay in the picture, so it must not be used after a false return.
bool decode_rows(TIFF* tiff, const Layout& layout, const Source& source, const Reader& reader,
                 Picture* picture) {
    const tmsize_t row_bytes = TIFFScanlineSize(tiff);
    if (row_bytes <= 0) return refuse(reader, "not a readable TIFF file (%s)", reason(source));
    const HeapPtr<std::uint8_t> row(static_cast<std::uint8_t*>(heap_alloc(static_cast<std::size_t>(row_bytes))));
    if (!row) return refuse(reader, "no memory for the TIFF rows");
    for (std::int32_t y = 0; y < picture->height; ++y) {
        // Rows are asked for in file order because a row inside a compressed strip can be reached
        // only by decoding those before it.
        if (TIFFReadScanline(tiff, row.get(), static_cast<std::uint32_t>(y), 0) < 0) {
            return refuse(reader, "TIFF data cannot be decoded (%s)", reason(source));
        }
        // TIFF rows run top-down, the raster's bottom-up.
        convert_row(row.get(), layout, picture->width,
                    picture->pixels.get() + static_cast<std::size_t>(picture->height - 1 - y) * picture->stride);
    }
    return true;
}

// Lets libtiff decode the whole picture into a second buffer of 4 bytes a pixel, then composites
// that into the picture; this takes more memory than decode_rows, which holds one row.
bool decode_rgba(TIFF* tiff, const Source& source, const Reader& reader, Picture* picture) {
    // libtiff requires room for 1024 characters here. The reason for refusing a kind comes back in
    // this buffer, not through keep_first_error.
    char why[1024];
    if (!TIFFRGBAImageOK(tiff, why)) return refuse(reader, "TIFF pictures of this kind are not supported (%s)", why);
    const std::size_t pixels = static_cast<std::size_t>(picture->width) * static_cast<std::size_t>(picture->height);
    const HeapPtr<std::uint32_t> raster(static_cast<std::uint32_t*>(heap_alloc(pixels * 4)));
    if (!raster) return refuse(reader, "no memory for the TIFF picture");
    // Bottom-up rows, as the raster's; alpha comes premultiplied.
    if (!TIFFReadRGBAImageOriented(tiff, static_cast<std::uint32_t>(picture->width),
                                   static_cast<std::uint32_t>(picture->height), raster.get(),
                                   ORIENTATION_BOTLEFT, 0)) {
        return refuse(reader, "TIFF data cannot be decoded (%s)", reason(source));
    }
    for (std::int32_t y = 0; y < picture->height; ++y) {
        // libtiff's rows are packed width after width, while the picture's are stride bytes apart,
        // so the two offsets are worked out separately.
        const std::uint32_t* in = raster.get() + static_cast<std::size_t>(y) * picture->width;
        std::uint8_t* out = picture->pixels.get() + static_cast<std::size_t>(y) * picture->stride;
        for (std::int32_t x = 0; x < picture->width; ++x, out += 3) {
            const std::uint32_t p = in[x];
            // An opaque pixel has alpha 255, and composite then returns its colours unchanged.
            const std::uint32_t a = TIFFGetA(p);
            out[0] = composite(TIFFGetB(p), a, true);
            out[1] = composite(TIFFGetG(p), a, true);
            out[2] = composite(TIFFGetR(p), a, true);
        }
    }
    return true;
}

// The picture's size from the first directory's entries, when it lies in the
// bytes given: classic TIFF (12-byte entries, 32-bit offsets) and BigTIFF
// (20-byte entries, 64-bit offsets), either byte order.
enum class SizeFound { found, beyond, broken };

// Reads the header and directory without libtiff, so it can work on just the start of a file. The
// first four bytes are read before size is tested, so the caller must supply at least those.
// Beyond means more bytes could settle it; broken means they could not.
SizeFound size_in_header(const std::uint8_t* head, std::size_t size, std::uint64_t* width,
                         std::uint64_t* height) {
    const bool little = head[0] == 'I';
    // Builds a number from its most significant byte down, whichever end that is: little-endian 2A
    // 00 is read as 00, then 2A, giving 42. It checks no bounds itself.
    const auto get = [&](std::size_t at, int bytes) {
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            const std::uint64_t b = head[at + static_cast<std::size_t>(little ? bytes - 1 - i : i)];
            v = (v << 8) | b;
        }
        return v;
    };
    // 43 is BigTIFF's version number; anything else is taken as classic TIFF.
    const bool big_tiff = get(2, 2) == 43;
    const std::size_t header = big_tiff ? 16 : 8;
    if (size < header) return SizeFound::beyond;
    const std::uint64_t directory = big_tiff ? get(8, 8) : get(4, 4);
    const std::size_t count_bytes = big_tiff ? 8 : 2;
    const std::size_t entry_bytes = big_tiff ? 20 : 12;
    // An offset inside the header, 0 included, cannot be a directory, and more bytes would not
    // change that.
    if (directory < header) return SizeFound::broken;
    // The first test keeps the subtraction in the second from wrapping.
    if (directory > size || size - directory < count_bytes) return SizeFound::beyond;
    const std::uint64_t entries = get(static_cast<std::size_t>(directory), static_cast<int>(count_bytes));
    // Divides rather than multiplies, as a BigTIFF count has 64 bits and its product could
    // overflow. With 100 bytes left, 100 / 12 lets 8 classic entries through.
    if (entries > (size - directory - count_bytes) / entry_bytes) return SizeFound::beyond;
    *width = 0;
    *height = 0;
    for (std::uint64_t e = 0; e < entries; ++e) {
        const std::size_t at = static_cast<std::size_t>(directory + count_bytes + e * entry_bytes);
        const std::uint64_t tag = get(at, 2);
        const std::uint64_t type = get(at + 2, 2);
        if (tag != TIFFTAG_IMAGEWIDTH && tag != TIFFTAG_IMAGELENGTH) continue;
        // SHORT or LONG (LONG8 in BigTIFF), held in the entry itself.
        const std::size_t value_at = at + (big_tiff ? 12 : 8);
        // A SHORT fills only the first two bytes of its field. Read as four in a big-endian file,
        // a width of 640 would come out as 640 * 65536 = 41943040.
        const std::uint64_t value = type == TIFF_SHORT ? get(value_at, 2)
                                    : type == TIFF_LONG8 ? get(value_at, 8)
                                                         : get(value_at, 4);
        (tag == TIFFTAG_IMAGEWIDTH ? *width : *height) = value;
    }
    // A size entry that is absent leaves its 0 in place, so it is treated like a stated size of 0.
    return *width > 0 && *height > 0 ? SizeFound::found : SizeFound::broken;
}

}  // namespace

Inspection inspect_tiff(const std::uint8_t* head, std::size_t head_size, std::uint64_t file_size,
                        const Reader& reader, Claim* claim) {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    switch (size_in_header(head, head_size, &width, &height)) {
        case SizeFound::broken:
            refuse(reader, "not a readable TIFF file (no picture size in its first directory)");
            return Inspection::refused;
        case SizeFound::found:
            // A 64-bit value above INT64_MAX would turn negative in the cast; capped, it reaches
            // the check as the huge size it is.
            if (!check_picture_size(static_cast<std::int64_t>(std::min<std::uint64_t>(width, INT64_MAX)),
                                    static_cast<std::int64_t>(std::min<std::uint64_t>(height, INT64_MAX)),
                                    "TIFF", reader)) {
                return Inspection::refused;
            }
            claim->width = static_cast<std::int64_t>(width);
            claim->height = static_cast<std::int64_t>(height);
            break;
        case SizeFound::beyond:
            // The first directory follows the picture data, as libtiff writes
            // it: in a file the whole of it is read, and the size checked
            // before any pixel is decoded; in a stream, the directory is
            // waited for.
            if (file_size == kUnknownSize) return Inspection::need_more;
            // All the bytes are already here, so waiting for more could not bring the directory
            // into reach.
            if (head_size >= file_size) {
                refuse(reader, "not a readable TIFF file (it ends before its first directory)");
                return Inspection::refused;
            }
            // The claim's width and height are not set on this path.
            break;
    }
    // A TIFF's offsets may point anywhere in it, so the decoder is given the whole file and not a
    // leading part.
    claim->most_bytes = whole_file_bytes(file_size, reader);
    claim->larger_refused = false;
    return Inspection::claimed;
}

// Opens the bytes, checks the size, allocates the picture, fills it by one of two routes and
// converts its colours. Source, options and handle are declared in that order so that they are
// destroyed in reverse, the handle first.
bool decode_tiff(const std::uint8_t* data, std::size_t size, const Reader& reader, Picture* picture) {
    Source source{data, size};
    const std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
    if (!options) return refuse(reader, "no memory for the TIFF decoder");
    // Set before opening so that errors in the header are caught too. The handlers belong to this
    // handle alone, so decodes running at the same time do not mix their messages.
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), keep_first_error, &source);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), ignore_warning, nullptr);
    // No single block of libtiff's own beyond what the largest strip of a
    // picture within the limit needs.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kMaxPixelBlockBytes));
    const Tiff tiff(TIFFClientOpenExt(reader.label, "rm", &source, read_bytes, write_nothing, seek,
                                      close_nothing, size_of, map, unmap, options.get()));
    if (!tiff) return refuse(reader, "not a readable TIFF file (%s)", reason(source));
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height)) {
        return refuse(reader, "not a readable TIFF file (no picture size)");
    }
    // Needed even after inspect_tiff, which can claim a file whose directory it has not seen. It
    // must come before the allocation and the narrowing casts below.
    if (!check_picture_size(width, height, "TIFF", reader)) return false;
    if (!allocate_picture(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), reader,
                          picture)) {
        return false;
    }
    Layout layout;
    const bool read = read_by_rows(tiff.get(), &layout)
                          ? decode_rows(tiff.get(), layout, source, reader, picture)
                          : decode_rgba(tiff.get(), source, reader, picture);
    if (!read) return false;
    std::uint32_t icc_size = 0;
    void* icc = nullptr;
    // The profile's bytes belong to libtiff, so they are used while the handle is open. The
    // conversion works on the finished picture, after alpha has been laid over white; without a
    // profile the pixels stay as decoded.
    if (TIFFGetField(tiff.get(), TIFFTAG_ICCPROFILE, &icc_size, &icc) && icc != nullptr) {
        return convert_to_srgb(static_cast<const std::uint8_t*>(icc), icc_size, reader, picture);
    }
    return true;
}

}  // namespace posterink::formats
