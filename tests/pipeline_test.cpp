/*
 * Runs the picture pipeline through its entry points and compares whole byte buffers, padding
 * included. One run on one thread is the usual reference: runs on more threads, runs with early
 * delivery and a chain of whole-plane filters are held against it. The failure tests first count
 * the heap requests of a clean run, then repeat it with request 1, 2 and so on refused, looking
 * for a null result, a message and no live block. The last tests share one loaded sample picture
 * and compare looks that differ in a single knob.
 */
#include "entry/pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bmp/bmp24.h"
#include "entry/bands.h"
#include "entry/knobs.h"
#include "filters/bilateral/posterized.h"
#include "filters/edge_mask.h"
#include "filters/tone.h"
#include "image/heap.h"
#include "support/bmp_fixture.h"
#include "support/failing_heap.h"

namespace posterink {
namespace {

using testing::Bytes;
using testing::HeapFailure;
using testing::pattern_pixels;
using testing::stride_of;

// A padded picture: pixel x of row y starts at byte y * stride + 3 * x, and pixels holds height *
// stride bytes. The offsets below rely on both.
struct Picture {
    Bytes pixels;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t stride = 0;
};

// The loader's buffer is copied into a Bytes, so the heap block is released on return and does not
// show up in later counts of live blocks.
Picture sample() {
    Picture p;
    const HeapPtr<std::uint8_t> loaded(
        load_bmp24(POSTERINK_SAMPLE_BMP, &p.width, &p.height, &p.stride));
    // EXPECT_TRUE records the failure but goes on, so the return below is what keeps a null buffer
    // from being read. The picture then comes back without pixels.
    EXPECT_TRUE(loaded);
    if (!loaded) return p;
    p.pixels.assign(loaded.get(), loaded.get() + static_cast<std::size_t>(p.height) * p.stride);
    return p;
}

// Blocks of flat colour with noise, so that the mask has edges of every
// strength and the smoothing both keeps and blurs detail.
Picture blocks(std::int32_t width, std::int32_t height, std::uint32_t seed) {
    Picture p{pattern_pixels(width, height, seed), width, height, stride_of(width)};
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint8_t* px = p.pixels.data() + static_cast<std::size_t>(y) * p.stride + 3 * x;
            // Blocks are 5 columns by 4 rows, with tones 0, 90 and 180. Pixel (7, 5) gives 7 / 5 +
            // 5 / 4 = 2, so tone 180. The noise adds at most 23, so the largest value is 203 and
            // the cast to a byte never wraps.
            const int tone = ((x / 5 + y / 4) % 3) * 90;
            for (int c = 0; c < 3; ++c) px[c] = static_cast<std::uint8_t>(tone + px[c] % 24);
        }
    }
    return p;
}

// Turns a result into plain bytes for comparison and frees the pipeline's own buffer before
// returning, so a caller can check for live blocks straight afterwards. A failed run is recorded
// as a test failure and gives an empty buffer; tests that expect a failure therefore call the
// pipeline directly.
Bytes run(const Picture& p, const LookParameters& look, std::int32_t threads = 1) {
    const PipelineResult r =
        run_pipeline_on_threads(p.pixels.data(), p.width, p.height, p.stride, look, threads);
    EXPECT_TRUE(r.pixels) << r.failure;
    if (!r.pixels) return {};
    return Bytes(r.pixels.get(), r.pixels.get() + static_cast<std::size_t>(p.height) * p.stride);
}

// Pixels whose three channels differ between two results.
std::vector<std::size_t> changed_pixels(const Picture& p, const Bytes& a, const Bytes& b) {
    // The entries are byte offsets of each pixel's first channel, in ascending order, not pixel
    // numbers; callers index the buffers with them directly. One differing channel is enough to
    // list a pixel, and row padding is not compared. Both buffers must hold height * stride bytes,
    // since nothing checks the offsets.
    std::vector<std::size_t> at;
    for (std::int32_t y = 0; y < p.height; ++y) {
        for (std::int32_t x = 0; x < p.width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * p.stride + 3 * x;
            if (std::memcmp(&a[i], &b[i], 3) != 0) at.push_back(i);
        }
    }
    return at;
}

// Starts from the default look and lets the callback change a few knobs. The parameter is a plain
// function pointer, so only lambdas without captures can be passed.
LookParameters look_with(void (*change)(LookParameters&)) {
    LookParameters look;
    change(look);
    return look;
}

