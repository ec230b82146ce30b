// posterink_render: the chain of filters on a picture in the caller's memory,
// by bands on threads, with progress and cancellation.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <thread>

#include "entry/knobs.h"
#include "entry/pipeline.h"
#include "entry/pixel_layouts.h"
#include "entry/status.h"
#include "image/heap.h"
#include "posterink.h"

namespace posterink {
namespace {

// An explicit request above this is refused by check_options, while a core count above it is cut
// down by threads_for.
constexpr std::int32_t kMostThreads = 1024;

// Programs of the first level know every field up to cancel_flag.
constexpr std::size_t kFirstOptionsSize =
    offsetof(posterink_options, cancel_flag) + sizeof(const std::int32_t*);

// The bytes a picture's rows span in memory, from its lowest address.
struct Span {
    std::uintptr_t low;
    std::uintptr_t high;  // one past the last byte
};

// With a negative stride, top is the highest row, so the span reaches down from it: 3 rows of 90
// bytes at stride -100 from address 1000 span 800 up to 1090. Strides must have passed
// check_stride first, or the sums here could wrap.
Span span_of(const void* top, std::ptrdiff_t stride, std::int32_t height,
             std::size_t row_bytes) {
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(top);
    const std::uintptr_t reach =
        static_cast<std::uintptr_t>(height - 1) *
        static_cast<std::uintptr_t>(stride < 0 ? -stride : stride);
    return stride < 0 ? Span{at - reach, at + row_bytes} : Span{at, at + reach + row_bytes};
}

// One picture's rows as byte ranges in memory: height rows of row_bytes each,
// from the lowest address up, step bytes apart, whichever way its stride runs.
struct Rows {
    Span span;
    std::uintptr_t step;
    std::uintptr_t row_bytes;
};

Rows rows_of(const void* top, std::ptrdiff_t stride, std::int32_t height, std::size_t row_bytes) {
    return Rows{span_of(top, stride, height, row_bytes),
                static_cast<std::uintptr_t>(stride < 0 ? -stride : stride), row_bytes};
}

// Whether a byte of a row of a is also a byte of a row of b; the bytes
// between rows (a stride's padding) belong to neither, so rows that only
// interleave do not meet. The two lists of ranges are each in address order,
// so one pass over both finds any meeting: a range that ends before the
// other list's current one begins can meet nothing further in that list.
bool rows_meet(const Rows& a, const Rows& b, std::int32_t height) {
    if (a.span.high <= b.span.low || b.span.high <= a.span.low) return false;
    std::uintptr_t a_row = a.span.low;
    std::uintptr_t b_row = b.span.low;
    std::int32_t i = 0;
    std::int32_t j = 0;
    while (i < height && j < height) {
        if (b_row + b.row_bytes <= a_row) {
            b_row += b.step;
            ++j;
        } else if (a_row + a.row_bytes <= b_row) {
            a_row += a.step;
            ++i;
        } else {
            return true;
        }
    }
    return false;
}

// Whether one picture's rows, of row_bytes each, fit in the address space.
posterink_status check_stride(const char* name, std::ptrdiff_t stride, std::int64_t row_bytes,
                              std::int32_t height, posterink_error* error) {
    // PTRDIFF_MIN is ruled out first because its negation does not fit in ptrdiff_t.
    if (stride == PTRDIFF_MIN || (stride < 0 ? -stride : stride) < row_bytes) {
        return fail(error, POSTERINK_INVALID_ARGUMENT,
                    "%s must hold a row of %lld bytes (at least %lld or at most -%lld), not %td",
                    name, static_cast<long long>(row_bytes), static_cast<long long>(row_bytes),
                    static_cast<long long>(row_bytes), stride);
    }
    const std::uint64_t magnitude = static_cast<std::uint64_t>(stride < 0 ? -stride : stride);
    const std::uint64_t room = static_cast<std::uint64_t>(PTRDIFF_MAX) -
                               static_cast<std::uint64_t>(row_bytes);
    // Dividing the room keeps the test itself from overflowing, where multiplying the stride by
    // the rows might not. A single row takes no step, and leaving it out also avoids a division by
    // zero.
    if (height > 1 && magnitude > room / static_cast<std::uint64_t>(height - 1)) {
        return fail(error, POSTERINK_INVALID_ARGUMENT,
                    "%s of %td bytes over %d rows is more than the address space holds", name,
                    stride, static_cast<int>(height));
    }
    return POSTERINK_OK;
}

// The size is checked before threads is read, as struct_size says how much of the structure the
// caller really has.
posterink_status check_options(const posterink_options* options, posterink_error* error) {
    const posterink_status size =
        check_struct_size("the options'", options->struct_size, kFirstOptionsSize,
                          sizeof(posterink_options), "posterink_options_default", error);
    if (size != POSTERINK_OK) return size;
    if (options->threads < 0 || options->threads > kMostThreads) {
        return fail(error, POSTERINK_INVALID_ARGUMENT, "threads must be from 0 to %d, not %d",
                    static_cast<int>(kMostThreads), static_cast<int>(options->threads));
    }
    return POSTERINK_OK;
}

// 0 asks for one thread a core. hardware_concurrency may return 0 when it cannot tell, and then
// one thread is used.
std::int32_t threads_for(std::int32_t asked) {
    if (asked > 0) return asked;
    const unsigned cores = std::thread::hardware_concurrency();
    if (cores == 0) return 1;
    return cores > static_cast<unsigned>(kMostThreads) ? kMostThreads
                                                        : static_cast<std::int32_t>(cores);
}

// Every argument of a render, checked; nothing is written before all are.
struct Render {
    CallerPicture src;
    std::uint8_t* dst;
    std::ptrdiff_t dst_stride;
    posterink_layout dst_layout;
    // Keeps its default values when the caller passes no look.
    LookParameters look;
    // A copy of the structure, but progress_user and cancel_flag still point into the caller's
    // memory and must stay valid for the whole render.
    posterink_options options;
};

posterink_status check_render(const void* src, std::int32_t width, std::int32_t height,
                              std::ptrdiff_t src_stride, posterink_layout src_layout, void* dst,
                              std::ptrdiff_t dst_stride, posterink_layout dst_layout,
                              const posterink_look* look, const posterink_options* options,
                              posterink_error* error, Render* r) {
    if (src == nullptr) return fail(error, POSTERINK_INVALID_ARGUMENT, "src is NULL");
    if (dst == nullptr) return fail(error, POSTERINK_INVALID_ARGUMENT, "dst is NULL");
    if (width <= 0 || height <= 0) {
        return fail(error, POSTERINK_INVALID_ARGUMENT,
                    "width and height must be above 0, not %d x %d", static_cast<int>(width),
                    static_cast<int>(height));
    }
    const int src_bytes = posterink_layout_bytes(src_layout);
    const int dst_bytes = posterink_layout_bytes(dst_layout);
    if (src_bytes == 0) {
        return fail(error, POSTERINK_INVALID_ARGUMENT, "src_layout %d is no layout",
                    static_cast<int>(src_layout));
    }
    if (dst_bytes == 0) {
        return fail(error, POSTERINK_INVALID_ARGUMENT, "dst_layout %d is no layout",
                    static_cast<int>(dst_layout));
    }
    const std::int64_t src_row = static_cast<std::int64_t>(width) * src_bytes;
    const std::int64_t dst_row = static_cast<std::int64_t>(width) * dst_bytes;
    posterink_status s = check_stride("src_stride", src_stride, src_row, height, error);
    if (s != POSTERINK_OK) return s;
    s = check_stride("dst_stride", dst_stride, dst_row, height, error);
    if (s != POSTERINK_OK) return s;
    // The chain addresses its rasters with 32-bit offsets. A division, so
    // that no pair of 32-bit dimensions overflows here.
    if (bgr_stride(width) > kMaxPixelBlockBytes / height) {
        return fail(error, POSTERINK_INVALID_ARGUMENT,
                    "a picture of %d x %d is too large: its 24-bit rows would pass 2 GiB",
                    static_cast<int>(width), static_cast<int>(height));
    }
    if (look != nullptr) {
        s = posterink_look_check(look, error);
        if (s != POSTERINK_OK) return s;
        r->look = look_parameters(*look);
    }
    posterink_options_default(&r->options);
    if (options != nullptr) {
        s = check_options(options, error);
        if (s != POSTERINK_OK) return s;
        std::memcpy(&r->options, options, options->struct_size);
    }
    const bool in_place = src == dst && src_stride == dst_stride && src_layout == dst_layout;
    if (!in_place) {
        const Rows a = rows_of(src, src_stride, height, static_cast<std::size_t>(src_row));
        const Rows b = rows_of(dst, dst_stride, height, static_cast<std::size_t>(dst_row));
        if (rows_meet(a, b, height)) {
            return fail(error, POSTERINK_INVALID_ARGUMENT,
                        "src and dst overlap: only the same buffer with the same stride and "
                        "layout may be rendered in place");
        }
    }
    r->src = CallerPicture{static_cast<const std::uint8_t*>(src), src_stride, src_layout, width,
                           height};
    r->dst = static_cast<std::uint8_t*>(dst);
    r->dst_stride = dst_stride;
    r->dst_layout = dst_layout;
    return POSTERINK_OK;
}

// Needs a Render that check_render has accepted. The rows reach dst through deliver while the
// chain runs, so a failure can leave some of them already written.
posterink_status run_render(const Render& r, posterink_error* error) {
    const std::int32_t width = r.src.width;
    const std::int32_t height = r.src.height;
    // The narrowing relies on check_render having bounded this stride times the height.
    const std::int32_t stride = static_cast<std::int32_t>(bgr_stride(width));
    // A BGR picture stored bottom-up with the rows of a bitmap is the chain's
    // own raster, read where it lies; any other is converted band by band.
    const bool as_raster = r.src.layout == POSTERINK_LAYOUT_BGR && r.src.stride == -stride;
    // Filled by prepare, the first stage, before the smoothing reads it through source; it has to
    // outlive the run.
    HeapPtr<std::uint8_t> copy;
    if (!as_raster) {
        copy.reset(static_cast<std::uint8_t*>(
            heap_alloc(static_cast<std::size_t>(height) * static_cast<std::size_t>(stride))));
        if (!copy) return fail(error, POSTERINK_OUT_OF_MEMORY, "OOM converting the picture");
    }
    // Raster row 0 is the picture's last row, the lowest address here: at height 3 and stride -16
    // it lies 32 bytes before top.
    const std::uint8_t* source =
        as_raster ? r.src.top + static_cast<std::ptrdiff_t>(height - 1) * r.src.stride
                  : copy.get();

    BandedRun run;
    run.threads = threads_for(r.options.threads);
    run.cancel_flag = r.options.cancel_flag;
    if (!as_raster) {
        run.prepare = [&](std::int32_t r0, std::int32_t r1) {
            raster_rows_from(r.src, copy.get(), stride, r0, r1);
        };
    }
    run.deliver = [&](ConstBgrRaster result, std::int32_t r0, std::int32_t r1) {
        rows_to_destination(result, stride, r.src, r.dst, r.dst_stride, r.dst_layout, r0, r1);
    };
    // Left empty without a callback, because a set progress counts as watching and makes even a
    // single thread work in several bands.
    if (r.options.progress != nullptr) {
        run.progress = [&](double fraction) {
            // A C++ callback that throws anyway stops the render instead of
            // unwinding past threads still running.
            try {
                // Zero from the callback means go on; any other value stops the render, as a throw
                // does.
                return r.options.progress(r.options.progress_user, fraction) == 0;
            } catch (...) {
                return false;
            }
        };
    }
    const PipelineResult result =
        run_pipeline_in_bands(source, width, height, stride, r.look, run);
    // The pixels themselves are not needed here, deliver having copied them out; they only tell
    // success from failure. A stop is told apart before the failure text is read.
    if (result.pixels) return succeed(error);
    if (result.stopped) return fail(error, POSTERINK_CANCELLED, "cancelled");
    // sizeof counts the closing zero byte, which is not part of the prefix to skip.
    constexpr std::size_t prefix = sizeof kFailurePrefix - 1;
    const char* reason = std::strncmp(result.failure, kFailurePrefix, prefix) == 0
                             ? result.failure + prefix
                             : result.failure;
    return fail(error, POSTERINK_OUT_OF_MEMORY, "%s", reason);
}

// Zeroes just the pixel bytes and leaves the gaps between rows alone: 10 RGBA pixels at a stride
// of 64 clear 40 bytes and keep 24.
void clear_rows(const Render& r) {
    const std::size_t row = static_cast<std::size_t>(r.src.width) *
                            static_cast<std::size_t>(posterink_layout_bytes(r.dst_layout));
    for (std::int32_t y = 0; y < r.src.height; ++y) {
        std::memset(r.dst + static_cast<std::ptrdiff_t>(y) * r.dst_stride, 0, row);
    }
}

}  // namespace
}  // namespace posterink

