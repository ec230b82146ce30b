// JPEG through libjpeg-turbo's TurboJPEG API: baseline, progressive,
// greyscale, CMYK and YCCK pictures, turned upright by their EXIF orientation,
// an embedded colour profile converted to sRGB; written at a chosen quality
// with 4:2:0 chroma.
#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>

#include "formats/codecs.h"
#include "formats/colour_profile.h"
#include "formats/mark.h"
#ifdef POSTERINK_HAVE_JPEG_STRIPS
#include "formats/jpeg_strips.h"
#endif

namespace posterink::formats {
namespace {

constexpr std::size_t kMostTurnBands = 64;

struct HandleDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using Handle = std::unique_ptr<void, HandleDeleter>;

std::uint32_t get_u16_big(const std::uint8_t* at) {
    return static_cast<std::uint32_t>((at[0] << 8) | at[1]);
}


int orientation_in_exif(const std::uint8_t* tiff, std::size_t size) {
    if (size < 8) return 1;
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
    const auto u16 = [&](std::size_t at) -> std::uint32_t {
        return little ? static_cast<std::uint32_t>(tiff[at] | (tiff[at + 1] << 8))
                      : get_u16_big(tiff + at);
    };
    const auto u32 = [&](std::size_t at) -> std::uint32_t {
        return little ? u16(at) | (u16(at + 2) << 16) : (u16(at) << 16) | u16(at + 2);
    };
    const std::uint32_t ifd = u32(4);
    if (ifd > size - 2) return 1;
    const std::uint32_t entries = u16(ifd);
    for (std::uint32_t e = 0; e < entries; ++e) {
        const std::size_t at = ifd + 2 + std::size_t{12} * e;
        if (at + 12 > size) return 1;
        // Orientation: one SHORT, held in the entry itself.
        if (u16(at) == 0x0112 && u16(at + 2) == 3) {
            const std::uint32_t value = u16(at + 8);
            return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
        }
    }
    return 1;
}

// What the segments before the picture data say about its pixels.
struct Markers {
    int orientation = 1;  // of the first EXIF segment
    bool adobe = false;   // an Adobe segment: CMYK samples are stored inverted
    // The ICC profile's chunks ("ICC_PROFILE", sequence number, count), each
    // at most 65519 bytes, by sequence number from 1.
    const std::uint8_t* icc_chunk[256] = {};
    std::size_t icc_chunk_size[256] = {};
    std::uint32_t icc_chunks = 0;
};

Markers read_markers(const std::uint8_t* data, std::size_t size) {
    Markers m;
    bool exif_seen = false;
    std::size_t i = 2;
    while (i + 4 <= size && data[i] == 0xFF) {
        const std::uint32_t marker = data[i + 1];
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) break;
        const std::uint32_t length = get_u16_big(data + i + 2);
        if (length < 2 || length > size - i - 2) break;
        const std::uint8_t* body = data + i + 4;
        const std::size_t body_size = length - 2;
        if (marker == 0xE1 && !exif_seen && body_size >= 6 && std::memcmp(body, "Exif\0\0", 6) == 0) {
            m.orientation = orientation_in_exif(body + 6, body_size - 6);
            exif_seen = true;
        } else if (marker == 0xE2 && body_size > 14 && std::memcmp(body, "ICC_PROFILE\0", 12) == 0) {
            const std::uint32_t sequence = body[12];
            const std::uint32_t count = body[13];
            if (sequence >= 1 && sequence <= count && (m.icc_chunks == 0 || m.icc_chunks == count)) {
                m.icc_chunks = count;
                m.icc_chunk[sequence] = body + 14;
                m.icc_chunk_size[sequence] = body_size - 14;
            }
        } else if (marker == 0xEE && body_size >= 5 && std::memcmp(body, "Adobe", 5) == 0) {
            m.adobe = true;
        }
        i += 2 + length;
    }
    return m;
}

// The whole profile from its chunks, or an empty one when a chunk is missing.
HeapPtr<std::uint8_t> icc_profile(const Markers& m, std::size_t* size) {
    *size = 0;
    for (std::uint32_t c = 1; c <= m.icc_chunks; ++c) {
        if (m.icc_chunk[c] == nullptr) return HeapPtr<std::uint8_t>();
        *size += m.icc_chunk_size[c];
    }
    HeapPtr<std::uint8_t> profile(static_cast<std::uint8_t*>(heap_alloc(*size == 0 ? 1 : *size)));
    if (!profile || *size == 0) {
        *size = 0;
        return HeapPtr<std::uint8_t>();
    }
    std::size_t at = 0;
    for (std::uint32_t c = 1; c <= m.icc_chunks; ++c) {
        std::memcpy(profile.get() + at, m.icc_chunk[c], m.icc_chunk_size[c]);
        at += m.icc_chunk_size[c];
    }
    return profile;
}

// Source pixel of output pixel (x, y) for each orientation, rows top-down;
// w and h are the stored picture's dimensions.
void source_of(int orientation, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h,
               std::int64_t* sx, std::int64_t* sy) {
    switch (orientation) {
        case 2: *sx = w - 1 - x; *sy = y; break;
        case 3: *sx = w - 1 - x; *sy = h - 1 - y; break;
        case 4: *sx = x; *sy = h - 1 - y; break;
        case 5: *sx = y; *sy = x; break;
        case 6: *sx = y; *sy = h - 1 - x; break;
        case 7: *sx = w - 1 - y; *sy = h - 1 - x; break;
        case 8: *sx = w - 1 - y; *sy = x; break;
        default: *sx = x; *sy = y; break;
    }
}

// The stored picture, top-down with rows of pitch bytes, and the upright
// raster it is turned into.
struct Turn {
    int orientation;
    const std::uint8_t* stored;
    std::int64_t pitch;
    std::int64_t width;  // of the stored picture
    std::int64_t height;
    Picture* picture;
};

// Rows first to end of the upright picture, counted from its top. Along a
// row the source steps by a fixed number of bytes, a pixel or a row.
void turn_rows(const Turn& t, std::int64_t first, std::int64_t end) {
    for (std::int64_t y = first; y < end; ++y) {
        std::int64_t sx = 0;
        std::int64_t sy = 0;
        source_of(t.orientation, 0, y, t.width, t.height, &sx, &sy);
        std::int64_t next_x = 0;
        std::int64_t next_y = 0;
        source_of(t.orientation, 1, y, t.width, t.height, &next_x, &next_y);
        const std::int64_t step = 3 * (next_x - sx) + t.pitch * (next_y - sy);
        std::int64_t from = sy * t.pitch + 3 * sx;
        std::uint8_t* out = t.picture->pixels.get() + (t.picture->height - 1 - y) * t.picture->stride;
        for (std::int32_t x = 0; x < t.picture->width; ++x, from += step) {
            std::memcpy(out + 3 * x, t.stored + from, 3);
        }
    }
}

// Below this a band of turned rows saves less than its thread costs.
constexpr std::int64_t kLeastTurnedPixels = std::int64_t{1} << 20;

// The turned rows in bands of equal height on up to threads threads; a
// thread that cannot be started leaves its band to this one.
void turn_on_threads(const Turn& t, std::int32_t threads) {
    const std::int64_t height = t.picture->height;
    std::int64_t bands = threads < 1 ? 1 : threads;
    const std::int64_t pixels = height * t.picture->width;
    if (bands > pixels / kLeastTurnedPixels) bands = pixels / kLeastTurnedPixels;
    if (bands > static_cast<std::int64_t>(kMostTurnBands)) bands = kMostTurnBands;
    if (bands < 1) bands = 1;
    std::array<std::thread, kMostTurnBands> helpers;
    std::int64_t started = 0;
    for (std::int64_t b = 1; b < bands; ++b) {
        try {
            helpers[static_cast<std::size_t>(started)] =
                std::thread(turn_rows, std::cref(t), height * b / bands, height * (b + 1) / bands);
            ++started;
        } catch (const std::system_error&) {
            break;
        }
    }
    turn_rows(t, 0, height / bands);
    // Bands whose thread did not start.
    turn_rows(t, height * (started + 1) / bands, height);
    for (std::int64_t b = 0; b < started; ++b) helpers[static_cast<std::size_t>(b)].join();
}

// The most bytes of picture data a JPEG file is taken to spend on one pixel.
// Random noise at quality 100 without chroma subsampling, about the worst
// any encoder is given, takes 4.1 (libjpeg-turbo's cjpeg); four times that
// leaves room for odd encoders while a file of gigabytes claiming a picture
// of a few megapixels is refused from its size.
constexpr std::uint64_t kMostBytesPerPixel = 16;

// Whether the markers from the start of data reach the first scan (libjpeg
// reads the header up to there), or end in something that is no marker:
// either way the header reader has all it can use.
bool reaches_first_scan(const std::uint8_t* data, std::size_t size) {
    std::size_t i = 2;
    for (;;) {
        if (size - i < 4) return false;
        if (data[i] != 0xFF) return true;
        const std::uint32_t marker = data[i + 1];
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return true;
        i += 2 + get_u16_big(data + i + 2);
        if (i > size) return false;
    }
}

// The scans of the file: its start-of-scan markers, found by walking the
// marker segments and skipping each scan's coded data (where 0xFF is
// followed by 0 for a data byte, or by a restart marker) up to the marker
// after it.
std::size_t count_scans(const std::uint8_t* data, std::size_t size) {
    std::size_t scans = 0;
    std::size_t i = 2;
    while (i + 1 < size) {
        if (data[i] != 0xFF) {
            // Coded data, or bytes between segments: on to the next 0xFF.
            const void* next = std::memchr(data + i, 0xFF, size - i);
            if (next == nullptr) break;
            i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(next) - data);
            continue;
        }
        const std::uint32_t marker = data[i + 1];
        if (marker == 0xD9) break;
        // Fill bytes, stuffed data bytes, restart markers and markers without
        // a length.
        if (marker == 0xFF || marker == 0x00 || (marker >= 0xD0 && marker <= 0xD8) || marker == 0x01) {
            i += marker == 0xFF ? 1 : 2;
            continue;
        }
        if (i + 4 > size) break;
        if (marker == 0xDA) ++scans;
        i += 2 + get_u16_big(data + i + 2);
    }
    return scans;
}