// Band b holds the rows from band_start(b) up to, but not including, band_start(b + 1). A first
// start of 0, a last end of height and starts that never fall together prove that no row is
// skipped or repeated. Equal starts are allowed, because 16 bands over 1 row must leave 15 of them
// empty.
TEST(PipelineBands, BandsCoverEveryRowOnceInOrder) {
    for (const std::int32_t height : {1, 2, 5, 16, 17, 1000}) {
        for (const std::int32_t count : {1, 2, 3, 7, 16}) {
            EXPECT_EQ(band_start(0, count, height), 0);
            EXPECT_EQ(band_start(count, count, height), height);
            for (std::int32_t b = 0; b < count; ++b) {
                EXPECT_LE(band_start(b, count, height), band_start(b + 1, count, height));
            }
        }
    }
}

TEST(PipelineThreads, EveryThreadCountGivesTheOneThreadBytes) {
    struct Size {
        std::int32_t width, height;
    };
    // Heights below, equal to and not a multiple of the band counts,
    // pictures of one row or one column, and one whose bands are smoothed
    // in tiles of columns.
    const Size sizes[] = {{1, 1},   {1, 23},  {23, 1}, {2, 3},   {19, 7},
                          {31, 16}, {40, 33}, {9, 50}, {900, 70}};
    // The default look, one with a wide reach in both smoothing and outline, one without an
    // outline, and one with both radii at 0, so that bands depend on their neighbours to different
    // degrees.
    const LookParameters looks[] = {
        LookParameters{},
        look_with([](LookParameters& l) {
            l.edge_threshold = 40;
            l.outline_radius = 3;
            l.smoothing_radius = 5;
            l.sigma_space = 4.5;
        }),
        look_with([](LookParameters& l) {
            l.outline = false;
            l.levels = 5;
        }),
        look_with([](LookParameters& l) {
            l.smoothing_radius = 0;
            l.outline_radius = 0;
            l.edge_threshold = 10;
        }),
    };
    // Each size takes the next seed, so the noise differs from picture to picture while staying
    // the same from one test run to the next.
    std::uint32_t seed = 1;
    for (const Size& size : sizes) {
        const Picture p = blocks(size.width, size.height, seed++);
        for (std::size_t k = 0; k < std::size(looks); ++k) {
            const Bytes one = run(p, looks[k]);
            for (const std::int32_t threads : {2, 3, 7, 16}) {
                EXPECT_EQ(run(p, looks[k], threads), one)
                    << size.width << "x" << size.height << ", look " << k << ", " << threads
                    << " threads";
            }
        }
    }
}

// The chain on one thread makes its outline row by row in rings of rows; the
// same stages over whole planes, one after the other, give its bytes.
Bytes by_whole_planes(const Picture& p, const LookParameters& look, bool dilate) {
    // The reference for the row-by-row chain. The order matters: smoothing makes a new picture,
    // the mask is found and then widened in place, and only the finished mask darkens the smoothed
    // picture.
    const HeapPtr<std::uint8_t> smoothed(bilateral_smooth_posterized(
        p.pixels.data(), p.width, p.height, p.stride, look.smoothing_radius, look.sigma_space,
        look.sigma_color, look.levels));
    EXPECT_TRUE(smoothed);
    if (!smoothed) return {};
    // The luma and mask planes are packed, one byte per pixel without padding, which is why the
    // two mask calls below take no stride.
    Bytes luma(static_cast<std::size_t>(p.width) * p.height);
    Bytes mask(luma.size());
    // Luma comes from the source pixels, not from the smoothed ones, so the edges are those of the
    // original picture while the darkening falls on the posterized one.
    luma_plane(p.pixels.data(), luma.data(), p.width, p.height, p.stride);
    sobel_edge_mask(luma.data(), mask.data(), p.width, p.height, look.edge_threshold);
    if (dilate) dilate_mask(mask.data(), p.width, p.height, look.outline_radius);
    darken_under_mask(smoothed.get(), mask.data(), p.width, p.height, p.stride, look.darken);
    return Bytes(smoothed.get(), smoothed.get() + static_cast<std::size_t>(p.height) * p.stride);
}

