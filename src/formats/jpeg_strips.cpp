// Strips of a sequential JPEG, each decoded by a libjpeg decompressor of its
// own on a thread of its own.
#include "formats/jpeg_strips.h"

// jpeglib.h needs FILE and size_t declared before it.
#include <climits>
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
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

// Strips a thread, so that one done early takes some of the rows still to
// come.
constexpr std::int64_t kStripsPerThread = 4;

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
    const std::int32_t* starts;
    std::size_t count;
    std::atomic<bool>* claimed;  // count flags
    std::atomic<bool>* ok;
};

std::int32_t strip_end(const Target& t, std::size_t k) {
    return k + 1 < t.count ? t.starts[k + 1] : t.height;
}

// The first strip from k on that no other thread has taken, now taken by
// this one; t.count when there is none.
std::size_t claim_from(const Target& t, std::size_t k) {
    while (k < t.count && t.claimed[k].exchange(true)) ++k;
    return k;
}

// One thread's decompressor: strip first, and after each strip the next one
// below that no other thread has taken, skipping any taken in between, so
// that a thread that is done early helps with the rows still to come. The
// thread that decodes the last row also reads the data to its end, as a
// whole decode does, so that whatever follows it is held to the same
// rules. Nothing here owns C++ resources, so that libjpeg's errors can jump
// back over its frames.
void decode_strips_from(const Target& t, std::size_t first) {
    jpeg_decompress_struct d{};
    ErrorManager errors{};
    d.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = on_error;
    errors.pub.emit_message = on_message;
    errors.pub.output_message = no_output;
    if (setjmp(errors.jump) != 0) {
        *t.ok = false;
        jpeg_destroy_decompress(&d);
        return;
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, t.data, static_cast<unsigned long>(t.size));
    bool ok = jpeg_read_header(&d, TRUE) == JPEG_HEADER_OK && splittable(&d, t.width, t.height);
    if (ok) {
        // TurboJPEG's choices for TJPF_BGR without TJFLAG_FASTDCT or
        // TJFLAG_FASTUPSAMPLE, made explicit.
        d.out_color_space = JCS_EXT_BGR;
        d.dct_method = JDCT_ISLOW;
        d.do_fancy_upsampling = TRUE;
        jpeg_start_decompress(&d);
        ok = d.output_width == static_cast<JDIMENSION>(t.width) &&
             d.output_height == static_cast<JDIMENSION>(t.height) && d.output_components == 3;
    }
    // Where a strip ends inside a row group (the max_v_samp_factor rows
    // upsampled together), the group's rows left are read into scratch, up
    // to the next strip at most: jpeg_skip_scanlines, within an iMCU row,
    // skips whole groups from inside one but then goes on returning the
    // rows of the group it started in.
    JSAMPARRAY scratch = nullptr;
    if (ok && d.max_v_samp_factor > 1) {
        scratch = (*d.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&d), JPOOL_IMAGE,
                                         d.output_width * 3, 1);
    }
    const auto group = static_cast<JDIMENSION>(scratch != nullptr ? d.max_v_samp_factor : 1);
    for (std::size_t k = first; ok && k < t.count && *t.ok; k = claim_from(t, k + 1)) {
        const auto start = static_cast<JDIMENSION>(t.starts[k]);
        while (ok && d.output_scanline % group != 0 && d.output_scanline < start) {
            ok = jpeg_read_scanlines(&d, scratch, 1) == 1;
        }
        const JDIMENSION skip = ok ? start - d.output_scanline : 0;
        if (skip > 0) ok = jpeg_skip_scanlines(&d, skip) == skip;
        const auto end = static_cast<JDIMENSION>(strip_end(t, k));
        while (ok && d.output_scanline < end) {
            const auto y = static_cast<std::int32_t>(d.output_scanline);
            const JDIMENSION left = end - d.output_scanline;
            const JDIMENSION n = left < kRowsPerRead ? left : kRowsPerRead;
            JSAMPROW rows[kRowsPerRead];
            for (JDIMENSION i = 0; i < n; ++i) rows[i] = t.top + (y + static_cast<std::int32_t>(i)) * t.row_step;
            ok = jpeg_read_scanlines(&d, rows, n) > 0;
        }
    }
    if (ok && d.output_scanline == d.output_height) ok = jpeg_finish_decompress(&d) == TRUE;
    if (!ok) *t.ok = false;
    jpeg_destroy_decompress(&d);
}

}  // namespace

std::size_t jpeg_strip_starts(std::int32_t width, std::int32_t height, std::int32_t threads,
                              std::int32_t starts[kMostJpegStrips]) {
    starts[0] = 0;
    const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
    std::int64_t used = threads < 1 ? 1 : threads;
    if (used > pixels / kLeastStripPixels) used = pixels / kLeastStripPixels;
    if (used < 2) return 1;
    const std::int64_t n = std::min<std::int64_t>(kStripsPerThread * used, kMostJpegStrips);
    std::size_t count = 1;
    for (std::int64_t k = 1; k < n; ++k) {
        const auto row = static_cast<std::int32_t>(height * k / n / kStripAlignment * kStripAlignment);
        if (row > starts[count - 1]) starts[count++] = row;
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
    std::array<std::atomic<bool>, kMostJpegStrips> claimed;
    for (std::atomic<bool>& c : claimed) c = false;
    std::atomic<bool> ok{true};
    const Target target{data, size, width, height, top, row_step, starts, count, claimed.data(), &ok};
    std::size_t used = threads < 1 ? 1 : static_cast<std::size_t>(threads);
    if (used > count) used = count;
    // Thread i begins (1 - r^i) / (1 - r^n) of the way down, r the share of
    // the decode that is not entropy decoding: each thread's skipping and
    // its first rows then take about as long as the others'.
    const double r = 1.0 - kEntropyShare;
    const double whole = 1.0 - std::pow(r, static_cast<double>(used));
    // Where threads crowd near the bottom, the nearest strip not taken.
    const auto first_strip = [&](std::size_t i) {
        const double share = (1.0 - std::pow(r, static_cast<double>(i))) / whole;
        std::size_t at = static_cast<std::size_t>(share * static_cast<double>(count));
        if (at >= count) at = count - 1;
        const std::size_t below = claim_from(target, at);
        if (below < count) return below;
        for (std::size_t k = at; k-- > 1;) {
            if (!claimed[k].exchange(true)) return k;
        }
        return count;
    };
    std::array<std::thread, kMostJpegStrips> helpers;
    std::size_t started = 0;
    for (std::size_t i = 1; i < used; ++i) {
        const std::size_t k = first_strip(i);
        if (k == count) break;
        // A thread that cannot be started leaves its strip to the others.
        try {
            helpers[started] = std::thread(decode_strips_from, std::cref(target), k);
            ++started;
        } catch (const std::system_error&) {
            claimed[k] = false;
            break;
        }
    }
    decode_strips_from(target, claim_from(target, 0));
    for (std::size_t t = 0; t < started; ++t) helpers[t].join();
    // A strip left unclaimed can only be one no thread reached after a failure.
    return ok;
}

}  // namespace posterink::formats
