// Thin, connected outlines: non-maximum suppression of the Sobel gradient
// with two thresholds, then hysteresis (Canny's edges, from a 3 x 3 Sobel).
#ifndef POSTERINK_FILTERS_THIN_EDGES_H
#define POSTERINK_FILTERS_THIN_EDGES_H

#include <cstdint>

#include "image/raster.h"

namespace posterink {

constexpr std::uint8_t kStrongEdge = 255;
constexpr std::uint8_t kWeakEdge = 1;

// For rows [y0, y1) of marks: kStrongEdge where the Sobel magnitude of luma
// is a maximum across the edge (its square above its neighbour's on one side,
// at least its neighbour's on the other, along the gradient's direction to
// the nearest 45 degrees) and, truncated, above high; kWeakEdge where such a
// maximum is above low only; 0 elsewhere and on the outermost rows and columns. Reads luma rows
// y0 - 2 .. y1 + 1, so bands may be computed apart.
void thin_edge_rows(ConstBytePlane luma, BytePlane marks, std::int32_t width,
                    std::int32_t height, std::int32_t low, std::int32_t high, std::int32_t y0,
                    std::int32_t y1);

// Keeps the weak marks joined to a strong one through marks (8 neighbours)
// as 255 and clears the others: the whole plane at once, since a chain may
// cross any number of rows.
void connect_edges(BytePlane marks, std::int32_t width, std::int32_t height);

// The two halves of connect_edges: the walk over the whole plane, which
// leaves the strong marks and the weak ones joined to them at 2 (and the
// rest as they were), then, by bands, rows [y0, y1) of it as 255 and 0.
void join_edges(BytePlane marks, std::int32_t width, std::int32_t height);
void settle_edge_rows(BytePlane marks, std::int32_t width, std::int32_t y0, std::int32_t y1);

}  // namespace posterink

#endif