TEST(PipelineOneThread, OutlineByRowsGivesTheWholePlanesBytes) {
    struct Size {
        std::int32_t width, height;
    };
    // One row, one column, fewer rows than the column window, and widths
    // about the vector lengths.
    const Size sizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {3, 3}, {17, 5},
                          {33, 12}, {64, 20}, {67, 41}, {130, 7}};
    struct Knobs {
        std::int32_t radius, threshold, darken;
    };
    // Each row moves the three knobs together. Radius 50 reaches past the top and bottom of every
    // size above, the tallest having 41 rows; darken 0 must leave marked pixels alone and 255 must
    // take them to black.
    const Knobs knobs[] = {{1, 100, 80}, {0, 10, 255}, {2, 40, 0},  {3, 0, 80},
                           {7, 60, 200}, {50, 30, 80}, {1, -1, 1},  {1, 1442, 80}};
    std::uint32_t seed = 11;
    for (const Size& size : sizes) {
        const Picture p = blocks(size.width, size.height, seed++);
        for (const Knobs& k : knobs) {
            LookParameters look;
            look.outline_radius = k.radius;
            look.edge_threshold = k.threshold;
            look.darken = k.darken;
            EXPECT_EQ(run(p, look), by_whole_planes(p, look, true))
                << size.width << "x" << size.height << ", radius " << k.radius << ", threshold "
                << k.threshold << ", darken " << k.darken;
        }
    }
}

// On one thread a refused dilation block is not an error: the run still succeeds and its outline
// is simply not widened. On several threads any refused request fails the whole run, as the tests
// further down show.
TEST(PipelineOneThread, WithoutTheDilationsBlockTheMaskStaysUndilated) {
    const Picture p = blocks(45, 23, 5);
    const LookParameters look;
    // Made before the failure is armed, so that the reference's own heap requests do not use up
    // the count of five.
    const Bytes undilated = by_whole_planes(p, look, false);
    // The smoothed picture, the smoothing's block, the two mask blocks, then
    // the dilation's.
    HeapFailure fail(5);
    EXPECT_EQ(run(p, look), undilated);
    // The test's own buffers are still alive here, so the count covers the pipeline's blocks and
    // not the memory behind Bytes.
    EXPECT_EQ(testing::live_heap_blocks(), 0);
}

// Every request of a conversion on 7 threads failed in turn: each fails the
// whole with one of the two messages and leaks nothing.
void fail_each_request_in_turn(const Picture& p) {
    // The clean run fixes how many requests there are to refuse. It goes through run(), which has
    // released the result by the time the live blocks are checked.
    int requests = 0;
    {
        testing::reset_heap_counters();
        run(p, LookParameters{}, 7);
        requests = testing::heap_requests();
        EXPECT_EQ(testing::live_heap_blocks(), 0);
    }
    // Keeps the loop below from passing with next to nothing to refuse. A fatal assertion needs a
    // function returning void, and it leaves this helper only, so the caller goes on to its next
    // picture.
    ASSERT_GT(requests, 4);
    std::set<std::string> messages;
    for (int n = 1; n <= requests; ++n) {
        HeapFailure fail(n);
        const PipelineResult r = run_pipeline_on_threads(p.pixels.data(), p.width, p.height,
                                                         p.stride, LookParameters{}, 7);
        EXPECT_FALSE(r.pixels) << "request " << n;
        // Fatal on purpose, since building a std::string from a null message on the next line
        // would be undefined.
        ASSERT_NE(r.failure, nullptr) << "request " << n;
        messages.insert(r.failure);
        EXPECT_EQ(testing::live_heap_blocks(), 0) << "request " << n;
    }
    // Comparing sets demands that both messages turn up at least once over all the refusals and
    // that no other message ever does.
    EXPECT_EQ(messages, (std::set<std::string>{"Error: OOM in smoothing", "Error: OOM in edges"}));
}

TEST(PipelineThreads, AnyFailedRequestFailsWholeWithItsMessageAndLeaksNothing) {
    // The second picture's bands are smoothed in tiles of columns.
    for (const Picture& p : {blocks(37, 29, 5), blocks(900, 40, 6)}) {
        // The helper's messages name only the request, so the trace adds the size of the picture
        // it failed on.
        SCOPED_TRACE(std::to_string(p.width) + "x" + std::to_string(p.height));
        fail_each_request_in_turn(p);
    }
}

