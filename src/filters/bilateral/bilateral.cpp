// The fast smoothing: the plain form's arithmetic with the exponentials taken
// from a table and the interior handed to a vector kernel, or to the certified
// pass, with the pixels it cannot certify recomputed by the exact kernel.
#include "filters/bilateral/bilateral.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "filters/bilateral/certified.h"
#include "filters/bilateral/interior.h"
#include "filters/bilateral/weights.h"
#include "image/heap.h"

namespace posterink {

namespace {

constexpr std::size_t kAlign = 64;

// Sizes saturate, so a window too large for the address space becomes a
// request no heap serves and fails like any other.
std::size_t add_size(std::size_t a, std::size_t b) {
    return a > SIZE_MAX - b ? SIZE_MAX : a + b;
}

std::size_t mul_size(std::size_t a, std::size_t b) {
    return b != 0 && a > SIZE_MAX / b ? SIZE_MAX : a * b;
}

std::size_t aligned_size(std::size_t bytes) {
    return add_size(bytes, kAlign - 1) & ~(kAlign - 1);
}

// Offsets inside the one weights block: the spatial table, the colour table,
// then, when the picture has interior columns, the window row descriptors and
// a ring of 2 * radius + 1 unpacked input rows. The certified pass adds its
// table and window, float arrays to each slot, the list of uncertain columns
// and, for windows small enough, a ring of radius + 1 rows of pair weights.
struct BlockLayout {
    std::size_t colour = 0;
    std::size_t window = 0;
    std::size_t ring = 0;
    std::size_t int_bytes = 0;     // one int32 array of a slot
    std::size_t double_bytes = 0;  // one double array of a slot
    std::size_t float_bytes = 0;   // one float array of a slot, or 0
    std::size_t slot_bytes = 0;
    std::size_t log2_spatial = 0;
    std::size_t float_window = 0;
    std::size_t uncertain = 0;
    std::size_t pair_ring = 0;
    std::size_t pair_stride = 0;  // floats from one offset's weights to the next
    std::size_t pair_row_bytes = 0;
    std::size_t total = 0;
};

// The pair weights pay where their ring stays small; wider windows compute
// every tap's weight afresh.
constexpr std::size_t kPairRingLimit = std::size_t{4} << 20;

// Rows computed by the exact kernel alone after a row the certified pass could
// not decide a quarter of; then the pass tries again. Each try costs a row of
// both passes, so tries are kept a few hundred rows apart: photographs never
// come near a quarter.
constexpr std::int32_t kExactRowsAfterUncertain = 256;

std::size_t pair_ring_bytes(std::int32_t radius, std::int32_t width) {
    const std::size_t stride = aligned_size(static_cast<std::size_t>(width) * sizeof(float));
    return mul_size(mul_size(static_cast<std::size_t>(radius) + 1, pair_offsets(radius)),
                    stride);
}

BlockLayout layout_block(std::size_t n, std::int32_t max_dist2, bool interior, bool certified,
                         bool pairs, std::int32_t radius, std::int32_t width) {
    BlockLayout l;
    l.colour = aligned_size(mul_size(mul_size(n, n), sizeof(double)));
    std::size_t end = add_size(
        l.colour, (static_cast<std::size_t>(max_dist2) + 1) * sizeof(double));
    if (interior) {
        l.window = aligned_size(end);
        l.ring = aligned_size(add_size(l.window, mul_size(n, sizeof(WindowRow))));
        l.int_bytes = aligned_size(static_cast<std::size_t>(width) * sizeof(std::int32_t));
        l.double_bytes = aligned_size(static_cast<std::size_t>(width) * sizeof(double));
        if (certified) {
            l.float_bytes = aligned_size(static_cast<std::size_t>(width) * sizeof(float));
        }
        // Five cache lines more than the arrays need: slots of common widths
        // would otherwise lie a multiple of 4 KiB apart, and the same columns
        // of all window rows would crowd into the same few cache sets.
        l.slot_bytes = 2 * l.int_bytes + 3 * l.double_bytes + 3 * l.float_bytes + 5 * kAlign;
        end = add_size(l.ring, mul_size(n, l.slot_bytes));
        if (certified) {
            l.log2_spatial = aligned_size(end);
            l.float_window = aligned_size(
                add_size(l.log2_spatial, mul_size(mul_size(n, n), sizeof(float))));
            l.uncertain =
                aligned_size(add_size(l.float_window, mul_size(n, sizeof(FloatRow))));
            end = add_size(l.uncertain, static_cast<std::size_t>(width) * sizeof(std::int32_t));
        }
        if (pairs) {
            l.pair_row_bytes = mul_size(
                pair_offsets(radius),
                aligned_size(static_cast<std::size_t>(width) * sizeof(float)));
            l.pair_stride = aligned_size(static_cast<std::size_t>(width) * sizeof(float)) /
                            sizeof(float);
            l.pair_ring = aligned_size(end);
            end = add_size(l.pair_ring, pair_ring_bytes(radius, width));
        }
    }
    // Room to align the start of the block.
    l.total = add_size(end, kAlign);
    return l;
}

// Sixteen pixels of bytes: byte k of every piece belongs to channel k % 3.
constexpr std::size_t kPiece = 48;

struct ChannelRange {
    std::uint8_t lo[kPiece];
    std::uint8_t hi[kPiece];

