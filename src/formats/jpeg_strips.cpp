// Strips of a sequential JPEG, each decoded by a libjpeg decompressor of its
// own on a thread of its own.
#include "formats/jpeg_strips.h"

// jpeglib.h needs FILE and size_t declared before it.
#include <climits>
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include <array>
#include <atomic>
#include <cmath>
#include <system_error>
#include <thread>

namespace posterink::formats {
namespace {

// The tallest MCU row of common files (4:2:0): a strip starting on one skips
// whole MCU rows and decodes none it then throws away.
constexpr std::int32_t kStripAlignment = 16;

// Below this a strip saves less than the thread and the decompressor cost.
constexpr std::int64_t kLeastStripPixels = std::int64_t{1} << 20;

// The share of a photograph's decode time spent in entropy decoding, which a
// strip pays again for every row above it: 36 of 130 ms for 48 megapixels
// of 4:2:0 at quality 92.
constexpr double kEntropyShare = 0.28;

// Rows handed to libjpeg at a time.
constexpr std::int32_t kRowsPerRead = 16;

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

[[noreturn]] void on_error(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// A warning (level -1) fails the strip, as TJFLAG_STOPONWARNING fails
// TurboJPEG's decode; trace messages are dropped.
void on_message(j_common_ptr cinfo, int level) {
    if (level < 0) on_error(cinfo);
}

void no_output(j_common_ptr) {}

// One scan holding every component, Huffman coded, 8-bit grey, YCbCr or RGB,
// of the size the caller read from the header.
bool splittable(j_decompress_ptr d, std::int32_t width, std::int32_t height) {
    const bool colours = d->jpeg_color_space == JCS_GRAYSCALE ||
                         d->jpeg_color_space == JCS_YCbCr || d->jpeg_color_space == JCS_RGB;
    return colours && !d->progressive_mode && !d->arith_code && !jpeg_has_multiple_scans(d) &&
           d->data_precision == 8 && d->image_width == static_cast<JDIMENSION>(width) &&
           d->image_height == static_cast<JDIMENSION>(height);
}

struct Target {
    const std::uint8_t* data;
    std::size_t size;
    std::int32_t width;
    std::int32_t height;
    std::uint8_t* top;
    std::ptrdiff_t row_step;
};

// Rows first to end. The strip that reaches the bottom also reads the data
// to its end, as a whole decode does, so that whatever follows the last row
// is held to the same rules. Nothing here owns C++ resources, so that
// libjpeg's errors can jump back over its frames.
bool decode_strip(const Target& t, std::int32_t first, std::int32_t end) {
    jpeg_decompress_struct d{};
    ErrorManager errors{};
    d.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = on_error;
    errors.pub.emit_message = on_message;
    errors.pub.output_message = no_output;
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_decompress(&d);
        return false;
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, t.data, static_cast<unsigned long>(t.size));
    if (jpeg_read_header(&d, TRUE) != JPEG_HEADER_OK || !splittable(&d, t.width, t.height)) {
        jpeg_destroy_decompress(&d);
        return false;
    }
    // TurboJPEG's choices for TJPF_BGR without TJFLAG_FASTDCT or
    // TJFLAG_FASTUPSAMPLE, made explicit.
    d.out_color_space = JCS_EXT_BGR;
    d.dct_method = JDCT_ISLOW;
    d.do_fancy_upsampling = TRUE;
    jpeg_start_decompress(&d);
    bool ok = d.output_width == static_cast<JDIMENSION>(t.width) &&
              d.output_height == static_cast<JDIMENSION>(t.height) && d.output_components == 3;
    if (ok && first > 0) ok = jpeg_skip_scanlines(&d, static_cast<JDIMENSION>(first)) ==
                               static_cast<JDIMENSION>(first);
    while (ok && d.output_scanline < static_cast<JDIMENSION>(end)) {
        const auto y = static_cast<std::int32_t>(d.output_scanline);
        const std::int32_t n = end - y < kRowsPerRead ? end - y : kRowsPerRead;
        JSAMPROW rows[kRowsPerRead];
        for (std::int32_t i = 0; i < n; ++i) rows[i] = t.top + (y + i) * t.row_step;
        ok = jpeg_read_scanlines(&d, rows, static_cast<JDIMENSION>(n)) > 0;
    }
    if (ok && end == t.height) ok = jpeg_finish_decompress(&d) == TRUE;
    jpeg_destroy_decompress(&d);
    return ok;
}

}  // namespace

std::size_t jpeg_strip_starts(std::int32_t width, std::int32_t height, std::int32_t threads,
                              std::int32_t starts[kMostJpegStrips]) {
    starts[0] = 0;
    const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
    std::int64_t n = threads < 1 ? 1 : threads;
    if (n > static_cast<std::int64_t>(kMostJpegStrips)) n = kMostJpegStrips;
    if (n > pixels / kLeastStripPixels) n = pixels / kLeastStripPixels;
    if (n < 2) return 1;
    // Strip k's time is its skipped rows' entropy decoding plus its own rows'
    // whole decoding; equal times put strip k's start at
    // (1 - r^k) / (1 - r^n) of the height, r the share that is not entropy
    // decoding.
    const double r = 1.0 - kEntropyShare;
    const double whole = 1.0 - std::pow(r, static_cast<double>(n));
    std::size_t count = 1;
    for (std::int64_t k = 1; k < n; ++k) {
        const double share = (1.0 - std::pow(r, static_cast<double>(k))) / whole;
        const auto row = static_cast<std::int32_t>(share * height) / kStripAlignment * kStripAlignment;
        if (row > starts[count - 1] && row < height) starts[count++] = row;
    }
    return count;
}

bool decode_jpeg_strips(const std::uint8_t* data, std::size_t size, std::int32_t width,
                        std::int32_t height, std::uint8_t* top, std::ptrdiff_t row_step,
                        const std::int32_t* starts, std::size_t count, std::int32_t threads) {
    if (count == 0 || count > kMostJpegStrips || starts[0] != 0 || size > ULONG_MAX) return false;
    for (std::size_t k = 1; k < count; ++k) {
        if (starts[k] <= starts[k - 1] || starts[k] >= height) return false;
    }
    const Target target{data, size, width, height, top, row_step};
    std::atomic<std::size_t> next{0};
    std::atomic<bool> ok{true};
    auto take_strips = [&]() {
        for (std::size_t k = next++; k < count && ok; k = next++) {
            const std::int32_t end = k + 1 < count ? starts[k + 1] : height;
            if (!decode_strip(target, starts[k], end)) ok = false;
        }
    };
    std::array<std::thread, kMostJpegStrips> helpers;
    std::size_t started = 0;
    for (std::int32_t t = 1; t < threads && static_cast<std::size_t>(t) < count; ++t) {
        // A thread that cannot be started leaves its strips to the others.
        try {
            helpers[started] = std::thread(take_strips);
            ++started;
        } catch (const std::system_error&) {
            break;
        }
    }
    take_strips();
    for (std::size_t t = 0; t < started; ++t) helpers[t].join();
    return ok;
}

}  // namespace posterink::formats