// Stages run band by band as soon as the bands they reach are finished:
// each call sees the stage before finished over its reach, every band of
// every stage runs once, and a failed call fails the run.
TEST(PipelineBands, StagesStartOnceTheBandsTheyReachAreFinished) {
    constexpr std::int32_t kHeight = 100;
    for (const std::int32_t count : {1, 2, 9, 40}) {
        for (const std::int32_t threads : {1, 3, 16}) {
            std::mutex lock;
            // rows_done[s][y] counts how often stage s has finished row y. Calls may come from
            // several threads at once, so each one reads and writes the counts under the lock.
            std::vector<std::vector<int>> rows_done(3, std::vector<int>(kHeight, 0));
            BandStage stages[3];
            const std::int32_t reach[3] = {0, 1, 25};
            for (int s = 0; s < 3; ++s) {
                stages[s].reach = reach[s];
                // The stage number is captured by value because the loop variable is gone by the
                // time the work runs; the rest is captured by reference and outlives both runs.
                stages[s].work = [&, s](std::int32_t y0, std::int32_t y1) {
                    const std::lock_guard<std::mutex> hold(lock);
                    if (s > 0) {
                        // The reach is clipped to the picture. A call of stage 2 for rows 50 to
                        // 99, with reach 25, must find rows 25 to 99 of stage 1 done. The count
                        // must be exactly 1, so a band run twice is caught here as well.
                        for (std::int32_t y = std::max(0, y0 - reach[s]);
                             y < std::min(kHeight, y1 + reach[s]); ++y) {
                            EXPECT_EQ(rows_done[s - 1][y], 1) << "stage " << s << " at row " << y0;
                        }
                    }
                    for (std::int32_t y = y0; y < y1; ++y) ++rows_done[s][y];
                    return true;
                };
            }
            EXPECT_EQ(for_each_band_in_stages(count, threads, kHeight, stages, 3), BandOutcome::kDone);
            for (int s = 0; s < 3; ++s) {
                EXPECT_EQ(rows_done[s], std::vector<int>(kHeight, 1))
                    << count << " bands, " << threads << " threads, stage " << s;
            }
            stages[1].work = [](std::int32_t y0, std::int32_t) { return y0 < 50; };
            EXPECT_EQ(for_each_band_in_stages(count, threads, kHeight, stages, 3),
                      count > 1 ? BandOutcome::kFailed : BandOutcome::kDone);
        }
    }
}

// Rows handed over before later rows are smoothed are already final: a copy
// taken at delivery is the one-thread result, every row delivered once, for
// outlines reaching across several bands too; a failed request still fails
// the whole and leaks nothing.
TEST(PipelineThreads, RowsDeliveredEarlyAreFinal) {
    const LookParameters looks[] = {
        LookParameters{},
        look_with([](LookParameters& l) { l.outline_radius = 50; }),
        look_with([](LookParameters& l) { l.outline_radius = 0; }),
        look_with([](LookParameters& l) { l.outline = false; }),
    };
    const Picture pictures[] = {blocks(19, 7, 1), blocks(40, 33, 2), blocks(9, 50, 3),
                                blocks(61, 700, 4)};
    // Runs the pipeline with early delivery, copying each delivered band at once into a buffer of
    // its own. Rows changed after their delivery would then differ from the one-thread result. The
    // times vector counts the deliveries of each row.
    const auto early = [](const Picture& p, const LookParameters& look, std::int32_t threads,
                          Bytes* delivered, std::vector<int>* times) {
        BandedRun run;
        run.threads = threads;
        run.deliver_early = true;
        std::mutex lock;
        run.deliver = [&](ConstBgrRaster rows, std::int32_t y0, std::int32_t y1) {
            const std::lock_guard<std::mutex> hold(lock);
            // The raster handed over starts at the picture's first row, not at the band's, so the
            // same offset serves both source and target.
            const std::size_t from = static_cast<std::size_t>(y0) * p.stride;
            std::memcpy(delivered->data() + from, rows + from,
                        static_cast<std::size_t>(y1 - y0) * p.stride);
            for (std::int32_t y = y0; y < y1; ++y) ++(*times)[static_cast<std::size_t>(y)];
        };
        return run_pipeline_in_bands(p.pixels.data(), p.width, p.height, p.stride, look, run);
    };
    for (const Picture& p : pictures) {
        for (std::size_t k = 0; k < std::size(looks); ++k) {
            const Bytes one = run(p, looks[k]);
            for (const std::int32_t threads : {1, 2, 3, 16}) {
                Bytes delivered(one.size(), 0);
                std::vector<int> times(static_cast<std::size_t>(p.height), 0);
                const PipelineResult r = early(p, looks[k], threads, &delivered, &times);
                ASSERT_TRUE(r.pixels);
                EXPECT_EQ(delivered, one) << p.width << "x" << p.height << ", look " << k << ", "
                                          << threads << " threads";
                EXPECT_EQ(times, std::vector<int>(static_cast<std::size_t>(p.height), 1));
            }
        }
    }
    // The tallest picture, 700 rows, is used for the refusals. The two buffers below only give the
    // deliveries somewhere to go: they gather rows over all the runs and are not compared again.
    const Picture& p = pictures[3];
    Bytes delivered(static_cast<std::size_t>(p.height) * p.stride);
    std::vector<int> times(static_cast<std::size_t>(p.height));
    testing::reset_heap_counters();
    early(p, LookParameters{}, 7, &delivered, &times);
    const int requests = testing::heap_requests();
    for (int n = 1; n <= requests; ++n) {
        HeapFailure fail(n);
        const PipelineResult r = early(p, LookParameters{}, 7, &delivered, &times);
        EXPECT_FALSE(r.pixels) << "request " << n;
        EXPECT_NE(r.failure, nullptr) << "request " << n;
        EXPECT_EQ(testing::live_heap_blocks(), 0) << "request " << n;
    }
}