    std::int32_t distance2() const {
        std::int32_t d2 = 0;
        for (std::size_t c = 0; c < 3; ++c) {
            std::int32_t l = 255;
            std::int32_t h = 0;
            for (std::size_t k = c; k < kPiece; k += 3) {
                l = lo[k] < l ? lo[k] : l;
                h = hi[k] > h ? hi[k] : h;
            }
            const std::int32_t d = h > l ? h - l : 0;
            d2 += d * d;
        }
        return d2;
    }
};

// The largest squared colour distance two pixels of this picture can have:
// the colour table needs entries up to it only. The running minimum and
// maximum are kept per byte of a piece, a loop the compiler turns into vector
// instructions; most photographs reach the full range early and stop there.
std::int32_t largest_distance2(ConstBgrRaster pixels, std::int32_t width, std::int32_t height,
                               std::int32_t stride) {
    ChannelRange range;
    std::memset(range.lo, 255, kPiece);
    std::memset(range.hi, 0, kPiece);
    const std::size_t row_bytes = 3 * static_cast<std::size_t>(width);
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * stride;
        std::size_t i = 0;
        for (; i + kPiece <= row_bytes; i += kPiece) {
            for (std::size_t k = 0; k < kPiece; ++k) {
                range.lo[k] = row[i + k] < range.lo[k] ? row[i + k] : range.lo[k];
                range.hi[k] = row[i + k] > range.hi[k] ? row[i + k] : range.hi[k];
            }
        }
        for (std::size_t k = 0; i + k < row_bytes; ++k) {
            range.lo[k] = row[i + k] < range.lo[k] ? row[i + k] : range.lo[k];
            range.hi[k] = row[i + k] > range.hi[k] ? row[i + k] : range.hi[k];
        }
        if (range.distance2() == kMaxColourDistance2) break;
    }
    return range.distance2();
}

struct Picture {
    ConstBgrRaster pixels;
    std::int32_t width;
    std::int32_t height;
    std::int32_t stride;
    std::int32_t radius;
    std::size_t n;
    const double* spatial;
    const double* colour;
};

// One pixel by the plain form's loops, with the window clipped to the picture
// once instead of testing every neighbour.
void smooth_pixel_clipped(const Picture& p, std::uint8_t* out_row, std::int32_t x,
                          std::int32_t y) {
    const std::uint8_t* centre = p.pixels + static_cast<std::size_t>(y) * p.stride + 3 * x;
    const std::int32_t bc = centre[0];
    const std::int32_t gc = centre[1];
    const std::int32_t rc = centre[2];
    const std::int64_t r = p.radius;
    const auto dy_lo = static_cast<std::int32_t>(-r > -y ? -r : -y);
    const auto dy_hi = static_cast<std::int32_t>(r < p.height - 1 - y ? r : p.height - 1 - y);
    const auto dx_lo = static_cast<std::int32_t>(-r > -x ? -r : -x);
    const auto dx_hi = static_cast<std::int32_t>(r < p.width - 1 - x ? r : p.width - 1 - x);
    double w_sum = 0.0;
    double acc_r = 0.0;
    double acc_g = 0.0;
    double acc_b = 0.0;
    for (std::int32_t dy = dy_lo; dy <= dy_hi; ++dy) {
        const std::uint8_t* n_row = p.pixels + static_cast<std::size_t>(y + dy) * p.stride;
        const double* weights =
            p.spatial + static_cast<std::size_t>(dy + r) * p.n + static_cast<std::size_t>(r);
        for (std::int32_t dx = dx_lo; dx <= dx_hi; ++dx) {
            const std::uint8_t* q = n_row + 3 * (x + dx);
            const std::int32_t b = q[0];
            const std::int32_t g = q[1];
            const std::int32_t rr = q[2];
            const std::int32_t dist2 =
                (b - bc) * (b - bc) + (g - gc) * (g - gc) + (rr - rc) * (rr - rc);
            const double w = weights[dx] * p.colour[dist2];
            w_sum += w;
            acc_r += static_cast<double>(rr) * w;
            acc_g += static_cast<double>(g) * w;
            acc_b += static_cast<double>(b) * w;
        }
    }
    write_smoothed_pixel(out_row + 3 * x, w_sum, acc_r, acc_g, acc_b, bc, gc, rc);
}

// The arrays of one ring slot.
RowArrays slot_arrays(std::uint8_t* slot, const BlockLayout& l) {
    return RowArrays{
        reinterpret_cast<std::int32_t*>(slot),
        reinterpret_cast<std::int32_t*>(slot + l.int_bytes),
        reinterpret_cast<double*>(slot + 2 * l.int_bytes),
        reinterpret_cast<double*>(slot + 2 * l.int_bytes + l.double_bytes),
        reinterpret_cast<double*>(slot + 2 * l.int_bytes + 2 * l.double_bytes),
    };
}

WindowRow slot_view(std::uint8_t* slot, const BlockLayout& l) {
    const RowArrays a = slot_arrays(slot, l);
    return WindowRow{a.packed_bg, a.packed_r, a.blue, a.green, a.red};
}

// The certified pass's arrays of one ring slot, after the exact ones.
float* slot_floats(std::uint8_t* slot, const BlockLayout& l, std::size_t channel) {
    return reinterpret_cast<float*>(slot + 2 * l.int_bytes + 3 * l.double_bytes +
                                    channel * l.float_bytes);
}

FloatRow slot_float_view(std::uint8_t* slot, const BlockLayout& l) {
    return FloatRow{slot_floats(slot, l, 0), slot_floats(slot, l, 1), slot_floats(slot, l, 2)};
}

void unpack_floats(const std::uint8_t* pixels, std::int32_t width, std::uint8_t* slot,
                   const BlockLayout& l) {
    float* blue = slot_floats(slot, l, 0);
    float* green = slot_floats(slot, l, 1);
    float* red = slot_floats(slot, l, 2);
    for (std::int32_t x = 0; x < width; ++x) {
        blue[x] = pixels[3 * x];
        green[x] = pixels[3 * x + 1];
        red[x] = pixels[3 * x + 2];
    }
}

void unpack_row_portable(const std::uint8_t* pixels, std::int32_t width, const RowArrays& row) {
    unpack_pixels(pixels, 0, width, row);
}

// The exact interior kernel and the row unpacking of one instruction set, the
// columns the kernel takes at a time, and whether the certified pass goes
// first.
struct Kernels {
    void (*interior)(const InteriorSpan&);
    void (*unpack)(const std::uint8_t*, std::int32_t, const RowArrays&);
    std::int32_t lanes;
    bool certified;
};

// The quickest exact path this processor runs.
BilateralPath fastest_exact_path() {
    for (BilateralPath path : {BilateralPath::kAvx512, BilateralPath::kAvx2}) {
        if (bilateral_path_supported(path)) return path;
    }
    return BilateralPath::kPortable;
}

Kernels kernels_for(BilateralPath path) {
    if (!bilateral_path_supported(path)) {
        return {smooth_interior_portable, unpack_row_portable, 1, false};
    }
    switch (path) {
        case BilateralPath::kCertified: {
            Kernels k = kernels_for(fastest_exact_path());
            k.certified = true;
            return k;
        }
#ifdef POSTERINK_X86_KERNELS
        case BilateralPath::kAvx2:
            return {smooth_interior_avx2, unpack_row_avx2, 8, false};
        case BilateralPath::kAvx512:
            return {smooth_interior_avx512, unpack_row_avx512, 16, false};
#endif
        default:
            return {smooth_interior_portable, unpack_row_portable, 1, false};
    }
}

// Recomputes the listed columns, in increasing order, by the exact kernel, in
// runs as wide as it takes at a time: uncertain columns near one another then
// cost one vector pass, not one each.
void recompute(const InteriorSpan& exact, const Kernels& kernels, const std::int32_t* columns,
               std::int32_t count) {
    std::int32_t done = exact.x_begin;
    for (std::int32_t i = 0; i < count; ++i) {
        if (columns[i] < done) continue;
        InteriorSpan run = exact;
        run.x_end = columns[i] + kernels.lanes < exact.x_end ? columns[i] + kernels.lanes
                                                              : exact.x_end;
        run.x_begin = run.x_end - kernels.lanes > exact.x_begin ? run.x_end - kernels.lanes
                                                                : exact.x_begin;
        kernels.interior(run);
        done = run.x_end;
    }
}

}  // namespace

