// Outlines drawn with a round brush: every marked pixel of the edge mask
// stamps a disc, and with anti-aliasing the disc's rim covers each pixel by
// the share that lies inside it, so lines are smooth at any width.
#ifndef POSTERINK_FILTERS_OUTLINE_BRUSH_H
#define POSTERINK_FILTERS_OUTLINE_BRUSH_H

#include <cstdint>

#include "image/raster.h"

namespace posterink {

constexpr std::int32_t kMaxBrushRadius = 50;

// Rows [y0, y1) of coverage (255ths of each pixel the ink covers): the
// largest coverage any marked pixel of mask gives it, a disc of radius
// radius + 0.5 pixels centred on the marked pixel. Without anti-aliasing a
// pixel is covered (255) when its centre lies within the disc; with it, by
// 255 * (radius + 1.5 - d) / 1.5 clamped to 0 .. 255 for a centre d pixels
// away: fully out to the radius, then a ramp that gives even a line one
// pixel wide a soft edge against its neighbours, where the steps of a
// pixel grid would show. A radius above kMaxBrushRadius is
// taken as kMaxBrushRadius. Reads mask rows y0 - radius - 1 ..
// y1 + radius, so bands may be computed apart.
void brush_rows(ConstBytePlane mask, BytePlane coverage, std::int32_t width,
                std::int32_t height, std::int32_t radius, bool antialias, std::int32_t y0,
                std::int32_t y1);

}  // namespace posterink

#endif