// Threads beyond the cores cost nothing: a thousand asked for make the same
// heap requests, one band's scratch each, as one a core.
TEST(PipelineThreads, MoreThreadsThanCoresCostNoMoreThanOneACore) {
    const Picture p = blocks(1001, 997, 3);
    // Gives the number of heap requests together with the output, so that equal cost and equal
    // bytes can be checked from the same run.
    const auto requests_with = [&](std::int32_t threads) {
        testing::reset_heap_counters();
        const Bytes out = run(p, LookParameters{}, threads);
        EXPECT_EQ(testing::live_heap_blocks(), 0);
        return std::pair(testing::heap_requests(), out);
    };
    // hardware_concurrency() may return 0 when the number of cores is unknown, and the maximum
    // turns that into one thread.
    const std::int32_t cores = static_cast<std::int32_t>(std::max(1u, std::thread::hardware_concurrency()));
    const auto per_core = requests_with(cores);
    const auto thousand = requests_with(1024);
    EXPECT_EQ(thousand.first, per_core.first);
    EXPECT_EQ(thousand.second, per_core.second);
}

// A style's look as the chain takes it.
LookParameters style_look(const char* name) {
    // The struct starts uninitialised, so the defaults are filled in before the style is applied
    // to it.
    posterink_look look;
    posterink_look_default(&look);
    EXPECT_EQ(posterink_look_from_style(&look, name, nullptr), POSTERINK_OK) << name;
    return look_parameters(look);
}

TEST(PipelineStages, ClassicKnobsByBandsGiveTheLibrarysBytes) {
    const Picture pictures[] = {sample(), blocks(40, 33, 3), blocks(1, 9, 4), blocks(9, 1, 5)};
    for (const Picture& p : pictures) {
        // Computed before the inner loop because the BandedRun declared there is also called run
        // and hides the function of that name.
        const Bytes classic = run(p, LookParameters{});
        for (const std::int32_t threads : {1, 3}) {
            BandedRun run;
            run.threads = threads;
            const PipelineResult r = run_pipeline_with_stages(p.pixels.data(), p.width, p.height,
                                                              p.stride, LookParameters{}, run);
            ASSERT_TRUE(r.pixels);
            EXPECT_EQ(Bytes(r.pixels.get(), r.pixels.get() + classic.size()), classic)
                << p.width << "x" << p.height << ", " << threads << " threads";
        }
    }
}