const char* bilateral_path_name(BilateralPath path) {
    switch (path) {
        case BilateralPath::kPortable:
            return "portable";
        case BilateralPath::kAvx2:
            return "avx2";
        case BilateralPath::kAvx512:
            return "avx512";
        case BilateralPath::kCertified:
            return "certified";
    }
    return "unknown";
}

bool bilateral_path_supported(BilateralPath path) {
    switch (path) {
        case BilateralPath::kPortable:
        case BilateralPath::kCertified:
            return true;
#ifdef POSTERINK_X86_KERNELS
        case BilateralPath::kAvx2:
            return __builtin_cpu_supports("avx2");
        case BilateralPath::kAvx512:
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx512vl");
#endif
        default:
            return false;
    }
}

BilateralPath fastest_bilateral_path() { return BilateralPath::kCertified; }

BgrRaster bilateral_smooth(ConstBgrRaster pixels, std::int32_t width, std::int32_t height,
                           std::int32_t stride, std::int32_t radius, double sigma_space,
                           double sigma_color) {
    return bilateral_smooth_with(fastest_bilateral_path(), pixels, width, height, stride,
                                 radius, sigma_space, sigma_color);
}

BgrRaster bilateral_smooth_with(BilateralPath path, ConstBgrRaster pixels, std::int32_t width,
                                std::int32_t height, std::int32_t stride, std::int32_t radius,
                                double sigma_space, double sigma_color) {
    BgrRaster out = static_cast<BgrRaster>(
        heap_alloc(static_cast<std::size_t>(height) * static_cast<std::size_t>(stride)));
    if (out == nullptr) return nullptr;
    if (!bilateral_smooth_rows_with(path, pixels, out, width, height, stride, radius,
                                    sigma_space, sigma_color, 0, height)) {
        heap_free(out);
        return nullptr;
    }
    return out;
}

