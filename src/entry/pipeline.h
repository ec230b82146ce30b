// The chain of filters on a picture in memory: smoothing, posterisation, the
// outline mask from the source, and darkening under it.
#ifndef POSTERINK_ENTRY_PIPELINE_H
#define POSTERINK_ENTRY_PIPELINE_H

#include <cstdint>

#include "image/heap.h"
#include "image/raster.h"

namespace posterink {

// The knobs of the look. The defaults are the library's own look, the one
// PosterInk always uses.
struct LookParameters {
    std::int32_t smoothing_radius = 3;  // 0: no smoothing
    double sigma_space = 3.0;
    double sigma_color = 30.0;
    std::int32_t levels = 8;            // 2 .. 256
    bool outline = true;                // false: no edge mask and no darkening
    std::int32_t edge_threshold = 100;  // Sobel magnitude above which a pixel is an edge
    std::int32_t outline_radius = 1;    // dilation of the edge mask, 0 or more
    std::int32_t darken = 80;           // 0 .. 255
};

// The result raster (same width, height and stride as the source), or null
// with the one-line message that says why ("Error: OOM in smoothing" or
// "Error: OOM in edges", without the newline). Nothing is printed here.
struct PipelineResult {
    HeapPtr<std::uint8_t> pixels;
    const char* failure = nullptr;
};

// The source is only read. Heap blocks are requested in this order: the
// smoothed picture, the smoothing's scratch, then the brightness plane and the
// mask plane (both before either is used), then the dilation's scratch.
PipelineResult run_pipeline(ConstBgrRaster source, std::int32_t width, std::int32_t height,
                            std::int32_t stride, const LookParameters& look);

// The same bytes computed by bands of rows on up to threads threads (a few
// bands a thread, never more bands than rows); 1 is run_pipeline itself, and
// so is a picture of one row. Each stage reads only the source or complete
// rows of the stage before, so the result does not depend on the count. The
// blocks requested: the result, the brightness, mask and dilation planes,
// the smoothing's weight tables (one copy for all bands), then each band's
// smoothing scratch; a failure of any of them fails the
// whole conversion and releases them all. Built into the tool, not the shared
// library (src/entry/pipeline_threads.cpp).
PipelineResult run_pipeline_on_threads(ConstBgrRaster source, std::int32_t width,
                                       std::int32_t height, std::int32_t stride,
                                       const LookParameters& look, std::int32_t threads);

}  // namespace posterink

#endif
