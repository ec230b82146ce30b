// The row driver of the fast smoothing, for the entry points that decide
// posterisation levels rather than bytes.
#ifndef POSTERINK_FILTERS_BILATERAL_ROW_DRIVER_H
#define POSTERINK_FILTERS_BILATERAL_ROW_DRIVER_H

#include <cstdint>

#include "filters/bilateral/border_pixels.h"
#include "filters/bilateral/tables.h"

namespace posterink {

// Rows [y0, y1) with tables of their own, in the one block that also holds
// the scratch. level_multiplier as CertifiedSpan's: 0 writes the exact
// bytes, m > 0 bytes of the exact ones' posterisation levels. Fails if the block cannot be
// obtained, or if measured is not null and the certified pass does not run.
bool smooth_rows_alone(BilateralPath path, const SmoothingInput& p, BgrRaster out,
                       std::int32_t radius, double sigma_space, double sigma_color,
                       std::int32_t y0, std::int32_t y1, float* measured,
                       std::int32_t level_multiplier);

// The same with tables shared by other bands; only the scratch is requested.
// A band short of the whole picture is smoothed in tiles of columns
// (block_layout.h), so that its scratch is a tile's whatever the width.
bool smooth_rows_with_tables(const BilateralTables& tables, const SmoothingInput& p,
                             BgrRaster out, std::int32_t y0, std::int32_t y1,
                             std::int32_t level_multiplier);

}  // namespace posterink

#endif