bool bilateral_smooth_rows(ConstBgrRaster pixels, BgrRaster out, std::int32_t width,
                           std::int32_t height, std::int32_t stride, std::int32_t radius,
                           double sigma_space, double sigma_color, std::int32_t y0,
                           std::int32_t y1) {
    return bilateral_smooth_rows_with(fastest_bilateral_path(), pixels, out, width, height,
                                      stride, radius, sigma_space, sigma_color, y0, y1);
}

namespace {

// bilateral_smooth_rows_with; measured, when not null, gets what the
// certified pass computes, as for bilateral_certified_measure, and the call
// fails if the pass is not used.
bool smooth_rows(BilateralPath path, ConstBgrRaster pixels, BgrRaster out, std::int32_t width,
                 std::int32_t height, std::int32_t stride, std::int32_t radius,
                 double sigma_space, double sigma_color, std::int32_t y0, std::int32_t y1,
                 float* measured) {
    // A negative radius has an empty window: every pixel is copied.
    const std::size_t n = radius < 0 ? 0 : 2 * static_cast<std::size_t>(radius) + 1;
    const bool interior = radius >= 0 && width > 2 * static_cast<std::int64_t>(radius);
    // The rows the window reaches from the range; the colour table needs only
    // the distances between their pixels.
    const std::int64_t reach = radius < 0 ? 0 : radius;
    const auto first_read = static_cast<std::int32_t>(y0 - reach > 0 ? y0 - reach : 0);
    const auto last_read =
        static_cast<std::int32_t>(y1 + reach < height ? y1 + reach : height);
    const std::int32_t max_dist2 =
        radius < 0 || last_read <= first_read
            ? 0
            : largest_distance2(pixels + static_cast<std::size_t>(first_read) * stride, width,
                                last_read - first_read, stride);
    const Kernels kernels = kernels_for(path);
    // Whether the certified pass may run: the bound decides below.
    const bool try_certified = kernels.certified && interior && radius >= 1 && radius <= 15 &&
                               width - 2 * radius >= certified_lanes();
    const bool try_pairs = try_certified && pair_ring_bytes(radius, width) <= kPairRingLimit;
    const BlockLayout layout =
        layout_block(n, max_dist2, interior, try_certified, try_pairs, radius, width);
    void* block = heap_alloc(layout.total);
    if (block == nullptr) return false;
    auto* base = reinterpret_cast<std::uint8_t*>(
        (reinterpret_cast<std::uintptr_t>(block) + kAlign - 1) & ~std::uintptr_t{kAlign - 1});
    auto* spatial = reinterpret_cast<double*>(base);
    auto* colour = reinterpret_cast<double*>(base + layout.colour);
    if (radius >= 0) {
        build_spatial_weights(spatial, radius, sigma_space);
        build_colour_weights(colour, max_dist2, sigma_color);
    }

    auto* log2_spatial = reinterpret_cast<float*>(base + layout.log2_spatial);
    CertifiedConstants constants{};
    const bool certified =
        try_certified &&
        certify_parameters(spatial, radius, sigma_color, log2_spatial, &constants);
    if (measured != nullptr && !certified) {
        heap_free(block);
        return false;
    }
    auto* float_window = reinterpret_cast<FloatRow*>(base + layout.float_window);
    auto* uncertain = reinterpret_cast<std::int32_t*>(base + layout.uncertain);
    const bool pairs = certified && try_pairs;
    const std::size_t pair_slots = static_cast<std::size_t>(radius) + 1;
    const auto pair_row = [&](std::int32_t row) {
        return reinterpret_cast<float*>(base + layout.pair_ring +
                                        static_cast<std::size_t>(row) % pair_slots *
                                            layout.pair_row_bytes);
    };
    float* pair_window[31];
    // Rows get their pair weights in order, the first one the window of the
    // first output row reaches, once the rows below them are unpacked.
    std::int32_t next_weighted = first_read;
    std::int32_t exact_rows_left = 0;

    const Picture p{pixels, width, height, stride, radius, n, spatial, colour};
    auto* window = reinterpret_cast<WindowRow*>(base + layout.window);
    std::uint8_t* ring = base + layout.ring;
    // Rows are unpacked once each, into slot (row mod n), just before the
    // first output row whose window reaches them.
    std::int32_t next_unpacked = first_read;

    const std::int32_t row_bytes = 3 * width;
    for (std::int32_t y = y0; y < y1; ++y) {
        std::uint8_t* out_row = out + static_cast<std::size_t>(y) * stride;
        if (!interior) {
            for (std::int32_t x = 0; x < width; ++x) smooth_pixel_clipped(p, out_row, x, y);
        } else {
            const std::int32_t dy_lo = radius < y ? -radius : -y;
            const std::int32_t dy_hi = radius < height - 1 - y ? radius : height - 1 - y;
            for (; next_unpacked <= y + dy_hi; ++next_unpacked) {
                const std::size_t s = static_cast<std::size_t>(next_unpacked) % n;
                const std::uint8_t* in_row =
                    pixels + static_cast<std::size_t>(next_unpacked) * stride;
                kernels.unpack(in_row, width, slot_arrays(ring + s * layout.slot_bytes, layout));
                // Single-precision rows only where a certified row's window
                // will reach them: the pass resumes at row y + exact_rows_left.
                if (certified && exact_rows_left <= next_unpacked - y + radius) {
                    unpack_floats(in_row, width, ring + s * layout.slot_bytes, layout);
                }
            }
            for (std::int32_t i = 0; i <= dy_hi - dy_lo; ++i) {
                const std::size_t s = static_cast<std::size_t>(y + dy_lo + i) % n;
                window[i] = slot_view(ring + s * layout.slot_bytes, layout);
                if (certified) {
                    float_window[i] = slot_float_view(ring + s * layout.slot_bytes, layout);
                }
            }
            const bool certified_row = certified && exact_rows_left == 0;
            // A row after exact ones needs the weights of its window's rows only.
            if (next_weighted < y + dy_lo) next_weighted = y + dy_lo;
            for (; pairs && certified_row && next_weighted <= y; ++next_weighted) {
                // Row next_weighted and those below it, at window index
                // next_weighted - (y + dy_lo) on; the pass makes the middle
                // of the output row's own.
                const std::int32_t first = next_weighted - (y + dy_lo);
                certified_pair_weights(PairWeightsRow{
                    float_window + first, dy_hi - dy_lo + 1 - first, log2_spatial, constants,
                    radius, width, pair_row(next_weighted), layout.pair_stride,
                    next_weighted == y});
            }
            if (pairs) {
                for (std::int32_t i = 0; i <= -dy_lo; ++i) pair_window[i] = pair_row(y + dy_lo + i);
            }
            const std::int32_t right = width - radius;
            for (std::int32_t x = 0; x < radius; ++x) smooth_pixel_clipped(p, out_row, x, y);
            const InteriorSpan exact{window, dy_hi - dy_lo + 1, -dy_lo,
                                     spatial + static_cast<std::size_t>(dy_lo + radius) * n,
                                     colour, radius, radius, right, out_row};
            if (certified_row) {
                const std::size_t row_offset = static_cast<std::size_t>(dy_lo + radius) * n;
                const std::int32_t count = smooth_interior_certified(CertifiedSpan{
                    float_window, dy_hi - dy_lo + 1, -dy_lo, log2_spatial + row_offset,
                    constants, radius, radius, right, out_row, uncertain,
                    pairs ? pair_window : nullptr, layout.pair_stride,
                    measured == nullptr
                        ? nullptr
                        : measured + 4 * (static_cast<std::size_t>(y) * width + radius)});
                recompute(exact, kernels, uncertain, count);
                // A picture made to sit on rounding boundaries would pay for
                // both passes: after a row that left a quarter or more
                // uncertain, the next rows go straight to the exact kernel.
                if (measured == nullptr && 4 * count >= right - radius) {
                    exact_rows_left = kExactRowsAfterUncertain;
                }
            } else {
                kernels.interior(exact);
                if (exact_rows_left > 0) --exact_rows_left;
            }
            for (std::int32_t x = right; x < width; ++x) smooth_pixel_clipped(p, out_row, x, y);
        }
        // Zero padding keeps stale heap contents out of the file written later.
        if (stride > row_bytes) {
            std::memset(out_row + row_bytes, 0, static_cast<std::size_t>(stride - row_bytes));
        }
    }

    heap_free(block);
    return true;
}

}  // namespace

bool bilateral_smooth_rows_with(BilateralPath path, ConstBgrRaster pixels, BgrRaster out,
                                std::int32_t width, std::int32_t height, std::int32_t stride,
                                std::int32_t radius, double sigma_space, double sigma_color,
                                std::int32_t y0, std::int32_t y1) {
    return smooth_rows(path, pixels, out, width, height, stride, radius, sigma_space,
                       sigma_color, y0, y1, nullptr);
}

bool bilateral_certified_measure(ConstBgrRaster pixels, std::int32_t width, std::int32_t height,
                                 std::int32_t stride, std::int32_t radius, double sigma_space,
                                 double sigma_color, float* measured) {
    const HeapPtr<std::uint8_t> out(static_cast<std::uint8_t*>(
        heap_alloc(static_cast<std::size_t>(height) * static_cast<std::size_t>(stride))));
    return out && smooth_rows(BilateralPath::kCertified, pixels, out.get(), width, height,
                              stride, radius, sigma_space, sigma_color, 0, height, measured);
}

}  // namespace posterink
