// The read-only tables of one smoothing: the spatial and colour weights and,
// where the certified pass runs, its own table and constants. Built once per
// picture and shared by every band of rows, on every thread.
#ifndef POSTERINK_FILTERS_BILATERAL_TABLES_H
#define POSTERINK_FILTERS_BILATERAL_TABLES_H

#include <cstddef>
#include <cstdint>

#include "filters/bilateral/bilateral.h"
#include "filters/bilateral/block_layout.h"
#include "filters/bilateral/certified.h"
#include "filters/bilateral/path_choice.h"
#include "image/heap.h"
#include "image/raster.h"

namespace posterink {

struct BilateralTables {
    std::int32_t radius = 0;
    std::size_t n = 0;           // 2 * radius + 1, or 0 for a negative radius
    std::int32_t max_dist2 = 0;  // the colour table's last entry
    Kernels kernels{};
    const double* spatial = nullptr;  // n * n
    const double* colour = nullptr;   // max_dist2 + 1
    // Whether the certified pass runs, with its table (n * n) and constants.
    bool certified = false;
    const float* log2_spatial = nullptr;
    CertifiedConstants constants{};
    // Whether the certified pass keeps a ring of pair weights.
    bool pairs = false;
    // The scratch each band short of the whole picture may take for its
    // tile of columns (tile_scratch_bytes of the conversion's threads).
    std::size_t tile_scratch = kTileScratchBytes;
};

// The bytes the tables need inside a block of their own or a larger one,
// aligned to 64 bytes.
std::size_t bilateral_tables_bytes(std::int32_t radius, std::int32_t max_dist2);

// The largest squared colour distance two pixels of rows [y0, y1) can have:
// the colour table needs entries up to it only.
std::int32_t largest_distance2(ConstBgrRaster pixels, std::int32_t width, std::int32_t y0,
                               std::int32_t y1, std::int32_t stride);

// Fills the tables in place at base (bilateral_tables_bytes of them, 64-byte
// aligned) for a picture width pixels wide; nothing is allocated. The
// certified pass runs wherever its bound is derived when measuring, else only
// where it also pays.
BilateralTables fill_bilateral_tables(std::uint8_t* base, BilateralPath path,
                                      std::int32_t width, std::int32_t radius,
                                      double sigma_space, double sigma_color,
                                      std::int32_t max_dist2, bool measuring = false);

// Tables for every row of one picture, in a block of their own.
struct SharedBilateralTables {
    HeapPtr<std::uint8_t> block;
    BilateralTables tables;
};

// Builds them with one heap request; false, printing nothing, if it fails.
bool build_shared_bilateral_tables(BilateralPath path, ConstBgrRaster pixels,
                                   std::int32_t width, std::int32_t height,
                                   std::int32_t stride, std::int32_t radius, double sigma_space,
                                   double sigma_color, SharedBilateralTables* shared);

// bilateral_smooth_rows with tables built for the whole picture, so that
// bands on several threads share one copy; only the band's scratch block is
// requested here, a tile's columns for a band short of the whole picture
// (block_layout.h). Calls on disjoint row ranges may run at the same time.
bool bilateral_smooth_rows_shared(const BilateralTables& tables, ConstBgrRaster pixels,
                                  BgrRaster out, std::int32_t width, std::int32_t height,
                                  std::int32_t stride, std::int32_t y0, std::int32_t y1);

}  // namespace posterink

#endif
