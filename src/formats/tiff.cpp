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
#include <string>

#include "formats/codecs.h"
#include "formats/colour_profile.h"

namespace posterink::formats {
namespace {

// The file in memory, as libtiff's client functions see it.
struct Source {
    const std::uint8_t* data;
    std::size_t size;
    const char* label;  // the name libtiff puts before some of its messages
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

// Cuts every occurrence of from out of text, putting to in its place.
void replace_all(std::string* text, const char* from, const char* to) {
    const std::size_t n = std::strlen(from);
    for (std::size_t at = text->find(from); at != std::string::npos; at = text->find(from, at)) {
        text->replace(at, n, to);
        at += std::strlen(to);
    }
}

// libtiff's words made the reader's: the input's name, which the message
// names already, taken off the front, and the row libtiff counts from
// before the first one (4294967295) not shown as a row. A tag of a type
// libtiff does not know is an error to it, but one it reads on past by
// leaving the tag out: never the reason a read fails.
int keep_first_error(TIFF*, void* user_data, const char*, const char* format, va_list args) {
    Source* source = static_cast<Source*>(user_data);
    if (source->first_error[0] != '\0') return 1;
    char said[sizeof source->first_error];
    std::vsnprintf(said, sizeof said, format, args);
    std::string text = said;
    if (text.find("tag is not read from file") != std::string::npos) return 1;
    const std::string name = std::string(source->label) + ": ";
    while (text.compare(0, name.size(), name) == 0) text.erase(0, name.size());
    replace_all(&text, "at scanline 4294967295, strip", "in strip");
    replace_all(&text, " at scanline 4294967295", " in a strip");
    replace_all(&text, "scanline 4294967295", "the first row");
    // zlib names no cause when its input runs out mid-stream.
    if (text == "ZLib error: ") text = "ZLib error: the compressed data ends early";
    std::snprintf(source->first_error, sizeof source->first_error, "%s", text.c_str());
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
    std::uint16_t samples = 0;
    bool alpha = false;             // the sample after the colour ones
    bool premultiplied = false;     // associated alpha
    const std::uint16_t* map[3] = {nullptr, nullptr, nullptr};  // palette
    bool map_of_8_bits = false;     // the palette's entries are 0 to 255
};

// Whether a colour map holds 8-bit values where 16-bit ones belong, a
// common writer's fault: no entry reaches 256, as libtiff and ImageMagick
// judge it. Such a map read as 16 bits would be almost black.
bool holds_8_bit_values(const Layout& layout) {
    const std::size_t entries = std::size_t{1} << layout.bits;
    for (const std::uint16_t* channel : layout.map) {
        for (std::size_t i = 0; i < entries; ++i) {
            if (channel[i] >= 256) return false;
        }
    }
    return true;
}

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
            layout->map_of_8_bits = holds_8_bit_values(*layout);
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
            // Most significant bits first; a sample of 3, 5 or 7 bits may
            // run on into the next byte, which then exists.
            const std::size_t bit = i * layout.bits;
            const std::uint32_t skip = static_cast<std::uint32_t>(bit % 8);
            std::uint32_t pair = std::uint32_t{row[bit / 8]} << 8;
            if (skip + layout.bits > 8) pair |= row[bit / 8 + 1];
            const std::uint32_t v = (pair >> (16 - layout.bits - skip)) & ((1u << layout.bits) - 1);
            if (layout.photometric == PHOTOMETRIC_PALETTE) return v;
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

void convert_row(const std::uint8_t* in, const Layout& layout, std::int32_t width, std::uint8_t* out) {
    for (std::int32_t x = 0; x < width; ++x, out += 3) {
        const std::size_t first = static_cast<std::size_t>(x) * layout.samples;
        std::uint32_t rgb[3];
        if (layout.photometric == PHOTOMETRIC_RGB) {
            for (int c = 0; c < 3; ++c) rgb[c] = sample(in, layout, first + c);
        } else if (layout.photometric == PHOTOMETRIC_PALETTE) {
            const std::uint32_t index = sample(in, layout, first);
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t entry = layout.map[c][index];
                rgb[c] = layout.map_of_8_bits ? entry : to_8_bits(entry);
            }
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

bool decode_rgba(TIFF* tiff, const Source& source, const Reader& reader, Picture* picture) {
    char why[1024];
    if (!TIFFRGBAImageOK(tiff, why)) return refuse(reader, "TIFF pictures of this kind are not supported (%s)", why);
    const std::size_t pixels = static_cast<std::size_t>(picture->width) * static_cast<std::size_t>(picture->height);
    const HeapPtr<std::uint32_t> raster(static_cast<std::uint32_t*>(heap_alloc(pixels * 4)));
    if (!raster) return refuse(reader, "no memory for the TIFF picture");
    // Bottom-up rows, as the raster's; alpha comes premultiplied. A strip or
    // tile that cannot be decoded stops the read, as a row does above.
    if (!TIFFReadRGBAImageOriented(tiff, static_cast<std::uint32_t>(picture->width),
                                   static_cast<std::uint32_t>(picture->height), raster.get(),
                                   ORIENTATION_BOTLEFT, 1)) {
        return refuse(reader, "TIFF data cannot be decoded (%s)", reason(source));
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

// The fewest bytes of coded data that can decode to raw bytes of pixels,
// from each coding's best ratio: none stores them as they are, PackBits
// repeats a byte at most 128 times for two, LZW's longest string is 4096
// bytes for a code of 9 bits or more, deflate makes at most 1032 bytes of
// one, and JPEG spends at least a bit on an 8 x 8 block (64 samples of up
// to 16 bits). Any other coding is taken to need a bit a row (a fax of a
// blank page) or a byte for 64 KiB, whichever is less.
std::uint64_t least_coded_bytes(std::uint16_t compression, std::uint64_t raw, std::uint64_t rows) {
    switch (compression) {
        case COMPRESSION_NONE: return raw;
        case COMPRESSION_PACKBITS: return raw / 64;
        case COMPRESSION_LZW: return raw / 4096;
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE: return raw / 1032;
        case COMPRESSION_JPEG: return raw / 1024;
        default: return std::min(raw / 65536, rows / 8);
    }
}

// Whether the strips or tiles lie within the file and hold enough bytes
// for the picture their directory claims: checked before any memory is
// reserved for the picture, so that a header alone costs a header's worth.
bool data_fits(TIFF* tiff, std::uint32_t width, std::uint32_t height, const Source& source,
               const Reader& reader) {
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    // A coding libtiff cannot decode fails on every strip: refused before
    // the picture is reserved.
    if (!TIFFIsCODECConfigured(compression)) {
        return refuse(reader, "TIFF pictures compressed with scheme %u are not supported",
                      static_cast<unsigned>(compression));
    }
    // Old-style JPEG finds its data by tags of its own.
    if (compression == COMPRESSION_OJPEG) return true;
    const bool tiled = TIFFIsTiled(tiff) != 0;
    const char* const piece = tiled ? "tile" : "strip";
    const std::uint32_t pieces = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    if (pieces == 0) return refuse(reader, "not a readable TIFF file (no %ss)", piece);
    std::uint64_t coded = 0;
    std::uint64_t end = 0;
    for (std::uint32_t i = 0; i < pieces; ++i) {
        const std::uint64_t offset = TIFFGetStrileOffset(tiff, i);
        const std::uint64_t bytes = TIFFGetStrileByteCount(tiff, i);
        end = std::max(end, offset + std::min(bytes, UINT64_MAX - offset));
        coded += std::min<std::uint64_t>(bytes, source.size);
    }
    if (end > source.size) {
        return refuse(reader,
                      "TIFF data cannot be decoded (the file is cut short: its %ss reach to byte "
                      "%llu, and it has %zu)",
                      piece, static_cast<unsigned long long>(end), source.size);
    }
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t samples = 1;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    // Tiles are coded whole, strips row by row.
    const std::uint64_t planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
    const std::uint64_t raw =
        tiled ? TIFFTileSize64(tiff) * pieces : TIFFVStripSize64(tiff, height) * planes;
    if (coded < least_coded_bytes(compression, raw, std::uint64_t{height} * planes)) {
        return refuse(reader, "TIFF claims %u x %u pixels, more than its %llu bytes of %s data can hold",
                      width, height, static_cast<unsigned long long>(coded), piece);
    }
    return true;
}

// What the first directory says, read by hand from the first bytes: the
// picture's size and how far into the file the first page reaches (its
// directory, the values the directory points to, its strips or tiles).
// Classic TIFF (12-byte entries, 32-bit offsets) and BigTIFF (20-byte
// entries, 64-bit offsets), either byte order.
enum class Found {
    whole,          // all of it in the bytes given
    values_beyond,  // the picture's size, but not where its strips are
    beyond,         // not even the directory
    broken,
};

struct FirstPage {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    // The end of the page's last byte; 0 where the directory gives no byte
    // counts, so that where the page ends is not known.
    std::uint64_t end = 0;
};

class HeaderBytes {
public:
    HeaderBytes(const std::uint8_t* head, std::size_t size)
        : head_(head), size_(size), little_(head[0] == 'I') {}

    std::size_t size() const { return size_; }

    std::uint64_t get(std::uint64_t at, int bytes) const {
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            const std::uint64_t b = head_[at + static_cast<std::uint64_t>(little_ ? bytes - 1 - i : i)];
            v = (v << 8) | b;
        }
        return v;
    }

private:
    const std::uint8_t* head_;
    std::size_t size_;
    bool little_;
};

// The bytes one value of a field type takes; 0 for a type not known.
int type_bytes(std::uint64_t type) {
    switch (type) {
        case TIFF_BYTE: case TIFF_ASCII: case TIFF_SBYTE: case TIFF_UNDEFINED: return 1;
        case TIFF_SHORT: case TIFF_SSHORT: return 2;
        case TIFF_LONG: case TIFF_SLONG: case TIFF_FLOAT: case TIFF_IFD: return 4;
        case TIFF_RATIONAL: case TIFF_SRATIONAL: case TIFF_DOUBLE: case TIFF_LONG8:
        case TIFF_SLONG8: case TIFF_IFD8: return 8;
        default: return 0;
    }
}

Found read_first_page(const HeaderBytes& head, FirstPage* page) {
    const bool big_tiff = head.get(2, 2) == 43;
    const std::uint64_t header = big_tiff ? 16 : 8;
    const std::uint64_t size = head.size();
    if (size < header) return Found::beyond;
    const std::uint64_t directory = big_tiff ? head.get(8, 8) : head.get(4, 4);
    const int count_bytes = big_tiff ? 8 : 2;
    const int offset_bytes = big_tiff ? 8 : 4;
    const std::uint64_t entry_bytes = big_tiff ? 20 : 12;
    if (directory < header) return Found::broken;
    if (directory > size || size - directory < static_cast<std::uint64_t>(count_bytes)) return Found::beyond;
    const std::uint64_t entries = head.get(directory, count_bytes);
    if (entries > (size - directory - count_bytes) / entry_bytes) return Found::beyond;
    std::uint64_t end = directory + count_bytes + entries * entry_bytes + offset_bytes;
    // Where the strips' (or tiles') offsets and byte counts are: count,
    // type and where their values start.
    struct Array {
        std::uint64_t count = 0;
        std::uint64_t type = 0;
        std::uint64_t at = 0;
    };
    Array offsets;
    Array counts;
    bool values_beyond = false;
    for (std::uint64_t e = 0; e < entries; ++e) {
        const std::uint64_t at = directory + count_bytes + e * entry_bytes;
        const std::uint64_t tag = head.get(at, 2);
        const std::uint64_t type = head.get(at + 2, 2);
        const std::uint64_t count = head.get(at + 4, offset_bytes);
        const std::uint64_t value_at = at + 4 + offset_bytes;
        const int one = type_bytes(type);
        if (one == 0) continue;
        // Values that do not fit the entry are elsewhere, at its offset.
        std::uint64_t values = value_at;
        if (count > UINT64_MAX / 16) return Found::broken;
        if (count * one > static_cast<std::uint64_t>(offset_bytes)) {
            values = head.get(value_at, offset_bytes);
            if (values > UINT64_MAX / 2) return Found::broken;
            end = std::max(end, values + count * one);
        }
        const bool in_head = values <= size && count * one <= size - values;
        if (tag == TIFFTAG_IMAGEWIDTH || tag == TIFFTAG_IMAGELENGTH) {
            // SHORT or LONG (LONG8 in BigTIFF), held in the entry itself.
            const std::uint64_t value = type == TIFF_SHORT ? head.get(value_at, 2)
                                        : type == TIFF_LONG8 ? head.get(value_at, 8)
                                                             : head.get(value_at, 4);
            (tag == TIFFTAG_IMAGEWIDTH ? page->width : page->height) = value;
        } else if (tag == TIFFTAG_STRIPOFFSETS || tag == TIFFTAG_TILEOFFSETS) {
            offsets = {count, type, values};
            values_beyond = values_beyond || !in_head;
        } else if (tag == TIFFTAG_STRIPBYTECOUNTS || tag == TIFFTAG_TILEBYTECOUNTS) {
            counts = {count, type, values};
            values_beyond = values_beyond || !in_head;
        }
    }
    if (page->width == 0 || page->height == 0) return Found::broken;
    if (values_beyond) return Found::values_beyond;
    const bool pairs = offsets.count > 0 && offsets.count == counts.count &&
                       (offsets.type == TIFF_SHORT || offsets.type == TIFF_LONG || offsets.type == TIFF_LONG8) &&
                       (counts.type == TIFF_SHORT || counts.type == TIFF_LONG || counts.type == TIFF_LONG8);
    page->end = 0;
    if (!pairs) return Found::whole;
    const int offset_one = type_bytes(offsets.type);
    const int count_one = type_bytes(counts.type);
    for (std::uint64_t i = 0; i < offsets.count; ++i) {
        const std::uint64_t from = head.get(offsets.at + i * offset_one, offset_one);
        const std::uint64_t bytes = head.get(counts.at + i * count_one, count_one);
        if (from > UINT64_MAX / 2 || bytes > UINT64_MAX / 2) return Found::broken;
        end = std::max(end, from + bytes);
    }
    page->end = end;
    return Found::whole;
}

}  // namespace

Inspection inspect_tiff(const std::uint8_t* head, std::size_t head_size, std::uint64_t file_size,
                        const Reader& reader, Claim* claim) {
    FirstPage page;
    switch (read_first_page(HeaderBytes(head, head_size), &page)) {
        case Found::broken:
            refuse(reader, "not a readable TIFF file (no picture size in its first directory)");
            return Inspection::refused;
        case Found::values_beyond:
            if (file_size == kUnknownSize) return Inspection::need_more;
            [[fallthrough]];
        case Found::whole:
            if (!check_picture_size(static_cast<std::int64_t>(std::min<std::uint64_t>(page.width, INT64_MAX)),
                                    static_cast<std::int64_t>(std::min<std::uint64_t>(page.height, INT64_MAX)),
                                    "TIFF", reader)) {
                return Inspection::refused;
            }
            claim->width = static_cast<std::int64_t>(page.width);
            claim->height = static_cast<std::int64_t>(page.height);
            break;
        case Found::beyond:
            // The first directory follows the picture data, as libtiff writes
            // it: in a file the whole of it is read, and the size checked
            // before any pixel is decoded; in a stream, the directory is
            // waited for.
            if (file_size == kUnknownSize) return Inspection::need_more;
            if (head_size >= file_size) {
                refuse(reader, "not a readable TIFF file (it ends before its first directory)");
                return Inspection::refused;
            }
            break;
    }
    // Only the first page is read: of a file, no byte past it; a stream
    // may go on past it by other pages as large as metadata may be, and is
    // refused beyond that. A page whose end is not known, or lies past the
    // end of the file (refused by the decoder in its words), keeps the file.
    const bool sized = file_size != kUnknownSize;
    if (page.end == 0 || (sized && page.end > file_size)) {
        claim->most_bytes = whole_file_bytes(file_size, reader);
        claim->larger_refused = false;
    } else if (sized) {
        claim->most_bytes = page.end;
        claim->larger_refused = false;
    } else {
        claim->most_bytes = page.end + kMetadataAllowance;
        claim->larger_refused = true;
    }
    return Inspection::claimed;
}

bool decode_tiff(const std::uint8_t* data, std::size_t size, const Reader& reader, Picture* picture) {
    Source source{data, size, reader.label};
    const std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
    if (!options) return refuse(reader, "no memory for the TIFF decoder");
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), keep_first_error, &source);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), ignore_warning, nullptr);
    // No single block of libtiff's own beyond what the largest strip of a
    // picture within the limit needs.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kMaxPixelBlockBytes));
    const Tiff tiff(TIFFClientOpenExt(reader.label, "rm", &source, read_bytes, write_nothing, seek,
                                      close_nothing, size_of, map, unmap, options.get()));
    if (!tiff) return refuse(reader, "not a readable TIFF file (%s)", reason(source));
    // What libtiff read on past while opening is not why a later step fails.
    source.first_error[0] = '\0';
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height)) {
        return refuse(reader, "not a readable TIFF file (no picture size)");
    }
    if (!check_picture_size(width, height, "TIFF", reader) ||
        !data_fits(tiff.get(), width, height, source, reader)) {
        return false;
    }
    // The raster touched only as rows are decoded: data found broken early
    // leaves most of it unused.
    if (!reserve_picture(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), reader,
                         picture)) {
        return false;
    }
    Layout layout;
    const bool read = read_by_rows(tiff.get(), &layout)
                          ? decode_rows(tiff.get(), layout, source, reader, picture)
                          : decode_rgba(tiff.get(), source, reader, picture);
    if (!read) return false;
    zero_row_padding(picture);
    std::uint32_t icc_size = 0;
    void* icc = nullptr;
    if (TIFFGetField(tiff.get(), TIFFTAG_ICCPROFILE, &icc_size, &icc) && icc != nullptr) {
        return convert_to_srgb(static_cast<const std::uint8_t*>(icc), icc_size, reader, picture);
    }
    return true;
}

}  // namespace posterink::formats