// Returns 0 for a value outside the enumeration, which a C caller can pass; check_render takes
// that as no layout.
extern "C" int posterink_layout_bytes(posterink_layout layout) {
    switch (layout) {
        case POSTERINK_LAYOUT_RGB:
        case POSTERINK_LAYOUT_BGR: return 3;
        case POSTERINK_LAYOUT_RGBA:
        case POSTERINK_LAYOUT_BGRA: return 4;
        case POSTERINK_LAYOUT_GRAY: return 1;
    }
    return 0;
}

extern "C" void posterink_options_init(posterink_options* options, size_t struct_size) {
    // A null pointer or an unusable size leaves the options untouched, with no report. The upper
    // limit is there because the size is stored in 32 bits.
    if (options == nullptr || struct_size < posterink::kFirstOptionsSize ||
        struct_size > UINT32_MAX) {
        return;
    }
    // Every field of the first level is 0 or null by default; later fields
    // are the caller's own, zeroed and refused as for the look.
    std::memset(options, 0, struct_size);
    // Set after the memset, which would otherwise wipe it.
    options->struct_size = static_cast<std::uint32_t>(struct_size);
    options->progress = nullptr;
    options->progress_user = nullptr;
    options->cancel_flag = nullptr;
}

extern "C" posterink_status posterink_render(const void* src, int32_t width, int32_t height,
                                             ptrdiff_t src_stride, posterink_layout src_layout,
                                             void* dst, ptrdiff_t dst_stride,
                                             posterink_layout dst_layout,
                                             const posterink_look* look,
                                             const posterink_options* options,
                                             posterink_error* error) {
    using namespace posterink;
    Render r{};
    const posterink_status checked = check_render(src, width, height, src_stride, src_layout, dst,
                                                  dst_stride, dst_layout, look, options, error, &r);
    // Refused arguments return here with dst untouched, as its address, strides or layout may be
    // the very thing that is wrong.
    if (checked != POSTERINK_OK) return checked;
    posterink_status status = POSTERINK_OUT_OF_MEMORY;
    // No exception may cross into a C caller: the only ones here come from
    // the threads' own bookkeeping running out of memory.
    try {
        status = run_render(r, error);
    } catch (const std::bad_alloc&) {
        status = fail(error, POSTERINK_OUT_OF_MEMORY, "OOM starting the threads");
    } catch (...) {
        status = fail(error, POSTERINK_OUT_OF_MEMORY, "the threads could not be started");
    }
    // Some bands may have been delivered before a stop or failure, so dst is blanked rather than
    // left half done. In an in-place render this erases the source picture too.
    if (status != POSTERINK_OK) clear_rows(r);
    return status;
}