// The frame header, held to the limits and to what a file of file_size bytes
// can hold; sets the stored dimensions and *claim from it.
Inspection read_header(tjhandle handle, const std::uint8_t* data, std::size_t size,
                       std::uint64_t file_size, const Reader& reader, int* width, int* height,
                       bool* cmyk, Claim* claim) {
    if (size < file_size && !reaches_first_scan(data, size)) return Inspection::need_more;
    const auto length = static_cast<unsigned long>(size);
    if (length != size) {
        refuse(reader, "JPEG file too large");
        return Inspection::refused;
    }
    int subsampling = 0;
    int colour_space = 0;
    if (tjDecompressHeader3(handle, data, length, width, height, &subsampling, &colour_space) != 0) {
        refuse(reader, "not a readable JPEG file (%s)", tjGetErrorStr2(handle));
        return Inspection::refused;
    }
    if (*width <= 0 || *height <= 0) {
        refuse(reader, "not a readable JPEG file (no frame header)");
        return Inspection::refused;
    }
    *cmyk = colour_space == TJCS_CMYK || colour_space == TJCS_YCCK;
    if (!check_picture_size(*width, *height, "JPEG", reader)) return Inspection::refused;
    // Huffman coding spends at least one bit on every 8 x 8 block of the
    // full-resolution component (the DC difference has a code of its own in
    // baseline and progressive files alike). Arithmetic coding can spend
    // less, but files so coded are rare enough to be held to the same bound.
    const std::uint64_t blocks = (std::uint64_t(*width) + 7) / 8 * ((std::uint64_t(*height) + 7) / 8);
    if (file_size != kUnknownSize && blocks / 8 > file_size) {
        refuse(reader, "JPEG claims %d x %d pixels, more than its %llu bytes can hold", *width,
               *height, static_cast<unsigned long long>(file_size));
        return Inspection::refused;
    }
    claim->width = *width;
    claim->height = *height;
    claim->most_bytes = kMostBytesPerPixel * static_cast<std::uint64_t>(*width) *
                            static_cast<std::uint64_t>(*height) +
                        kMetadataAllowance;
    claim->larger_refused = true;
    return Inspection::claimed;
}

