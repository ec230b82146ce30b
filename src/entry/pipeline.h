// The chain of filters on a picture in memory: smoothing, posterisation, the
// outline mask from the source, and darkening under it.
#ifndef POSTERINK_ENTRY_PIPELINE_H
#define POSTERINK_ENTRY_PIPELINE_H

#include <cstdint>
#include <functional>

#include "filters/bilateral/tables.h"
#include "image/heap.h"
#include "image/raster.h"
#include "posterink.h"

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

    // The stages for photographs; each off is the library's look.
    bool edges_from_smoothed = false;   // brightness of the smoothed picture, not the source
    bool blur_edges = false;            // a binomial blur of that brightness before its gradient
    bool thin_edges = false;            // one-pixel lines with hysteresis, not a thresholded mask
    bool auto_threshold = false;        // thresholds from the picture's gradient, not edge_threshold
    std::int32_t edge_share = 10;       // auto: at most about this percent of strong gradients, 1 .. 50
    bool round_brush = false;           // a disc, not a square, thickens the lines
    bool smooth_outlines = false;       // anti-aliased: darkened by the share each pixel is covered
    bool full_range = false;            // levels spread from 0 to 255, not centred in their steps
    std::int32_t palette_colours = 0;   // 1 .. 64 colours chosen from the picture; 0: levels per channel
    std::int32_t user_palette_size = 0; // 1 .. 64: these colours, 0xRRGGBB, instead
    std::uint32_t user_palette[64] = {};
};

// Whether a look needs only the stages of the library's look, the ones
// run_pipeline runs (every other look goes through run_pipeline_in_bands).
bool uses_classic_stages(const LookParameters& look);

// The result raster (same width, height and stride as the source), or null
// with the one-line message that says why ("Error: OOM in smoothing" or
// "Error: OOM in edges", without the newline), or null with stopped set when
// a run by bands was stopped by its caller. Nothing is printed here.
struct PipelineResult {
    HeapPtr<std::uint8_t> pixels;
    const char* failure = nullptr;
    bool stopped = false;
};

// The smoothing's weight tables for the look, built once for every band of
// the picture, with the scratch of a band's tile shared out among threads
// threads; when they cannot be obtained, releases the result's pixels, says
// why in it and returns false.
bool share_smoothing_tables(ConstBgrRaster source, std::int32_t width, std::int32_t height,
                            std::int32_t stride, const LookParameters& look,
                            std::int32_t threads, SharedBilateralTables& tables,
                            PipelineResult& result);

// What every failure message begins with; the in-memory API gives the rest.
constexpr char kFailurePrefix[] = "Error: ";

// The library's stages only (see uses_classic_stages). The source is only
// read. Heap blocks are requested in this order: the smoothed picture, the
// smoothing's scratch, then the brightness block and the mask block (both
// before either is used), then the dilation's; the outline is made row by
// row, so these three hold a few rows each, not whole planes.
PipelineResult run_pipeline(ConstBgrRaster source, std::int32_t width, std::int32_t height,
                            std::int32_t stride, const LookParameters& look);

// How a run by bands is shared out, followed and fed. Every member but
// threads may be left empty.
struct BandedRun {
    std::int32_t threads = 1;  // 1: the calling thread only
    // Writes rows [y0, y1) of the source before any stage reads them; called
    // once a band, on any thread.
    std::function<void(std::int32_t y0, std::int32_t y1)> prepare;
    // Takes rows [y0, y1) of the result once they are final; called once a
    // band, on any thread.
    std::function<void(ConstBgrRaster result, std::int32_t y0, std::int32_t y1)> deliver;
    // For the library's stages on several threads with neither progress nor
    // a cancel flag: a band's later stages run as soon as the bands around
    // it allow, so rows are delivered while later rows are still smoothed,
    // and deliver must then leave the source alone. Else rows are delivered
    // only once every source row has been read.
    bool deliver_early = false;
    // On the calling thread, one call at a time, at least once a band of each
    // stage: the fraction done, never decreasing, 1 after the last band.
    // False stops the run.
    std::function<bool(double fraction)> progress;
    // Or null: read with an atomic load before every band; a value other
    // than 0 stops the run.
    const std::int32_t* cancel_flag = nullptr;
};

// The bytes of run_pipeline computed by bands of rows on up to run.threads
// threads, and never more than the processor's cores (a few bands a thread,
// never more bands than rows, never more threads than bands; one band for
// one thread with no progress and no cancel flag). Each stage
// reads only the source or complete rows of the stage before, so the result
// does not depend on the count. The blocks requested: the result, the
// brightness, mask and dilation planes, the smoothing's weight tables (one
// copy for all bands), then each band's smoothing scratch; a failure of any
// of them fails the whole conversion and releases them all (the dilation too,
// where run_pipeline would leave the mask undilated).
// Once stopped, no band starts on any thread and the result is released.
PipelineResult run_pipeline_in_bands(ConstBgrRaster source, std::int32_t width,
                                     std::int32_t height, std::int32_t stride,
                                     const LookParameters& look, const BandedRun& run);
// The same with a look of the public API that posterink_look_check accepts,
// for the tool's bitmap writer.
PipelineResult run_pipeline_in_bands(ConstBgrRaster source, std::int32_t width,
                                     std::int32_t height, std::int32_t stride,
                                     const posterink_look& look, const BandedRun& run);

// Any look by bands: the stages for photographs, with the same hooks and the
// same bytes for every thread count. Blocks requested: the result, the
// palette and its counts, the brightness and mask planes, the smoothing's
// weight tables (one copy for all bands), then per band its smoothing
// scratch, blur row and counts; a failure of any fails the whole
// conversion. run_pipeline_in_bands hands every look not of the classic
// stages to it.
PipelineResult run_pipeline_with_stages(ConstBgrRaster source, std::int32_t width,
                                        std::int32_t height, std::int32_t stride,
                                        const LookParameters& look, const BandedRun& run);

// run_pipeline for threads 1 and pictures of one row with the classic
// stages, else run_pipeline_in_bands on threads threads.
PipelineResult run_pipeline_on_threads(ConstBgrRaster source, std::int32_t width,
                                       std::int32_t height, std::int32_t stride,
                                       const LookParameters& look, std::int32_t threads);

}  // namespace posterink

#endif
