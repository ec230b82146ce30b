/*
 * Sizes and fills the weight tables that the fast smoothing looks up instead of computing
 * exponentials. The pixels are scanned first for a bound on their squared colour distance, which
 * sets the length of the colour table; then the block is requested, and last the tables are
 * written into it. Sizing and filling both take their offsets from one layout function, so they
 * must be given the same radius and distance bound. The resulting tables only point into the
 * block, which has to outlive them.
 */
#include "filters/bilateral/tables.h"

#include <cstring>

#include "filters/bilateral/block_layout.h"
#include "filters/bilateral/weights.h"

namespace posterink {

namespace {

// Offsets of the tables from their 64-byte aligned start.
struct TablesLayout {
    // The spatial weights start at offset 0 and need no field.
    std::size_t colour = 0;
    std::size_t log2_spatial = 0;
    std::size_t total = 0;
};

// For radius 1 and max_dist2 10, n is 3: 72 bytes of spatial weights put colour at 128, its 11
// doubles end at 216 and put log2_spatial at 256, and 36 bytes of floats bring the total to 320.
TablesLayout layout_tables(std::int32_t radius, std::int32_t max_dist2) {
    const std::size_t n = radius < 0 ? 0 : 2 * static_cast<std::size_t>(radius) + 1;
    TablesLayout l;
    l.colour = aligned_size(mul_size(mul_size(n, n), sizeof(double)));
    l.log2_spatial = aligned_size(
        add_size(l.colour, (static_cast<std::size_t>(max_dist2) + 1) * sizeof(double)));
    l.total = aligned_size(add_size(l.log2_spatial, mul_size(mul_size(n, n), sizeof(float))));
    return l;
}

// Sixteen pixels of bytes: byte k of every piece belongs to channel k % 3.
constexpr std::size_t kPiece = 48;

// Since 48 is a multiple of 3, a position keeps its channel from one piece to the next.
struct ChannelRange {
    std::uint8_t lo[kPiece];
    std::uint8_t hi[kPiece];

    // Folds the sixteen positions of each channel into one range and adds the squared widths. This
    // is an upper bound, as the extremes may come from different pixels: ranges 10 to 20, 5 to 5
    // and 0 to 3 give 100 + 0 + 9 = 109.
    std::int32_t distance2() const {
        std::int32_t d2 = 0;
        for (std::size_t c = 0; c < 3; ++c) {
            std::int32_t l = 255;
            std::int32_t h = 0;
            for (std::size_t k = c; k < kPiece; k += 3) {
                l = lo[k] < l ? lo[k] : l;
                h = hi[k] > h ? hi[k] : h;
            }
            // A channel with no bytes seen still has l = 255 and h = 0, and must count as 0, not
            // 255 squared.
            const std::int32_t d = h > l ? h - l : 0;
            d2 += d * d;
        }
        return d2;
    }
};

}  // namespace

std::size_t bilateral_tables_bytes(std::int32_t radius, std::int32_t max_dist2) {
    return layout_tables(radius, max_dist2).total;
}

// The running minimum and maximum are kept per byte of a piece, a loop the
// compiler turns into vector instructions; most photographs reach the full
// range early and stop there.
std::int32_t largest_distance2(ConstBgrRaster pixels, std::int32_t width, std::int32_t y0,
                               std::int32_t y1, std::int32_t stride) {
    ChannelRange range;
    // These starting values lose to any byte, so positions a narrow picture never reaches do not
    // affect the range.
    std::memset(range.lo, 255, kPiece);
    std::memset(range.hi, 0, kPiece);
    if (y1 <= y0) return 0;
    const std::size_t row_bytes = 3 * static_cast<std::size_t>(width);
    for (std::int32_t y = y0; y < y1; ++y) {
        const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * stride;
        std::size_t i = 0;
        for (; i + kPiece <= row_bytes; i += kPiece) {
            for (std::size_t k = 0; k < kPiece; ++k) {
                range.lo[k] = row[i + k] < range.lo[k] ? row[i + k] : range.lo[k];
                range.hi[k] = row[i + k] > range.hi[k] ? row[i + k] : range.hi[k];
            }
        }
        // The rest of the row starts again at position 0, which is still channel 0 because i is a
        // multiple of 48. A width of 20 has 60 bytes: one piece, then 12 here.
        for (std::size_t k = 0; i + k < row_bytes; ++k) {
            range.lo[k] = row[i + k] < range.lo[k] ? row[i + k] : range.lo[k];
            range.hi[k] = row[i + k] > range.hi[k] ? row[i + k] : range.hi[k];
        }
        if (range.distance2() == kMaxColourDistance2) break;
    }
    return range.distance2();
}

BilateralTables fill_bilateral_tables(std::uint8_t* base, BilateralPath path,
                                      std::int32_t width, std::int32_t radius,
                                      double sigma_space, double sigma_color,
                                      std::int32_t max_dist2, bool measuring) {
    const TablesLayout layout = layout_tables(radius, max_dist2);
    BilateralTables t;
    t.radius = radius;
    t.n = radius < 0 ? 0 : 2 * static_cast<std::size_t>(radius) + 1;
    t.max_dist2 = max_dist2;
    t.kernels = kernels_for(path);
    auto* spatial = reinterpret_cast<double*>(base);
    auto* colour = reinterpret_cast<double*>(base + layout.colour);
    auto* log2_spatial = reinterpret_cast<float*>(base + layout.log2_spatial);
    t.spatial = spatial;
    t.colour = colour;
    t.log2_spatial = log2_spatial;
    // An empty window needs no weights, so nothing is written to the block.
    if (radius < 0) return t;
    build_spatial_weights(spatial, radius, sigma_space);
    build_colour_weights(colour, max_dist2, sigma_color);
    // The order matters: certify_parameters reads the spatial weights built above and runs only if
    // the cheaper tests pass. Measuring waives the test of whether the pass pays, not whether it
    // fits.
    t.certified = certified_pass_fits(t.kernels, radius, width) &&
                  (measuring || certified_pass_pays(radius)) &&
                  certify_parameters(spatial, radius, sigma_color, log2_spatial, &t.constants);
    t.pairs = t.certified && pair_ring_fits(radius, width);
    return t;
}

bool build_shared_bilateral_tables(BilateralPath path, ConstBgrRaster pixels,
                                   std::int32_t width, std::int32_t height,
                                   std::int32_t stride, std::int32_t radius, double sigma_space,
                                   double sigma_color, SharedBilateralTables* shared) {
    // The whole picture is scanned, so the colour table covers whichever band of rows uses it.
    const std::int32_t max_dist2 =
        radius < 0 ? 0 : largest_distance2(pixels, width, 0, height, stride);
    // The extra kAlign bytes leave room to move the start up to an aligned address.
    shared->block.reset(static_cast<std::uint8_t*>(
        heap_alloc(add_size(bilateral_tables_bytes(radius, max_dist2), kAlign))));
    if (!shared->block) return false;
    shared->tables = fill_bilateral_tables(aligned_base(shared->block.get()), path, width,
                                           radius, sigma_space, sigma_color, max_dist2);
    return true;
}

}  // namespace posterink