// The stored picture as BGR rows, row y at top + y * row_step: in strips on
// threads where the file and its size allow, else, and whenever that fails,
// in one decode by TurboJPEG, whose message then stands.
bool decode_bgr(tjhandle handle, const std::uint8_t* data, std::size_t size, int width, int height,
                std::uint8_t* top, std::ptrdiff_t row_step, std::int32_t threads, int flags) {
#ifdef POSTERINK_HAVE_JPEG_STRIPS
    std::int32_t starts[kMostJpegStrips];
    const std::size_t strips = jpeg_strip_starts(width, height, threads, starts);
    if (strips > 1 &&
        decode_jpeg_strips(data, size, width, height, top, row_step, starts, strips, threads)) {
        return true;
    }
#else
    (void)threads;
#endif
    std::uint8_t* first = top;
    if (row_step < 0) {
        first = top + static_cast<std::ptrdiff_t>(height - 1) * row_step;
        flags |= TJFLAG_BOTTOMUP;
    }
    const auto pitch = static_cast<int>(row_step < 0 ? -row_step : row_step);
    return tjDecompress2(handle, data, static_cast<unsigned long>(size), first, width, pitch,
                         height, TJPF_BGR, flags) == 0;
}

}  // namespace

Inspection inspect_jpeg(const std::uint8_t* head, std::size_t head_size, std::uint64_t file_size,
                        const Reader& reader, Claim* claim) {
    const Handle handle(tjInitDecompress());
    if (!handle) {
        refuse(reader, "no memory for the JPEG decoder");
        return Inspection::refused;
    }
    int width = 0;
    int height = 0;
    bool cmyk = false;
    return read_header(handle.get(), head, head_size, file_size, reader, &width, &height, &cmyk,
                       claim);
}