TEST(PipelineStages, EveryStyleAndStageGivesTheSameBytesForEveryThreadCount) {
    // Every style the library lists by index is taken, so a newly added one is tested without a
    // change here. The three looks added after them combine knobs directly.
    std::vector<LookParameters> looks;
    for (int i = 0; i < posterink_style_count(); ++i) looks.push_back(style_look(posterink_style_name(i)));
    looks.push_back(look_with([](LookParameters& l) {
        l.thin_edges = true;           // thin lines thickened by the square
        l.outline_radius = 2;
        l.user_palette_size = 3;
        l.user_palette[0] = 0x102030;
        l.user_palette[1] = 0xF0E0D0;
        l.user_palette[2] = 0xC04010;
    }));
    looks.push_back(look_with([](LookParameters& l) {
        l.auto_threshold = true;       // a round hard brush, full range
        l.round_brush = true;
        l.outline_radius = 3;
        l.full_range = true;
        l.levels = 3;
    }));
    looks.push_back(look_with([](LookParameters& l) {
        l.palette_colours = 5;
        l.outline = false;
    }));
    struct Size {
        std::int32_t width, height;
    };
    // The last is smoothed in tiles of columns on threads.
    const Size sizes[] = {{1, 1}, {1, 23}, {23, 1}, {2, 3}, {19, 7}, {40, 33}, {9, 70}, {700, 40}};
    std::uint32_t seed = 11;
    for (const Size& size : sizes) {
        const Picture p = blocks(size.width, size.height, seed++);
        for (std::size_t k = 0; k < looks.size(); ++k) {
            const Bytes one = run(p, looks[k]);
            for (const std::int32_t threads : {2, 3, 7}) {
                EXPECT_EQ(run(p, looks[k], threads), one)
                    << size.width << "x" << size.height << ", look " << k << ", " << threads
                    << " threads";
            }
        }
    }
}

// Counts the requests of a clean run on 3 threads, then refuses each in turn. Unlike the test of
// the default look, it asks only for some message, not for particular texts.
TEST(PipelineStages, AFailedRequestOfAStyleFailsWholeAndLeaksNothing) {
    const Picture p = blocks(37, 29, 5);
    for (const char* name : {"photo", "comic"}) {
        const LookParameters look = style_look(name);
        testing::reset_heap_counters();
        run(p, look, 3);
        const int requests = testing::heap_requests();
        EXPECT_EQ(testing::live_heap_blocks(), 0);
        for (int n = 1; n <= requests; ++n) {
            HeapFailure fail(n);
            const PipelineResult r =
                run_pipeline_on_threads(p.pixels.data(), p.width, p.height, p.stride, look, 3);
            EXPECT_FALSE(r.pixels) << name << ", request " << n;
            EXPECT_NE(r.failure, nullptr) << name << ", request " << n;
            EXPECT_EQ(testing::live_heap_blocks(), 0) << name << ", request " << n;
        }
    }
}

TEST(PipelineStages, PhotoStyleKeepsTheMeanAndOutlinesLittleOfATexturedPicture) {
    // Fine noise over soft blocks: the library's look outlines the texture,
    // the photo style the blocks' borders only.
    const Picture p = blocks(120, 90, 8);
    const Bytes classic = run(p, LookParameters{});
    const Bytes photo = run(p, style_look("photo"));
    // Averages the colour bytes only: each row is read for 3 * width bytes and its padding is left
    // out, matching the divisor.
    const auto mean = [&](const Bytes& b) {
        double sum = 0;
        for (std::int32_t y = 0; y < p.height; ++y) {
            for (std::int32_t i = 0; i < 3 * p.width; ++i) sum += b[static_cast<std::size_t>(y) * p.stride + i];
        }
        return sum / (3.0 * p.width * p.height);
    };
    const double original = mean(p.pixels);
    // With an original mean of 100, the photo style's mean must lie strictly between 85 and 115.
    // The next check is relative: the default look must drift further from the original than the
    // photo style does.
    EXPECT_LT(std::fabs(mean(photo) - original), 0.15 * original);
    EXPECT_GT(std::fabs(mean(classic) - original), std::fabs(mean(photo) - original));
}

// Loads the sample and makes its default look once for the whole suite, since both are only read.
// The picture must come first, as the plain result is made from it. A test that wants to change
// pixels has to work on a copy.
class PipelineLook : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        picture_ = new Picture(sample());
        plain_ = new Bytes(run(*picture_, LookParameters{}, 4));
    }
    static void TearDownTestSuite() {
        delete picture_;
        delete plain_;
    }
    static Picture* picture_;
    static Bytes* plain_;
};

Picture* PipelineLook::picture_ = nullptr;
Bytes* PipelineLook::plain_ = nullptr;