bool decode_jpeg(const std::uint8_t* data, std::size_t size, const Reader& reader,
                 Picture* picture) {
    const Handle handle(tjInitDecompress());
    if (!handle) return refuse(reader, "no memory for the JPEG decoder");
    int width = 0;
    int height = 0;
    bool cmyk = false;
    Claim claim;
    if (read_header(handle.get(), data, size, size, reader, &width, &height, &cmyk, &claim) !=
        Inspection::claimed) {
        return false;
    }
    const auto length = static_cast<unsigned long>(size);
    // A progressive file may code the coefficients of every block again in
    // each of its scans: libjpeg writes 10 of them (18 for CMYK), other
    // encoders about as many. The blocks decoded over all scans may number
    // as many as the pixel limit has pixels, 64 scans of a picture at the
    // limit, so that no file costs more than the largest picture would; a
    // small file of many scans of a large picture would cost seconds.
    const std::uint64_t blocks = (std::uint64_t(width) + 7) / 8 * ((std::uint64_t(height) + 7) / 8);
    const std::uint64_t budget =
        static_cast<std::uint64_t>(std::max<std::int64_t>(reader.limits.max_pixels, kDefaultMaxPixels));
    const std::size_t scans = count_scans(data, size);
    if (scans > 1 && blocks * scans > budget) {
        return refuse(reader,
                      "JPEG of %d x %d pixels in %zu scans needs %llu decodes of an 8 x 8 block, "
                      "more than any real picture (at most %llu)",
                      width, height, scans, static_cast<unsigned long long>(blocks * scans),
                      static_cast<unsigned long long>(budget));
    }

    const int flags = TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS | TJFLAG_ACCURATEDCT;
    const Markers markers = read_markers(data, size);
    std::size_t icc_size = 0;
    const HeapPtr<std::uint8_t> icc = icc_profile(markers, &icc_size);
    const std::int32_t threads = reader.limits.decode_threads;
    if (markers.orientation == 1 && !cmyk) {
        // The raster touched only as rows are decoded: data found broken
        // early leaves most of it unused.
        if (!reserve_picture(width, height, reader, picture)) return false;
        // Rows bottom-up, as every reader gives them.
        std::uint8_t* const top =
            picture->pixels.get() + static_cast<std::ptrdiff_t>(height - 1) * picture->stride;
        if (!decode_bgr(handle.get(), data, size, width, height, top, -picture->stride, threads,
                        flags)) {
            return refuse(reader, "JPEG data cannot be decoded (%s)", tjGetErrorStr2(handle.get()));
        }
        zero_row_padding(picture);
        return convert_to_srgb(icc.get(), icc_size, reader, picture);
    }

    // Decoded as stored, top-down, then turned into the raster.
    const std::size_t pitch = 3 * static_cast<std::size_t>(width);
    const HeapPtr<std::uint8_t> stored(
        static_cast<std::uint8_t*>(heap_alloc(pitch * static_cast<std::size_t>(height))));
    if (!stored) return refuse(reader, "no memory for the JPEG picture");
    if (cmyk) {
        const std::size_t ink_pitch = 4 * static_cast<std::size_t>(width);
        const HeapPtr<std::uint8_t> ink(
            static_cast<std::uint8_t*>(heap_alloc(ink_pitch * static_cast<std::size_t>(height))));
        if (!ink) return refuse(reader, "no memory for the JPEG picture");
        if (tjDecompress2(handle.get(), data, length, ink.get(), width, static_cast<int>(ink_pitch),
                          height, TJPF_CMYK, flags) != 0) {
            return refuse(reader, "JPEG data cannot be decoded (%s)", tjGetErrorStr2(handle.get()));
        }
        cmyk_to_bgr(ink.get(), ink_pitch, width, height, markers.adobe, icc.get(), icc_size,
                    stored.get(), pitch);
    } else if (!decode_bgr(handle.get(), data, size, width, height, stored.get(),
                           static_cast<std::ptrdiff_t>(pitch), threads, flags)) {
        return refuse(reader, "JPEG data cannot be decoded (%s)", tjGetErrorStr2(handle.get()));
    }
    const int turned = markers.orientation;
    const bool swapped = turned >= 5;
    const std::int32_t out_width = swapped ? height : width;
    const std::int32_t out_height = swapped ? width : height;
    if (!allocate_picture(out_width, out_height, reader, picture)) return false;
    const Turn turn{turned, stored.get(), static_cast<std::int64_t>(pitch), width, height, picture};
    turn_on_threads(turn, threads);
    return cmyk || convert_to_srgb(icc.get(), icc_size, reader, picture);
}

bool encode_jpeg(std::FILE* stream, int quality, std::int32_t width, std::int32_t height,
                 std::int32_t stride, ConstBgrRaster pixels, std::string* message) {
    const Handle handle(tjInitCompress());
    if (!handle) return fail(message, "encode JPEG: no memory");
    unsigned char* encoded = nullptr;
    unsigned long length = 0;
    const int failed = tjCompress2(handle.get(), pixels, width, stride, height, TJPF_BGR, &encoded,
                                   &length, TJSAMP_420, quality, TJFLAG_BOTTOMUP | TJFLAG_ACCURATEDCT);
    const std::unique_ptr<unsigned char, decltype(&tjFree)> owned(encoded, &tjFree);
    if (failed != 0) return fail(message, "encode JPEG: %s", tjGetErrorStr2(handle.get()));
    if (!write_marked_jpeg(stream, owned.get(), length)) {
        return fail(message, "write pixel data");
    }
    return true;
}

}  // namespace posterink::formats