TEST_F(PipelineLook, MoreLevelsGiveMoreDistinctValues) {
    std::size_t previous = 0;
    for (const std::int32_t levels : {2, 4, 8, 16, 64}) {
        LookParameters look;
        look.levels = levels;
        // Darkening would add values of its own, so the outline is off while distinct values are
        // counted.
        look.outline = false;
        const Bytes out = run(*picture_, look, 4);
        const std::set<std::uint8_t> values(out.begin(), out.end());
        EXPECT_GT(values.size(), previous) << levels << " levels";
        // With 2 levels at most 3 distinct byte values may appear, with 64 at most 65. The set is
        // built from whole rows, so padding bytes count too.
        EXPECT_LE(values.size(), static_cast<std::size_t>(levels) + 1) << levels << " levels";
        previous = values.size();
    }
}

TEST_F(PipelineLook, WiderOutlineDarkensASupersetOfPixels) {
    std::vector<std::size_t> previous;
    for (const std::int32_t radius : {0, 1, 2, 4}) {
        LookParameters look;
        look.outline_radius = radius;
        // The same look with darken 0 differs only by the darkening, so comparing the two lists
        // the marked pixels. A marked pixel that is already black cannot show, but it is absent at
        // every radius alike, so the superset check still holds.
        LookParameters bare = look;
        bare.darken = 0;
        const std::vector<std::size_t> darkened =
            changed_pixels(*picture_, run(*picture_, bare, 4), run(*picture_, look, 4));
        EXPECT_GT(darkened.size(), previous.size()) << "radius " << radius;
        const std::set<std::size_t> now(darkened.begin(), darkened.end());
        for (const std::size_t at : previous) EXPECT_TRUE(now.count(at)) << "radius " << radius;
        previous = darkened;
    }
}

TEST_F(PipelineLook, LowerThresholdMarksMoreAndNoOutlineMarksNothing) {
    LookParameters bare;
    bare.outline = false;
    const Bytes posterised = run(*picture_, bare, 4);
    // Starts at the largest value so that the first threshold passes; after that each higher
    // threshold must mark strictly fewer pixels.
    std::size_t previous = SIZE_MAX;
    for (const std::int32_t threshold : {20, 100, 300}) {
        LookParameters look;
        look.edge_threshold = threshold;
        const std::size_t marked = changed_pixels(*picture_, posterised, run(*picture_, look, 4)).size();
        EXPECT_LT(marked, previous) << "threshold " << threshold;
        previous = marked;
    }
    // Darkening by 0 and switching the outline off must give the same bytes.
    LookParameters none;
    none.darken = 0;
    EXPECT_EQ(run(*picture_, none, 4), posterised);
}

TEST_F(PipelineLook, NoSmoothingPosterisesTheSourceItself) {
    LookParameters look;
    look.smoothing_radius = 0;
    look.outline = false;
    Bytes expected = picture_->pixels;
    // Works in place on a copy of the shared picture. The 8 has to equal the default number of
    // levels, which the look above leaves unchanged.
    posterize(expected.data(), picture_->width, picture_->height, picture_->stride, 8);
    EXPECT_EQ(run(*picture_, look, 4), expected);
    LookParameters smoothed = look;
    smoothed.smoothing_radius = 3;
    // Shows that smoothing does alter this picture; otherwise the equality above would hold even
    // if radius 0 were ignored.
    EXPECT_NE(run(*picture_, smoothed, 4), expected);
}

TEST_F(PipelineLook, DarkenAmountLowersOnlyMarkedPixelsByThatMuch) {
    LookParameters light;
    light.darken = 30;
    const Bytes lighter = run(*picture_, light, 4);
    LookParameters bare;
    bare.darken = 0;
    const Bytes posterised = run(*picture_, bare, 4);
    const std::vector<std::size_t> marked = changed_pixels(*picture_, posterised, *plain_);
    ASSERT_FALSE(marked.empty());
    // The amount must not influence which pixels are marked. A pixel with any channel above 0
    // changes under both amounts, and a black one under neither, so the two lists have to agree.
    EXPECT_EQ(changed_pixels(*picture_, posterised, lighter), marked);
    for (const std::size_t at : marked) {
        for (int c = 0; c < 3; ++c) {
            // Subtraction stops at 0: a channel of 96 becomes 66, one of 20 becomes 0. The offset
            // is that of the pixel's first channel, so adding c reaches the other two.
            const int v = posterised[at + c];
            ASSERT_EQ(lighter[at + c], v > 30 ? v - 30 : 0);
        }
    }
}

}  // namespace
}  // namespace posterink
