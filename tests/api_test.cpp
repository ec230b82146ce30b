// The in-memory API of posterink.h: pictures of every layout against
// PosterInk's own bytes, arguments refused, progress, cancellation, heap
// failures and renders on many threads at once.
#include "posterink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bmp/bmp24.h"
#include "image/heap.h"
#include "support/bmp_fixture.h"
#include "support/failing_heap.h"
#include "support/test_files.h"

namespace posterink {
namespace {

using testing::Bytes;
using testing::HeapFailure;
using testing::live_heap_blocks;
using testing::stride_of;

// A picture as bitmaps hold it: rows bottom-up, stride_of(width), blue first.
struct Raster {
    // Holds height * stride_of(width) bytes, the padding at the end of each row included, so two
    // rasters of one size can be compared as plain byte vectors.
    Bytes pixels;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// Flat blocks with noise: edges of every strength for the outlines, detail
// for the smoothing.
Raster blocks(std::int32_t width, std::int32_t height, std::uint32_t seed) {
    // The generated pattern serves as the noise: its bytes are folded into the blocks below, and a
    // different seed gives a different picture of the same size. The padding bytes keep what
    // pattern_pixels put there, since the loop touches pixels only.
    Raster r{testing::pattern_pixels(width, height, seed), width, height};
    const std::int32_t stride = stride_of(width);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint8_t* px = &r.pixels[static_cast<std::size_t>(y) * stride + 3 * x];
            // Blocks are 4 pixels wide and 3 rows high and take the tones 0, 100 and 200 in turn
            // along both axes. Pixel (5, 4) lies in block (1, 1), so its tone is 2 * 100 = 200.
            // The noise adds 0 to 39, so the largest channel value is 239 and the cast to a byte
            // loses nothing.
            const int tone = ((x / 4 + y / 3) % 3) * 100;
            for (int c = 0; c < 3; ++c) px[c] = static_cast<std::uint8_t>(tone + px[c] % 40);
        }
    }
    return r;
}

// Loads the bundled bitmap. A load that fails is recorded with EXPECT, because ASSERT can only be
// used in a function returning void; the raster then comes back without pixels and it is up to the
// caller to stop.
Raster sample() {
    Raster r;
    std::int32_t stride = 0;
    const HeapPtr<std::uint8_t> loaded(
        load_bmp24(POSTERINK_SAMPLE_BMP, &r.width, &r.height, &stride));
    EXPECT_TRUE(loaded);
    // The loader's block is copied so that the raster owns its bytes; HeapPtr gives the block back
    // when the function ends. The loader's own stride decides how many bytes are taken.
    if (loaded) r.pixels.assign(loaded.get(), loaded.get() + static_cast<std::size_t>(r.height) * stride);
    return r;
}

// Widens byte by byte, which is right for ASCII only: a UTF-8 name of several bytes a character
// would come out as several wrong characters.
std::wstring wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// What PosterInk writes for the raster, as a raster.
Bytes posterink_bytes(const Raster& r) {
    // Gives the reference most tests here compare with: the raster is written as a bitmap, run
    // through the file function PosterInk with no look of its own, and read back. The in-memory
    // API with a null look must give these bytes.
    testing::TempDir dir;
    testing::BmpFields f;
    f.width = r.width;
    f.height = r.height;
    testing::write_file(dir.file("in.bmp"), testing::make_bmp(f, r.pixels));
    EXPECT_EQ(PosterInk(wide(dir.file("in.bmp")).c_str(), wide(dir.file("out.bmp")).c_str()),
              POSTERINK_SUCCESS);
    const Bytes out = testing::read_file(dir.file("out.bmp"));
    // Drops the 54 bytes of bitmap headers (14 of the file header and 40 of the info header) so
    // that only pixel rows remain. A missing or cut-off output gives an empty result, which no
    // real picture equals.
    return out.size() > 54 ? Bytes(out.begin() + 54, out.end()) : Bytes{};
}

// A picture in a caller's buffer: row y at top + y * stride.
struct Held {
    Bytes buffer;
    // Points into buffer, at the top row of the picture rather than at the lowest address.
    // Returning or moving a Held keeps it valid, because a moved vector keeps its block; a copy
    // would still point into the original's buffer.
    std::uint8_t* top = nullptr;
    // Bytes from one picture row to the next one down; negative when the rows are stored from the
    // bottom.
    std::ptrdiff_t stride = 0;
    posterink_layout layout = POSTERINK_LAYOUT_RGB;
};

// An empty buffer of height rows of |stride| bytes (at least a row of
// pixels), filled with fill; bottom_up stores the rows from the bottom.
// The buffer ends where the last row in memory ends its pixels, so that a
// read past a row is a read past the block.
Held make_held(std::int32_t width, std::int32_t height, posterink_layout layout,
               std::ptrdiff_t stride, bool bottom_up, std::uint8_t fill) {
    Held h;
    h.layout = layout;
    const std::size_t row = static_cast<std::size_t>(width) * posterink_layout_bytes(layout);
    // The last row in memory gets no padding. A grey picture of 31 x 12 with a stride of 33 takes
    // 11 * 33 + 31 = 394 bytes, not 396. The stride passed in must be positive, since bottom_up
    // alone sets the direction, and height must be at least 1 or the subtraction would wrap.
    h.buffer.assign(static_cast<std::size_t>(height - 1) * stride + row, fill);
    h.stride = bottom_up ? -stride : stride;
    // With rows stored from the bottom, the picture's top row is the last one in memory; adding
    // the negative stride height - 1 times from there ends exactly at the start of the buffer.
    h.top = h.buffer.data() + (bottom_up ? static_cast<std::size_t>(height - 1) * stride : 0);
    return h;
}

// Works for both row orders, because the stride carries its own sign. The pointer can be written
// through even for a const Held: top is a plain pointer, and constness of the struct does not
// reach the bytes behind it.
std::uint8_t* pixel(const Held& h, std::int32_t x, std::int32_t y) {
    return h.top + y * h.stride + static_cast<std::ptrdiff_t>(x) * posterink_layout_bytes(h.layout);
}

// The raster's pixels in a layout with colour channels (alpha as given).
Held hold(const Raster& r, posterink_layout layout, std::ptrdiff_t stride, bool bottom_up,
          std::uint8_t alpha = 255) {
    // The padding between rows holds 0x5a, so padding read as pixels would change the result.
    // Three bytes are written for each pixel, so this must not be called with the grey layout; the
    // grey test fills its picture by hand.
    Held h = make_held(r.width, r.height, layout, stride, bottom_up, 0x5a);
    const std::int32_t rs = stride_of(r.width);
    for (std::int32_t y = 0; y < r.height; ++y) {
        for (std::int32_t x = 0; x < r.width; ++x) {
            // The raster's first row is the bottom of the picture, so picture row y is raster row
            // height - 1 - y. In a picture of 5 rows, y = 0 reads raster row 4.
            const std::uint8_t* in = &r.pixels[static_cast<std::size_t>(r.height - 1 - y) * rs + 3 * x];
            std::uint8_t* out = pixel(h, x, y);
            const bool bgr = layout == POSTERINK_LAYOUT_BGR || layout == POSTERINK_LAYOUT_BGRA;
            // The raster is blue first. BGR layouts copy the three bytes straight across, RGB
            // layouts swap the outer two, and green stays in the middle either way.
            out[0] = bgr ? in[0] : in[2];
            out[1] = in[1];
            out[2] = bgr ? in[2] : in[0];
            if (posterink_layout_bytes(layout) == 4) out[3] = alpha;
        }
    }
    return h;
}

// The colour pixels of a held picture as a raster (alpha left out).
Bytes raster_of(const Held& h, std::int32_t width, std::int32_t height) {
    const std::int32_t rs = stride_of(width);
    // Undoes hold: the same flip of rows and swap of channels, the other way round. Row padding
    // stays 0 here and takes part in the comparison with PosterInk's output, so the file's padding
    // must be 0 as well.
    Bytes out(static_cast<std::size_t>(height) * rs, 0);
    const bool bgr = h.layout == POSTERINK_LAYOUT_BGR || h.layout == POSTERINK_LAYOUT_BGRA;
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint8_t* in = pixel(h, x, y);
            std::uint8_t* o = &out[static_cast<std::size_t>(height - 1 - y) * rs + 3 * x];
            o[0] = bgr ? in[0] : in[2];
            o[1] = in[1];
            o[2] = bgr ? in[2] : in[0];
        }
    }
    return out;
}

posterink_status render(const Held& src, Held& dst, std::int32_t width, std::int32_t height,
                        const posterink_look* look, std::int32_t threads,
                        posterink_error* error = nullptr) {
    posterink_options options;
    // Filled with the defaults first, so that struct_size and the fields not set here hold values
    // the library accepts; only the thread count differs from call to call.
    posterink_options_default(&options);
    options.threads = threads;
    return posterink_render(src.top, width, height, src.stride, src.layout, dst.top, dst.stride,
                            dst.layout, look, &options, error);
}

// Whether every pixel byte of every row is 0, and every byte between rows
// still holds fill.
bool cleared(const Held& h, std::int32_t width, std::int32_t height, std::uint8_t fill) {
    // Marks the bytes that belong to rows and then checks the whole buffer against the marks. This
    // covers both signs of stride, and for layouts with alpha it wants the alpha bytes to be 0
    // too.
    const std::size_t row = static_cast<std::size_t>(width) * posterink_layout_bytes(h.layout);
    std::vector<bool> in_row(h.buffer.size(), false);
    for (std::int32_t y = 0; y < height; ++y) {
        // The row's offset from the start of the block, computed from top, so a bottom-up picture
        // marks the same bytes as a top-down one, only in the opposite order.
        const std::size_t at = static_cast<std::size_t>(h.top + y * h.stride - h.buffer.data());
        for (std::size_t i = 0; i < row; ++i) in_row[at + i] = true;
    }
    for (std::size_t i = 0; i < h.buffer.size(); ++i) {
        // fill must not be 0, or a destination the render never touched would pass as a cleared
        // one. The callers use values such as 0xee and 0x42.
        if (h.buffer[i] != (in_row[i] ? 0 : fill)) return false;
    }
    return true;
}

struct Shape {
    std::int32_t width, height;
};

// The reference is made once per shape through the file function, then compared with 36 in-memory
// renders: two layouts, three strides, two row orders and three thread counts. Over the seven
// shapes that makes 252 renders, so larger shapes added here cost a good deal of time.
TEST(RenderBytes, EveryLayoutStrideAndThreadCountGivesPosterInksBytes) {
    // One pixel, one row, one column, odd sizes, and a picture of many bands.
    const Shape shapes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 3}, {7, 5}, {33, 17}, {61, 150}};
    const posterink_layout layouts[] = {POSTERINK_LAYOUT_RGB, POSTERINK_LAYOUT_BGR};
    std::uint32_t seed = 11;
    for (const Shape& s : shapes) {
        // A fresh seed for each shape, so that shapes do not share the same noise.
        const Raster r = blocks(s.width, s.height, seed++);
        const Bytes expected = posterink_bytes(r);
        for (const posterink_layout layout : layouts) {
            // For a width of 61 the three strides are 183, 188 and 184. No width in the list is a
            // multiple of 4, so the bitmap stride always differs from the tight one.
            const std::ptrdiff_t tight = 3 * static_cast<std::ptrdiff_t>(s.width);
            // Tight rows, rows padded by an odd count, and a bitmap's rows.
            for (const std::ptrdiff_t stride : {tight, tight + 5, std::ptrdiff_t{stride_of(s.width)}}) {
                for (const bool bottom_up : {false, true}) {
                    for (const std::int32_t threads : {1, 3, 0}) {
                        const Held src = hold(r, layout, stride, bottom_up);
                        // The destination runs in the opposite row order to the source, so a
                        // render that used one stride for both pictures would come out upside down
                        // or outside the buffer.
                        Held dst = make_held(s.width, s.height, layout, stride, !bottom_up, 0x77);
                        // Asserted, not just expected: after a failed render the comparison below
                        // would only repeat the failure many times over.
                        ASSERT_EQ(render(src, dst, s.width, s.height, nullptr, threads), POSTERINK_OK);
                        EXPECT_EQ(raster_of(dst, s.width, s.height), expected)
                            << s.width << "x" << s.height << " layout " << layout << " stride "
                            << stride << (bottom_up ? " bottom-up" : " top-down") << ", "
                            << threads << " threads";
                    }
                }
            }
        }
    }
}

TEST(RenderBytes, TheSampleTopDownAndBottomUpGivesPosterInksBytes) {
    const Raster r = sample();
    const Bytes expected = posterink_bytes(r);
    // Stops here if the sample could not be loaded or rendered through files; the comparisons
    // below would then have no reference.
    ASSERT_FALSE(expected.empty());
    for (const bool bottom_up : {false, true}) {
        for (const std::int32_t threads : {1, 5, 16}) {
            const std::ptrdiff_t stride = 3 * static_cast<std::ptrdiff_t>(r.width);
            const Held src = hold(r, POSTERINK_LAYOUT_RGB, stride, bottom_up);
            // Channel order differs between source and destination here while the row order is the
            // same, the reverse of the test above.
            Held dst = make_held(r.width, r.height, POSTERINK_LAYOUT_BGR, stride, bottom_up, 0);
            ASSERT_EQ(render(src, dst, r.width, r.height, nullptr, threads), POSTERINK_OK);
            EXPECT_EQ(raster_of(dst, r.width, r.height), expected)
                << (bottom_up ? "bottom-up, " : "top-down, ") << threads << " threads";
        }
    }
}

// One Held is passed as both source and destination, so buffer, stride and layout agree, which is
// the only form of overlap the library takes. The render must therefore not lose source pixels it
// still needs while it writes the result.
TEST(RenderBytes, InPlaceGivesTheSameBytes) {
    const Raster r = blocks(40, 70, 3);
    const Bytes expected = posterink_bytes(r);
    for (const posterink_layout layout : {POSTERINK_LAYOUT_BGR, POSTERINK_LAYOUT_RGBA}) {
        for (const bool bottom_up : {false, true}) {
            // Bottom-up BGR gets a bitmap's own stride, 120 bytes for 40 pixels. The other three
            // combinations get 4 * 40 + 4 = 164, which leaves 4 bytes of padding after an RGBA row
            // and 44 after a BGR row.
            const std::ptrdiff_t stride = bottom_up && layout == POSTERINK_LAYOUT_BGR
                                              ? stride_of(r.width)
                                              : 4 * static_cast<std::ptrdiff_t>(r.width) + 4;
            Held h = hold(r, layout, stride, bottom_up);
            ASSERT_EQ(render(h, h, r.width, r.height, nullptr, 4), POSTERINK_OK);
            EXPECT_EQ(raster_of(h, r.width, r.height), expected) << layout << " " << bottom_up;
        }
    }
}

TEST(RenderLayouts, AlphaIsKeptAndTheLookSeesThePictureOverWhite) {
    const Raster r = blocks(23, 19, 5);
    // 92 bytes, tight for the layouts with alpha; the RGB and BGR pictures use it too, with 23
    // bytes of padding after their 69 bytes of pixels.
    const std::ptrdiff_t stride = 4 * 23;
    // Half transparent: the colours the look sees are those over white.
    const Held rgba = hold(r, POSTERINK_LAYOUT_RGBA, stride, false, 128);
    Raster over = r;
    // The same rounding as over_white with an alpha of 128. A channel of 100 gives (12800 + 32385
    // + 127) / 255 = 177, and 0 gives 127, so even black becomes a middle grey.
    for (std::uint8_t& v : over.pixels) v = static_cast<std::uint8_t>((v * 128u + 255u * 127u + 127u) / 255u);
    for (std::int32_t y = 0; y < r.height; ++y) {  // the rows' padding stays zero
        // The blend above ran over the whole vector, so padding bytes that were 0 became 127. A
        // row of 23 pixels takes 69 bytes in a stride of 72, which leaves three bytes to put back.
        for (std::int32_t i = 3 * r.width; i < stride_of(r.width); ++i) over.pixels[y * stride_of(r.width) + i] = 0;
    }
    // The file function knows no alpha, so its result for the flattened picture is what a render
    // of the half transparent one must give.
    const Bytes expected = posterink_bytes(over);
    for (const posterink_layout layout :
         {POSTERINK_LAYOUT_RGB, POSTERINK_LAYOUT_BGR, POSTERINK_LAYOUT_RGBA, POSTERINK_LAYOUT_BGRA}) {
        Held dst = make_held(r.width, r.height, layout, stride, false, 0);
        ASSERT_EQ(render(rgba, dst, r.width, r.height, nullptr, 2), POSTERINK_OK);
        EXPECT_EQ(raster_of(dst, r.width, r.height), expected) << layout;
        if (posterink_layout_bytes(layout) == 4) {
            for (std::int32_t y = 0; y < r.height; ++y) {
                // The alpha arrives as it was in the source. Flattening changes only the colours
                // the look works on, so the output is a poster of the picture over white that
                // still carries alpha 128.
                for (std::int32_t x = 0; x < r.width; ++x) ASSERT_EQ(pixel(dst, x, y)[3], 128);
            }
        }
    }
    // A source without alpha gives opaque pixels.
    const Held rgb = hold(r, POSTERINK_LAYOUT_RGB, stride, false);
    Held bgra = make_held(r.width, r.height, POSTERINK_LAYOUT_BGRA, stride, true, 0);
    ASSERT_EQ(render(rgb, bgra, r.width, r.height, nullptr, 1), POSTERINK_OK);
    EXPECT_EQ(raster_of(bgra, r.width, r.height), posterink_bytes(r));
    // Checks the top row only; the destination is bottom-up, so this is the last row in memory.
    for (std::int32_t x = 0; x < r.width; ++x) EXPECT_EQ(pixel(bgra, x, 0)[3], 255);
}

TEST(RenderLayouts, GreyIsThreeEqualChannelsInAndBrightnessOut) {
    Raster r = blocks(31, 12, 8);
    const std::int32_t rs = stride_of(r.width);
    // A stride of 33 for 31 pixels leaves two bytes of padding per row, so a reader that assumed
    // tight rows would drift.
    Held grey = make_held(r.width, r.height, POSTERINK_LAYOUT_GRAY, 33, false, 0);
    for (std::int32_t y = 0; y < r.height; ++y) {
        for (std::int32_t x = 0; x < r.width; ++x) {
            std::uint8_t* p = &r.pixels[static_cast<std::size_t>(r.height - 1 - y) * rs + 3 * x];
            // Blue is copied over green and red, so the colour raster and the grey picture hold
            // the same brightness at each pixel and the two must give the same poster.
            p[1] = p[2] = p[0];
            *pixel(grey, x, y) = p[0];
        }
    }
    const Bytes expected = posterink_bytes(r);
    Held rgb = make_held(r.width, r.height, POSTERINK_LAYOUT_RGB, 3 * r.width, false, 0);
    ASSERT_EQ(render(grey, rgb, r.width, r.height, nullptr, 3), POSTERINK_OK);
    EXPECT_EQ(raster_of(rgb, r.width, r.height), expected);

    // Tight and bottom-up, unlike the grey source, so the source's stride cannot be used for the
    // output unnoticed.
    Held out = make_held(r.width, r.height, POSTERINK_LAYOUT_GRAY, r.width, true, 0);
    ASSERT_EQ(render(grey, out, r.width, r.height, nullptr, 3), POSTERINK_OK);
    for (std::int32_t y = 0; y < r.height; ++y) {
        for (std::int32_t x = 0; x < r.width; ++x) {
            const std::uint8_t* p = pixel(rgb, x, y);
            // The brightness is taken from the finished colour poster, not from the source, and
            // cut down to a whole number. The weights add up to 1000, so equal channels keep their
            // value, and 200, 100, 50 gives (59800 + 58700 + 5700) / 1000 = 124.
            ASSERT_EQ(*pixel(out, x, y), (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000);
        }
    }
}

// ---- Other looks against the tool's files --------------------------------

// The bundled sample's 53 x 41 pixels from column 220 and bitmap row 250
// (counted from the bottom): the picture of the files in tests/looks.
Raster sample_crop() {
    const Raster whole = sample();
    Raster crop{Bytes(), 53, 41};
    const std::int32_t cs = stride_of(crop.width);
    const std::int32_t ws = stride_of(whole.width);
    // A row of 53 pixels takes 159 bytes in a stride of 160; the byte left over stays 0 because
    // only pixels are copied.
    crop.pixels.assign(static_cast<std::size_t>(crop.height) * cs, 0);
    for (std::int32_t y = 0; y < crop.height; ++y) {
        // Bitmap rows count from the bottom, so the offset needs no flip, and the crop keeps the
        // same order. The sample has to be at least 273 pixels wide and 291 high for the copy to
        // stay inside it.
        std::memcpy(&crop.pixels[static_cast<std::size_t>(y) * cs],
                    &whole.pixels[static_cast<std::size_t>(250 + y) * ws + 3 * 220],
                    3 * static_cast<std::size_t>(crop.width));
    }
    return crop;
}

// One setting as posterink_look_set takes it, by name and always as a double, whole numbers and
// switches included.
struct KnobValue {
    const char* knob;
    double value;
};

// Each file was written by the command-line tool before it used this API,
// from the crop with the options given here.
struct GoldenLook {
    // The name alone; the test adds the folder and ".bmp".
    const char* file;
    // Shown only when a comparison fails, so that the same picture can be made by hand. Nothing
    // checks it against knobs, so the two must be changed together.
    const char* options;  // of the tool
    const char* style;    // that gives the same look, or null
    // Applied in order to the library's default look; a knob that is not listed keeps its default.
    std::vector<KnobValue> knobs;
};

// Compares whole looks with stored pictures, and where a style is named, also checks that the
// style sets the same knobs. A change in the arithmetic of any stage these looks use shows up here
// even if the file function and the in-memory API still agree with each other.
TEST(RenderLooks, OtherLooksGiveTheToolsBytes) {
    // The tool's --no-outline is the knob outline = 0, which leaves outlines out. --outline 0 is
    // outline_width = 0, which keeps them but does not widen them. The rows "flat" and
    // "unsmoothed" use one each, so they must not be merged.
    const GoldenLook looks[] = {
        {"classic", "", "classic", {}},
        {"bold", "--levels 4 --outline 2 --darken 120", "bold",
         {{"levels", 4}, {"outline_width", 2}, {"darken", 120}}},
        {"soft", "--levels 16 --smooth 5 --sigma-space 4 --sigma-color 50 --edge-threshold 180 --darken 60",
         "soft",
         {{"levels", 16}, {"smooth_radius", 5}, {"sigma_space", 4}, {"sigma_color", 50},
          {"edge_threshold", 180}, {"darken", 60}}},
        {"flat", "--levels 6 --smooth 7 --sigma-space 6 --no-outline", "flat",
         {{"levels", 6}, {"smooth_radius", 7}, {"sigma_space", 6}, {"outline", 0}}},
        {"unsmoothed", "--smooth 0 --edge-threshold 30 --outline 0", nullptr,
         {{"smooth_radius", 0}, {"edge_threshold", 30}, {"outline_width", 0}}},
        {"harsh", "--levels 2 --darken 255 --outline 4 --edge-threshold 50", nullptr,
         {{"levels", 2}, {"darken", 255}, {"outline_width", 4}, {"edge_threshold", 50}}},
        {"fine", "--levels 12 --smooth 6 --sigma-space 1.5 --sigma-color 5", nullptr,
         {{"levels", 12}, {"smooth_radius", 6}, {"sigma_space", 1.5}, {"sigma_color", 5}}},
        {"extremes",
         "--levels 256 --smooth 15 --sigma-space 1000 --sigma-color 1000 --edge-threshold 1442 --darken 0",
         nullptr,
         {{"levels", 256}, {"smooth_radius", 15}, {"sigma_space", 1000}, {"sigma_color", 1000},
          {"edge_threshold", 1442}, {"darken", 0}}},
        {"wide", "--outline 50 --edge-threshold 200 --darken 1", nullptr,
         {{"outline_width", 50}, {"edge_threshold", 200}, {"darken", 1}}},
    };
    const Raster crop = sample_crop();
    for (const GoldenLook& g : looks) {
        const std::string path = std::string(POSTERINK_LOOKS_DIR) + "/" + g.file + ".bmp";
        std::int32_t w = 0, h = 0, stride = 0;
        const HeapPtr<std::uint8_t> golden(load_bmp24(path.c_str(), &w, &h, &stride));
        ASSERT_TRUE(golden) << path;
        ASSERT_EQ(w, crop.width);
        ASSERT_EQ(h, crop.height);
        // Taken with the loader's stride, so the row padding is part of the comparison, just as
        // raster_of leaves it at 0.
        const Bytes expected(golden.get(), golden.get() + static_cast<std::size_t>(h) * stride);

        posterink_look look;
        posterink_look_default(&look);
        for (const KnobValue& k : g.knobs) {
            // Asserted, because a knob that was refused would leave the look different from the
            // stored picture's and the mismatch below would point at the wrong cause.
            ASSERT_EQ(posterink_look_set(&look, k.knob, k.value, nullptr), POSTERINK_OK) << k.knob;
        }
        if (g.style != nullptr) {
            posterink_look styled;
            posterink_look_default(&styled);
            ASSERT_EQ(posterink_look_from_style(&styled, g.style, nullptr), POSTERINK_OK);
            // Compares the whole structure, so a knob that the style changes but the row does not
            // list fails here, as does one listed with another value.
            EXPECT_EQ(std::memcmp(&styled, &look, sizeof look), 0) << "style " << g.style;
        }
        // Top-down RGBA on one thread, and a bitmap's own rows on every core.
        const Held rgba = hold(crop, POSTERINK_LAYOUT_RGBA, 4 * crop.width, false);
        Held out = make_held(w, h, POSTERINK_LAYOUT_RGB, 3 * w, false, 0);
        ASSERT_EQ(render(rgba, out, w, h, &look, 1), POSTERINK_OK) << g.file;
        EXPECT_EQ(raster_of(out, w, h), expected) << g.file << ": posterink " << g.options;
        const Held bgr = hold(crop, POSTERINK_LAYOUT_BGR, stride_of(w), true);
        // Bottom-up on both sides, with the result in four bytes a pixel; raster_of leaves the
        // alpha out, so the same expected bytes serve.
        Held bgr_out = make_held(w, h, POSTERINK_LAYOUT_BGRA, 4 * w, true, 0);
        ASSERT_EQ(render(bgr, bgr_out, w, h, &look, 0), POSTERINK_OK) << g.file;
        EXPECT_EQ(raster_of(bgr_out, w, h), expected) << g.file << ": posterink " << g.options;
    }
}

// ---- Arguments refused ---------------------------------------------------

TEST(RenderArguments, EveryBadArgumentIsRefusedWithItsMessageAndNothingWritten) {
    // With 6 pixels a row the smallest stride is 18 bytes for three-byte layouts and 24 for those
    // with alpha. The messages in the table quote these numbers, so a change of w or h means a
    // change of the texts.
    constexpr std::int32_t w = 6, h = 4;
    const Raster r = blocks(w, h, 2);
    const Held src = hold(r, POSTERINK_LAYOUT_RGB, 3 * w, false);
    posterink_look look;
    posterink_look_default(&look);
    posterink_options options;
    posterink_options_default(&options);
    posterink_look far = look;
    // Says the caller's structure is larger than this library knows. It has to be refused by its
    // size alone, since the extra 8 bytes do not exist here.
    far.struct_size = sizeof(posterink_look) + 8;
    posterink_look short_look = look;
    short_look.struct_size = 8;
    posterink_look levels = look;
    levels.levels = 300;
    posterink_look sigma = look;
    sigma.sigma_color = 0;
    posterink_options many = options;
    many.threads = 1025;
    posterink_options later = options;
    // The expected message says 48 and 32, so it counts on a posterink_options of 32 bytes: 32 +
    // 16 = 48.
    later.struct_size = sizeof(posterink_options) + 16;

    struct Case {
        const char* what;
        const void* src;
        std::int32_t width, height;
        std::ptrdiff_t src_stride;
        // Plain ints, so that the table can hold 9 and 0, which are no layouts; they are cast only
        // in the call.
        int src_layout;
        // A flag instead of a pointer, because the destination is built anew for each row of the
        // table.
        bool null_dst;
        std::ptrdiff_t dst_stride;
        int dst_layout;
        const posterink_look* look;
        const posterink_options* options;
        // Searched for inside the message, so a row may give only the part that does not depend on
        // the platform.
        const char* message;
    };
    // Each row spoils one argument and leaves the others valid, so the message shows which check
    // refused it. A stride of PTRDIFF_MAX / 2 fits by itself, but the fourth row would start at
    // three times that, past the address space. 30000 x 30000 needs 90000 * 30000 = 2,700,000,000
    // bytes, more than a signed 32-bit offset can reach.
    const Case cases[] = {
        {"null src", nullptr, w, h, 3 * w, 1, false, 3 * w, 1, nullptr, nullptr, "src is NULL"},
        {"null dst", src.top, w, h, 3 * w, 1, true, 3 * w, 1, nullptr, nullptr, "dst is NULL"},
        {"zero width", src.top, 0, h, 3 * w, 1, false, 3 * w, 1, nullptr, nullptr,
         "width and height must be above 0, not 0 x 4"},
        {"negative height", src.top, w, -4, 3 * w, 1, false, 3 * w, 1, nullptr, nullptr,
         "width and height must be above 0, not 6 x -4"},
        {"unknown source layout", src.top, w, h, 3 * w, 9, false, 3 * w, 1, nullptr, nullptr,
         "src_layout 9 is no layout"},
        {"unknown destination layout", src.top, w, h, 3 * w, 1, false, 3 * w, 0, nullptr,
         nullptr, "dst_layout 0 is no layout"},
        {"short source stride", src.top, w, h, 3 * w - 1, 1, false, 3 * w, 1, nullptr, nullptr,
         "src_stride must hold a row of 18 bytes (at least 18 or at most -18), not 17"},
        {"short negative stride", src.top, w, h, 3 * w, 1, false, -17, 1, nullptr, nullptr,
         "dst_stride must hold a row of 18 bytes (at least 18 or at most -18), not -17"},
        {"destination row of alpha", src.top, w, h, 3 * w, 1, false, 3 * w, 3, nullptr, nullptr,
         "dst_stride must hold a row of 24 bytes (at least 24 or at most -24), not 18"},
        {"stride past the address space", src.top, w, h, PTRDIFF_MAX / 2, 1, false, 3 * w, 1,
         nullptr, nullptr, "src_stride of"},
        {"too large", src.top, 30000, 30000, 90000, 1, false, 90000, 1, nullptr, nullptr,
         "a picture of 30000 x 30000 is too large"},
        // Grey rows of the largest width fit the address space, but their
        // 24-bit rows' bytes pass what 64 bits hold.
        {"too large to count in 64 bits", src.top, INT32_MAX, INT32_MAX, INT32_MAX, 5, false,
         INT32_MAX, 5, nullptr, nullptr, "a picture of 2147483647 x 2147483647 is too large"},
        {"look from a later library", src.top, w, h, 3 * w, 1, false, 3 * w, 1, &far, nullptr,
         "it comes from a later PosterInk"},
        {"look never filled", src.top, w, h, 3 * w, 1, false, 3 * w, 1, &short_look, nullptr,
         "the look's struct_size is 8, less than the first level's 48 bytes"},
        {"levels out of range", src.top, w, h, 3 * w, 1, false, 3 * w, 1, &levels, nullptr,
         "levels must be from 2 to 256, not 300"},
        {"colour sigma of 0", src.top, w, h, 3 * w, 1, false, 3 * w, 1, &sigma, nullptr,
         "sigma_colour must be above 0 and at most 1000, not 0"},
        {"too many threads", src.top, w, h, 3 * w, 1, false, 3 * w, 1, nullptr, &many,
         "threads must be from 0 to 1024, not 1025"},
        {"options from a later library", src.top, w, h, 3 * w, 1, false, 3 * w, 1, nullptr,
         &later, "the options' struct_size is 48, more than this library's 32 bytes"},
    };
    for (const Case& c : cases) {
        // The buffer has 96 bytes whatever size a row of the table claims, so these calls are only
        // harmless because they are refused before a pixel is read or written.
        Held dst = make_held(w, h, POSTERINK_LAYOUT_RGBA, 4 * w, false, 0xcd);
        const Bytes before = dst.buffer;
        posterink_error error;
        // Marks the buffer, so that a call which returns the right status without writing a
        // message fails the search below.
        std::strcpy(error.message, "untouched");
        const posterink_status s = posterink_render(
            c.src, c.width, c.height, c.src_stride, static_cast<posterink_layout>(c.src_layout),
            c.null_dst ? nullptr : dst.top, c.dst_stride,
            static_cast<posterink_layout>(c.dst_layout), c.look, c.options, &error);
        EXPECT_EQ(s, POSTERINK_INVALID_ARGUMENT) << c.what;
        EXPECT_NE(std::string(error.message).find(c.message), std::string::npos)
            << c.what << ": " << error.message;
        EXPECT_EQ(std::strchr(error.message, '\n'), nullptr) << c.what;
        // A refused argument leaves the destination as it was. This differs from a cancelled or
        // failed render, which sets the pixels to 0.
        EXPECT_EQ(dst.buffer, before) << c.what;
        // A null error buffer gets the same status.
        EXPECT_EQ(posterink_render(c.src, c.width, c.height, c.src_stride,
                                   static_cast<posterink_layout>(c.src_layout),
                                   c.null_dst ? nullptr : dst.top, c.dst_stride,
                                   static_cast<posterink_layout>(c.dst_layout), c.look, c.options,
                                   nullptr),
                  POSTERINK_INVALID_ARGUMENT)
            << c.what;
    }
}

// Four destinations that touch the source without being the same picture. The rule goes by stride
// and layout as well as by address: an equal start is not enough.
TEST(RenderArguments, OverlapIsRefusedUnlessExactlyInPlace) {
    constexpr std::int32_t w = 8, h = 6;
    const Raster r = blocks(w, h, 4);
    Held a = hold(r, POSTERINK_LAYOUT_RGBA, 4 * w, false);
    const Bytes before = a.buffer;
    struct Case {
        std::ptrdiff_t offset;  // of dst from src
        std::ptrdiff_t dst_stride;
        posterink_layout dst_layout;
    };
    // Shifted by a row, the same start with another stride, another layout
    // (narrower rows, bottom-up).
    const Case cases[] = {{4 * w, 4 * w, POSTERINK_LAYOUT_RGBA},
                          {0, 4 * w + 4, POSTERINK_LAYOUT_RGBA},
                          {0, 4 * w, POSTERINK_LAYOUT_RGB},
                          {(h - 1) * 4 * w, -4 * w, POSTERINK_LAYOUT_RGBA}};
    for (const Case& c : cases) {
        // 192 bytes of picture and 384 spare. The farthest destination ends at byte 32 + 192 =
        // 224, so a render that was wrongly allowed would write inside the block and fail the
        // comparison instead of crashing.
        Bytes room(a.buffer.size() + 8 * w * h, 0);
        std::memcpy(room.data(), a.buffer.data(), a.buffer.size());
        posterink_error error;
        EXPECT_EQ(posterink_render(room.data(), w, h, 4 * w, POSTERINK_LAYOUT_RGBA,
                                   room.data() + c.offset, c.dst_stride, c.dst_layout, nullptr,
                                   nullptr, &error),
                  POSTERINK_INVALID_ARGUMENT)
            << c.offset << " " << c.dst_stride;
        EXPECT_STREQ(error.message,
                     "src and dst overlap: only the same buffer with the same stride and layout "
                     "may be rendered in place");
        // Only the source's 192 bytes are compared; the spare room behind it is not.
        EXPECT_TRUE(std::equal(before.begin(), before.end(), room.begin()));
    }
}

// Rows that interleave in one buffer but share no byte are two pictures: the
// poster is the one a buffer of its own receives. Rows sharing a byte, even
// only the last ones, overlap.
TEST(RenderArguments, RowsThatShareNoByteRenderAsIntoABufferOfTheirOwn) {
    constexpr std::int32_t w = 9, h = 8;
    constexpr std::ptrdiff_t rgb = 3 * w;
    const Raster r = blocks(w, h, 6);
    // Both pictures lie in one buffer and are placed by offset, so a row of the table can be
    // checked by listing the byte ranges of its rows.
    struct Case {
        const char* what;
        std::ptrdiff_t src_top, src_stride;  // src_top, dst_top: offsets in the buffer
        posterink_layout dst_layout;
        std::ptrdiff_t dst_top, dst_stride;
        bool overlap;
    };
    // A source row takes 27 bytes. In the last case the rows of src are 60 bytes apart, and row y
    // of dst starts 33 - y bytes after row y of src: at y = 6 that is byte 27, just past the
    // source row, and at y = 7 it is byte 26, the source's last. A test on the first row or on the
    // strides alone would miss it.
    const Case cases[] = {
        {"even rows and odd rows", 0, 2 * rgb, POSTERINK_LAYOUT_RGB, rgb, 2 * rgb, false},
        {"odd rows bottom-up", 0, 2 * rgb, POSTERINK_LAYOUT_RGB, (2 * h - 1) * rgb, -2 * rgb, false},
        {"even rows bottom-up", (2 * h - 2) * rgb, -2 * rgb, POSTERINK_LAYOUT_RGB, rgb, 2 * rgb, false},
        {"grey in the source's padding", 0, rgb + w, POSTERINK_LAYOUT_GRAY, rgb, rgb + w, false},
        {"6 bytes apart from the row before", 0, rgb + 33, POSTERINK_LAYOUT_RGB, rgb + 6, rgb + 33, false},
        {"a byte shared by every row", 0, 2 * rgb, POSTERINK_LAYOUT_RGB, rgb - 1, 2 * rgb, true},
        // Row y of dst drifts a byte back per row: only the last meets src's.
        {"only the last rows meet", 0, rgb + 33, POSTERINK_LAYOUT_RGB, rgb + 6, rgb + 32, true},
    };
    const Held packed = hold(r, POSTERINK_LAYOUT_RGB, rgb, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::ptrdiff_t dst_row = w * posterink_layout_bytes(c.dst_layout);
        // The reference is rendered into a separate tight buffer, so it does not depend on how the
        // shared buffer is laid out.
        Held expected = make_held(w, h, c.dst_layout, dst_row, false, 0);
        ASSERT_EQ(render(packed, expected, w, h, nullptr, 3), POSTERINK_OK);

        std::ptrdiff_t size = 0;
        for (std::int32_t y = 0; y < h; ++y) {
            // The end of the farthest row of either picture, whatever the sign of its stride. For
            // even and odd rows that is 27 + 7 * 54 + 27 = 432 bytes, so the buffer ends with the
            // last pixel and has nothing spare.
            size = std::max({size, c.src_top + y * c.src_stride + rgb, c.dst_top + y * c.dst_stride + dst_row});
        }
        Bytes buffer(static_cast<std::size_t>(size), 0x33);
        std::uint8_t* const src = buffer.data() + c.src_top;
        std::uint8_t* const dst = buffer.data() + c.dst_top;
        // Only the source's rows are filled in; the destination's rows and the gaps keep 0x33.
        for (std::int32_t y = 0; y < h; ++y) std::memcpy(src + y * c.src_stride, packed.top + y * rgb, rgb);
        const Bytes before = buffer;
        posterink_options options;
        posterink_options_default(&options);
        options.threads = 3;
        posterink_error error;
        const posterink_status s = posterink_render(src, w, h, c.src_stride, POSTERINK_LAYOUT_RGB, dst,
                                                    c.dst_stride, c.dst_layout, nullptr, &options, &error);
        if (c.overlap) {
            EXPECT_EQ(s, POSTERINK_INVALID_ARGUMENT);
            // The whole buffer is compared, gaps included, since a refused call must not write at
            // all.
            EXPECT_EQ(buffer, before);
            continue;
        }
        ASSERT_EQ(s, POSTERINK_OK) << error.message;
        for (std::int32_t y = 0; y < h; ++y) {
            // The source must come through unchanged although its rows lie between those being
            // written.
            EXPECT_TRUE(std::equal(src + y * c.src_stride, src + y * c.src_stride + rgb, packed.top + y * rgb)) << y;
            EXPECT_TRUE(std::equal(dst + y * c.dst_stride, dst + y * c.dst_stride + dst_row,
                                   expected.top + y * dst_row)) << y;
        }
    }
}

// ---- Progress, cancellation, failures ------------------------------------

struct Watch {
    std::vector<double> fractions;
    // Taken when the Watch is built, so a Watch has to be built on the thread that will start the
    // render.
    std::thread::id caller = std::this_thread::get_id();
    bool elsewhere = false;
    std::size_t cancel_at = 0;  // 0: never; else the call that cancels
    // The number of callbacks running at this moment. It is atomic because it is meant to notice
    // calls from several threads at once, which a plain int could not do reliably.
    std::atomic<int> in_call{0};
    bool overlapped = false;
};

int watch_progress(void* user, double fraction) {
    Watch& w = *static_cast<Watch*>(user);
    // The increment returns the count from before it, so anything but 0 means another call has not
    // returned yet.
    if (w.in_call++ != 0) w.overlapped = true;
    if (std::this_thread::get_id() != w.caller) w.elsewhere = true;
    w.fractions.push_back(fraction);
    --w.in_call;
    // A non-zero return asks the render to stop. The call is already counted in fractions, so
    // cancel_at = 1 stops at the first one, and later calls, should there be any, ask again.
    return w.cancel_at != 0 && w.fractions.size() >= w.cancel_at;
}

posterink_status render_watched(const Held& src, Held& dst, const Raster& r, Watch& watch,
                                std::int32_t threads, const std::int32_t* flag = nullptr,
                                posterink_error* error = nullptr,
                                const posterink_look* look = nullptr) {
    // The options point at the caller's Watch and flag, which only have to live until the render
    // returns; the tests read the Watch afterwards.
    posterink_options options;
    posterink_options_default(&options);
    options.threads = threads;
    options.progress = watch_progress;
    options.progress_user = &watch;
    options.cancel_flag = flag;
    return posterink_render(src.top, r.width, r.height, src.stride, src.layout, dst.top,
                            dst.stride, dst.layout, look, &options, error);
}

// Looks whose chains run other stages: outlines without dilation, no
// outlines, and no smoothing either.
std::vector<posterink_look> stage_looks() {
    // The position in this list is the "look" number in the failure messages: 0 is the default, 1
    // has outlines that are not widened, 2 has none, and 3 has neither outlines nor smoothing.
    // Skipped stages change how the progress is shared out, and that is what these looks are for.
    std::vector<posterink_look> looks(4);
    for (posterink_look& l : looks) posterink_look_default(&l);
    looks[1].outline_width = 0;
    looks[2].outline = 0;
    looks[3].outline = 0;
    looks[3].smooth_radius = 0;
    return looks;
}

// Runs both ways of reading the source, each chain of stages and three thread counts, and checks
// four rules for the fractions: above 0 from the start, never falling, ending at 1, and reported
// one at a time on the thread that called.
TEST(RenderProgress, OnTheCallingThreadOneAtATimeRisingToOne) {
    const Raster r = blocks(50, 400, 6);
    // Converted from RGB, and a bitmap's rows read where they lie.
    const Held sources[] = {hold(r, POSTERINK_LAYOUT_RGB, 150, false),
                            hold(r, POSTERINK_LAYOUT_BGR, stride_of(r.width), true)};
    const std::vector<posterink_look> looks = stage_looks();
    for (const Held& src : sources) {
        for (std::size_t k = 0; k < looks.size(); ++k) {
            for (const std::int32_t threads : {1, 2, 7}) {
                Watch watch;
                Held dst = make_held(r.width, r.height, POSTERINK_LAYOUT_RGB, 150, false, 0);
                ASSERT_EQ(render_watched(src, dst, r, watch, threads, nullptr, nullptr, &looks[k]),
                          POSTERINK_OK);
                ASSERT_FALSE(watch.fractions.empty());
                // Two stages at least (smoothing, delivery) of at least one
                // band per thread each.
                EXPECT_GE(watch.fractions.size(), 2u * threads) << threads;
                EXPECT_GT(watch.fractions.front(), 0.0);
                for (std::size_t i = 1; i < watch.fractions.size(); ++i) {
                    // Equal neighbours are allowed; only a step back fails.
                    EXPECT_LE(watch.fractions[i - 1], watch.fractions[i])
                        << "look " << k << ", " << threads << " threads, call " << i;
                }
                // An exact comparison on purpose: the last report has to be 1.0 itself, not a sum
                // of shares that comes close to it.
                EXPECT_EQ(watch.fractions.back(), 1.0) << "look " << k << ", " << threads;
                EXPECT_FALSE(watch.elsewhere);
                EXPECT_FALSE(watch.overlapped);
            }
        }
    }
}

// A first run without cancelling counts the calls, then the render is repeated once for each of
// them and stopped there. This relies on the number of calls being the same each time for a given
// picture, look and thread count.
TEST(RenderProgress, CancellingAtAnyCallLeavesZerosAndNoBlocks) {
    const Raster r = blocks(40, 300, 7);
    const Held src = hold(r, POSTERINK_LAYOUT_BGR, 123, true);
    const std::vector<posterink_look> looks = stage_looks();
    for (std::size_t k = 0; k < looks.size(); ++k) {
        for (const std::int32_t threads : {1, 3}) {
            Watch count;
            // A row of 40 BGRA pixels takes 160 bytes, so the stride of 165 leaves 5 bytes that
            // must still hold 0xee after the pixels are set to 0.
            Held dst = make_held(r.width, r.height, POSTERINK_LAYOUT_BGRA, 165, false, 0xee);
            ASSERT_EQ(render_watched(src, dst, r, count, threads, nullptr, nullptr, &looks[k]),
                      POSTERINK_OK);
            const std::size_t calls = count.fractions.size();
            ASSERT_GT(calls, 4u);
            // Runs up to and including the last call, the one that reports 1.0: even a render
            // stopped there must give no picture.
            for (std::size_t at = 1; at <= calls; ++at) {
                Watch watch;
                watch.cancel_at = at;
                Held out = make_held(r.width, r.height, POSTERINK_LAYOUT_BGRA, 165, false, 0xee);
                // Reset after the buffers are built and just before the render, so that the count
                // of live blocks below belongs to this render.
                testing::reset_heap_counters();
                posterink_error error;
                EXPECT_EQ(render_watched(src, out, r, watch, threads, nullptr, &error, &looks[k]),
                          POSTERINK_CANCELLED)
                    << "look " << k << ", call " << at;
                EXPECT_STREQ(error.message, "cancelled");
                // Once a call has asked to stop, no further one may come, even with three threads
                // at work.
                EXPECT_EQ(watch.fractions.size(), at) << "no call after the one that cancelled";
                EXPECT_TRUE(cleared(out, r.width, r.height, 0xee)) << "look " << k << ", call " << at;
                EXPECT_EQ(live_heap_blocks(), 0) << "look " << k << ", call " << at;
            }
        }
    }
}

TEST(RenderProgress, TheCancelFlagStopsBeforeAndDuringTheRender) {
    const Raster r = blocks(60, 500, 9);
    const Held src = hold(r, POSTERINK_LAYOUT_RGB, 180, false);
    std::int32_t raised = 1;
    Held dst = make_held(r.width, r.height, POSTERINK_LAYOUT_RGB, 180, false, 0x11);
    testing::reset_heap_counters();
    Watch idle;
    EXPECT_EQ(render_watched(src, dst, r, idle, 4, &raised), POSTERINK_CANCELLED);
    // The flag was up before the render began, and the destination is still cleared. A caller can
    // therefore rely on zeros whenever the status is cancelled, however early that was.
    EXPECT_TRUE(cleared(dst, r.width, r.height, 0x11));
    EXPECT_EQ(live_heap_blocks(), 0);

    // Raised from the progress callback's own thread only after a few calls,
    // as a binding's signal handler would: the render stops.
    struct Raiser {
        // Starts at 0, so this second render gets going and can only be stopped from inside its
        // own callback.
        std::int32_t flag = 0;
        int calls = 0;
    } raiser;
    posterink_options options;
    posterink_options_default(&options);
    options.threads = 4;
    options.cancel_flag = &raiser.flag;
    options.progress_user = &raiser;
    options.progress = [](void* user, double) {
        Raiser& r = *static_cast<Raiser*>(user);
        // Raised in the third call. The store is atomic, since with four threads the flag may be
        // read elsewhere while the callback runs. The callback itself returns 0, so the flag alone
        // is what stops the render.
        if (++r.calls == 3) __atomic_store_n(&r.flag, 1, __ATOMIC_RELEASE);
        return 0;
    };
    Held out = make_held(r.width, r.height, POSTERINK_LAYOUT_RGB, 180, false, 0x11);
    EXPECT_EQ(posterink_render(src.top, r.width, r.height, src.stride, src.layout, out.top,
                               out.stride, out.layout, nullptr, &options, nullptr),
              POSTERINK_CANCELLED);
    EXPECT_TRUE(cleared(out, r.width, r.height, 0x11));
    EXPECT_EQ(live_heap_blocks(), 0);
}

// A callback that throws counts as one that asks to stop: the exception must not come out of
// posterink_render, which reports a status, and the clean-up has to be the same as for an ordinary
// cancel.
TEST(RenderProgress, ACallbackThatThrowsCancels) {
    const Raster r = blocks(30, 200, 13);
    const Held src = hold(r, POSTERINK_LAYOUT_RGB, 90, false);
    Held dst = make_held(r.width, r.height, POSTERINK_LAYOUT_RGB, 90, false, 0x21);
    posterink_options options;
    posterink_options_default(&options);
    options.threads = 4;
    // The return type is written out because the body has no return statement; the lambda would
    // otherwise return void and not convert to the callback's type.
    options.progress = [](void*, double) -> int { throw std::runtime_error("from the callback"); };
    testing::reset_heap_counters();
    EXPECT_EQ(posterink_render(src.top, r.width, r.height, src.stride, src.layout, dst.top,
                               dst.stride, dst.layout, nullptr, &options, nullptr),
              POSTERINK_CANCELLED);
    EXPECT_TRUE(cleared(dst, r.width, r.height, 0x21));
    EXPECT_EQ(live_heap_blocks(), 0);
}

// A run without failures counts the heap requests; then the render is repeated and request 1, 2, 3
// and so on is made to fail. Each time the status, the cleared destination and the absence of
// leftover blocks are checked, so each path out of a half-built render is taken.
TEST(RenderFailures, EveryHeapRequestOfAThreadedRenderCanFail) {
    const Raster r = blocks(37, 200, 12);
    const Held src = hold(r, POSTERINK_LAYOUT_RGB, 111, false);
    posterink_look look;
    posterink_look_default(&look);
    // Wider outlines than the default, so that the stage which widens them runs and its requests
    // are among those counted.
    look.outline_width = 2;
    int requests = 0;
    {
        Held dst = make_held(r.width, r.height, POSTERINK_LAYOUT_RGB, 111, false, 0);
        testing::reset_heap_counters();
        ASSERT_EQ(render(src, dst, r.width, r.height, &look, 4), POSTERINK_OK);
        requests = testing::heap_requests();
        EXPECT_EQ(live_heap_blocks(), 0);
    }
    // The copy of the picture, the result, three planes and a scratch block a band.
    ASSERT_GT(requests, 6);
    for (int n = 1; n <= requests; ++n) {
        Held dst = make_held(r.width, r.height, POSTERINK_LAYOUT_RGB, 111, false, 0x42);
        // Built inside the loop, so each pass has its own failure armed, and after the
        // destination, so it concerns the render that follows.
        HeapFailure fail(n);
        posterink_error error;
        EXPECT_EQ(render(src, dst, r.width, r.height, &look, 4, &error), POSTERINK_OUT_OF_MEMORY)
            << "request " << n;
        // rfind with position 0 looks for the text at the very start only, so this checks that the
        // message begins with "OOM ".
        EXPECT_EQ(std::string(error.message).rfind("OOM ", 0), 0u) << error.message;
        EXPECT_TRUE(cleared(dst, r.width, r.height, 0x42)) << "request " << n;
        EXPECT_EQ(live_heap_blocks(), 0) << "request " << n;
    }
}

// Twelve threads each make three renders of six shared pictures, and the renders use one to four
// threads themselves. The references are made beforehand on one thread, so the callers only read
// shared data, and state kept between renders inside the library would show as wrong bytes.
TEST(RenderThreads, ManyRendersAtOnceEachGiveTheirBytes) {
    std::vector<Raster> pictures;
    std::vector<Bytes> expected;
    for (std::uint32_t i = 0; i < 6; ++i) {
        pictures.push_back(blocks(30 + 7 * static_cast<std::int32_t>(i), 90, 20 + i));
        expected.push_back(posterink_bytes(pictures.back()));
    }
    std::vector<std::thread> callers;
    // One int per thread, each written by its own thread only, so no lock is needed. A vector of
    // bool would pack neighbours into one word, and the threads would then write over each other.
    std::vector<int> wrong(12, 0);
    for (std::size_t t = 0; t < wrong.size(); ++t) {
        callers.emplace_back([&, t]() {
            for (int round = 0; round < 3; ++round) {
                // Thread t starts at picture t and moves on by one each round, so at any time
                // different threads are likely to be busy with different sizes.
                const Raster& r = pictures[(t + round) % pictures.size()];
                const Held src = hold(r, POSTERINK_LAYOUT_RGB, 3 * r.width, (t % 2) == 0);
                Held dst = make_held(r.width, r.height, POSTERINK_LAYOUT_BGR, 3 * r.width, false, 0);
                const bool ok = render(src, dst, r.width, r.height, nullptr, 1 + t % 4) == POSTERINK_OK &&
                                raster_of(dst, r.width, r.height) == expected[(t + round) % pictures.size()];
                wrong[t] += ok ? 0 : 1;
            }
        });
    }
    // The counts may be read only after all callers have been joined.
    for (std::thread& c : callers) c.join();
    EXPECT_EQ(wrong, std::vector<int>(12, 0));
}

// ---- Knobs, styles, versions ---------------------------------------------

TEST(Knobs, TheTableDescribesTheLibrarysLook) {
    posterink_look look;
    posterink_look_default(&look);
    EXPECT_EQ(look.struct_size, sizeof(posterink_look));
    EXPECT_EQ(posterink_look_check(&look, nullptr), POSTERINK_OK);
    // Asserted, because the loop below indexes names and defaults, which have 17 entries each;
    // with more knobs than that it would read past them. A new knob needs an entry in both lists,
    // in the table's order.
    ASSERT_EQ(posterink_knob_count(), 17);
    EXPECT_EQ(posterink_knob_info(-1), nullptr);
    EXPECT_EQ(posterink_knob_info(posterink_knob_count()), nullptr);
    const char* names[] = {"levels",          "smooth_radius",  "sigma_space",   "sigma_colour",
                           "outline",         "edge_threshold", "outline_width", "darken",
                           "edge_source",     "blur_edges",     "thin_edges",    "auto_threshold",
                           "edge_share",      "brush",          "smooth_outlines", "full_range",
                           "colours"};
    const double defaults[] = {8, 3, 3, 30, 1, 100, 1, 80, 0, 0, 0, 0, 10, 0, 0, 0, 0};
    for (int i = 0; i < posterink_knob_count(); ++i) {
        const posterink_knob* k = posterink_knob_info(i);
        EXPECT_STREQ(k->name, names[i]);
        EXPECT_EQ(k->default_value, defaults[i]) << k->name;
        double value = -1;
        ASSERT_EQ(posterink_look_get(&look, k->name, &value, nullptr), POSTERINK_OK);
        EXPECT_EQ(value, k->default_value) << k->name;
        EXPECT_EQ(std::string(k->option).rfind("--", 0), 0u) << k->name;
        EXPECT_NE(std::string(k->description), "") << k->name;
        // A choice names each of its values.
        EXPECT_EQ(k->choices != nullptr, k->kind == POSTERINK_KNOB_CHOICE) << k->name;
        // The values of a choice run from 0 to its maximum, both included, so there must be
        // maximum + 1 names.
        for (int c = 0; k->choices != nullptr && c <= k->maximum; ++c) {
            EXPECT_NE(std::string(k->choices[c]), "") << k->name;
        }
        // The ends of the range are taken, one step past them refused.
        posterink_look l = look;
        // Whole-number knobs include both ends of their range. Real ones have to be above 0, so 0
        // itself is already refused, and their step past the top is a tiny factor instead of 1.
        const bool real = k->kind == POSTERINK_KNOB_REAL;
        EXPECT_EQ(posterink_look_set(&l, k->name, k->maximum, nullptr), POSTERINK_OK) << k->name;
        EXPECT_EQ(posterink_look_set(&l, k->name, real ? k->maximum * 1.0000001 : k->maximum + 1, nullptr),
                  POSTERINK_INVALID_ARGUMENT)
            << k->name;
        EXPECT_EQ(posterink_look_set(&l, k->name, real ? 0.0 : k->minimum - 1, nullptr),
                  POSTERINK_INVALID_ARGUMENT)
            << k->name;
        EXPECT_EQ(posterink_look_get(&l, k->name, &value, nullptr), POSTERINK_OK);
        // The last value taken was the maximum, and both refused calls came after it.
        EXPECT_EQ(value, k->maximum) << "a refused value leaves the knob as it was";
    }
}

TEST(Knobs, SettingByNameChecksWholeNumbersRangesAndNames) {
    posterink_look look;
    posterink_look_default(&look);
    posterink_error error;
    struct Case {
        const char* name;
        double value;
        const char* message;  // empty: taken
    };
    // The rows run in order on one look, so a value that was taken is still there for the rows
    // after it. The messages repeat the name as the caller wrote it, sigma_color and not
    // sigma_colour, and a line break in a name is shown as a question mark so that the message
    // stays one line.
    const Case cases[] = {
        {"levels", 4, ""},
        {"levels", 300, "levels must be from 2 to 256, not 300"},
        {"levels", 2.5, "levels must be a whole number from 2 to 256, not 2.5"},
        {"sigma_space", 0.25, ""},
        {"sigma_space", 1000.5, "sigma_space must be above 0 and at most 1000, not 1000.5"},
        {"sigma_color", std::numeric_limits<double>::quiet_NaN(), "sigma_color must be above 0"},
        {"outline", 2, "outline must be 0 or 1, not 2"},
        {"darken", -1, "darken must be from 0 to 255, not -1"},
        {"colour", 1, "no knob is called 'colour'"},
        // The older and other spellings, named in the messages as written.
        {"sigma_color", 12.5, ""},
        {"palette_colours", 8, ""},
        {"colors", 65, "colors must be from 0 to 64, not 65"},
        {"smooth", 4, ""},
        {"palette_size", 2, ""},
        {"line\nbreak", 1, "no knob is called 'line?break'"},
    };
    for (const Case& c : cases) {
        const posterink_look before = look;
        const posterink_status s = posterink_look_set(&look, c.name, c.value, &error);
        // An empty text marks a value that is taken, for which the message must be empty too. The
        // error buffer is shared by all rows, so success has to clear what an earlier refusal left
        // there.
        if (c.message[0] == '\0') {
            EXPECT_EQ(s, POSTERINK_OK) << c.name;
            EXPECT_STREQ(error.message, "");
            double v = 0;
            // Read back under the same spelling, so reading has to know the other names as well as
            // setting does.
            posterink_look_get(&look, c.name, &v, nullptr);
            EXPECT_EQ(v, c.value);
        } else {
            EXPECT_EQ(s, POSTERINK_INVALID_ARGUMENT) << c.name;
            EXPECT_NE(std::string(error.message).find(c.message), std::string::npos) << error.message;
            // A refused value changes no byte of the look, not just the knob it was meant for.
            EXPECT_EQ(std::memcmp(&before, &look, sizeof look), 0) << c.name;
        }
    }
    EXPECT_EQ(posterink_look_set(nullptr, "levels", 4, &error), POSTERINK_INVALID_ARGUMENT);
    EXPECT_STREQ(error.message, "look is NULL");
    double v = 0;
    // A missing place for the value and a missing name are both reported as bad arguments.
    EXPECT_EQ(posterink_look_get(&look, "levels", nullptr, &error), POSTERINK_INVALID_ARGUMENT);
    EXPECT_EQ(posterink_look_get(&look, nullptr, &v, &error), POSTERINK_INVALID_ARGUMENT);
}

TEST(Knobs, AShorterStructureFromAnEarlierProgramKeepsTheLibrarysLookBeyondIt) {
    // A structure that ends after darken, as the first level's does, is
    // filled and read only that far.
    const std::size_t first = offsetof(posterink_look, darken) + sizeof(std::int32_t);
    // Larger than the whole structure and filled with 0xab, so that a write past the announced
    // size shows, whether it stays inside the structure or goes beyond it.
    std::vector<unsigned char> room(sizeof(posterink_look) + 16, 0xab);
    posterink_look* look = reinterpret_cast<posterink_look*>(room.data());
    posterink_look_init(look, first);
    EXPECT_EQ(look->struct_size, first);
    EXPECT_EQ(look->darken, 80);
    // Starts right behind darken, so the later knobs inside the full structure must be untouched
    // as well. A program built with the shorter structure has other data at those addresses.
    for (std::size_t i = first; i < room.size(); ++i) ASSERT_EQ(room[i], 0xab) << i;
    EXPECT_EQ(posterink_look_check(look, nullptr), POSTERINK_OK);
    // Too short to be any look: nothing written.
    std::vector<unsigned char> tiny(8, 0xab);
    // With 8 bytes there is no room for even the first level's look, so the size field must not be
    // written either. The refusal shows later, when such a look is checked or rendered.
    posterink_look_init(reinterpret_cast<posterink_look*>(tiny.data()), tiny.size());
    EXPECT_EQ(tiny, std::vector<unsigned char>(8, 0xab));
}

TEST(Styles, EachStyleIsAValidLookAndClassicIsTheLibrarys) {
    ASSERT_GE(posterink_style_count(), 4);
    EXPECT_STREQ(posterink_style_name(0), "classic");
    EXPECT_EQ(posterink_style_name(posterink_style_count()), nullptr);
    EXPECT_EQ(posterink_style_description(-1), nullptr);
    posterink_look plain;
    posterink_look_default(&plain);
    for (int i = 0; i < posterink_style_count(); ++i) {
        posterink_look look;
        posterink_look_default(&look);
        // 99 is a valid number of levels that no style uses, so finding it afterwards would mean
        // the style only changed some of the knobs.
        look.levels = 99;  // a style sets every knob, this one included
        ASSERT_EQ(posterink_look_from_style(&look, posterink_style_name(i), nullptr), POSTERINK_OK)
            << posterink_style_name(i);
        EXPECT_EQ(posterink_look_check(&look, nullptr), POSTERINK_OK);
        EXPECT_NE(look.levels, 99);
        EXPECT_NE(std::string(posterink_style_description(i)), "");
        if (i == 0) {
            // Style 0 is "classic", and it has to equal the default look byte for byte, so
            // choosing it and choosing nothing are the same.
            EXPECT_EQ(std::memcmp(&look, &plain, sizeof look), 0);
        }
    }
    posterink_look look;
    posterink_look_default(&look);
    posterink_look bold = look;
    ASSERT_EQ(posterink_look_from_style(&bold, "bold", nullptr), POSTERINK_OK);
    EXPECT_EQ(bold.levels, 4);
    EXPECT_EQ(bold.outline_width, 2);
    EXPECT_EQ(bold.darken, 120);
    posterink_error error;
    EXPECT_EQ(posterink_look_from_style(&look, "neon", &error), POSTERINK_INVALID_ARGUMENT);
    EXPECT_STREQ(error.message, "no style is called 'neon'");
    // look still holds the defaults: an unknown style name must not leave it half filled.
    EXPECT_EQ(std::memcmp(&look, &plain, sizeof look), 0);
}

// The render on one thread is the reference for each style, and no stored pictures are used. The
// test shows that thread count, layout and rendering in place do not matter; it does not show that
// the styles look as they should.
TEST(Styles, TheStylesForPhotographsRenderAlikeOnEveryThreadCountLayoutAndInPlace) {
    const Raster r = blocks(61, 47, 9);
    const std::ptrdiff_t stride = 4 * 61;
    for (const char* name : {"photo", "comic", "painted"}) {
        posterink_look look;
        posterink_look_default(&look);
        ASSERT_EQ(posterink_look_from_style(&look, name, nullptr), POSTERINK_OK);
        // Alpha passes through unchanged, whatever the look.
        const auto with_alpha = [&] {
            Held h = hold(r, POSTERINK_LAYOUT_RGBA, stride, false, 255);
            for (std::int32_t y = 0; y < r.height; ++y) {
                // Gives neighbouring pixels different alphas. The largest value, 60 * 4 + 46 =
                // 286, does not fit a byte and wraps to 30, which is fine here because only
                // equality matters.
                for (std::int32_t x = 0; x < r.width; ++x) pixel(h, x, y)[3] = static_cast<std::uint8_t>(x * 4 + y);
            }
            return h;
        };
        const Held rgba = with_alpha();
        Held one = make_held(r.width, r.height, POSTERINK_LAYOUT_RGBA, stride, false, 0);
        ASSERT_EQ(render(rgba, one, r.width, r.height, &look, 1), POSTERINK_OK) << name;
        for (std::int32_t y = 0; y < r.height; ++y) {
            for (std::int32_t x = 0; x < r.width; ++x) {
                ASSERT_EQ(pixel(one, x, y)[3], pixel(rgba, x, y)[3]) << name;
            }
        }
        for (const std::int32_t threads : {2, 5}) {
            Held many = make_held(r.width, r.height, POSTERINK_LAYOUT_RGBA, stride, false, 0);
            ASSERT_EQ(render(rgba, many, r.width, r.height, &look, threads), POSTERINK_OK);
            // The rows are tight, so the buffers hold nothing but pixels and can be compared
            // whole, alpha included.
            EXPECT_EQ(many.buffer, one.buffer) << name << ", " << threads << " threads";
        }
        // In place, and bottom-up BGR read where it lies, give the same colours.
        Held in_place = with_alpha();
        ASSERT_EQ(render(in_place, in_place, r.width, r.height, &look, 3), POSTERINK_OK);
        EXPECT_EQ(in_place.buffer, one.buffer) << name;
        const Held bgr = hold(r, POSTERINK_LAYOUT_BGR, stride_of(r.width), true);
        Held bgr_out = make_held(r.width, r.height, POSTERINK_LAYOUT_BGR, stride_of(r.width), true, 0);
        // A second reference is needed for BGR. The RGBA picture above has varying alpha and is
        // flattened onto white, so its colours differ; this one has alpha 255 throughout and
        // matches the plain BGR picture.
        Held opaque = make_held(r.width, r.height, POSTERINK_LAYOUT_BGR, stride_of(r.width), true, 0);
        ASSERT_EQ(render(bgr, bgr_out, r.width, r.height, &look, 4), POSTERINK_OK);
        ASSERT_EQ(render(hold(r, POSTERINK_LAYOUT_RGBA, stride, false), opaque, r.width, r.height,
                         &look, 1),
                  POSTERINK_OK);
        EXPECT_EQ(raster_of(bgr_out, r.width, r.height), raster_of(opaque, r.width, r.height)) << name;
    }
}

TEST(Styles, AStyleIsItsKnobsAndAUserPaletteIsObeyed) {
    posterink_look photo;
    posterink_look_default(&photo);
    ASSERT_EQ(posterink_look_from_style(&photo, "photo", nullptr), POSTERINK_OK);
    posterink_look spelled;
    // Starts from the defaults, so the list below has to name each knob in which the photo style
    // differs from them.
    posterink_look_default(&spelled);
    const std::pair<const char*, double> knobs[] = {
        {"sigma_color", 40}, {"palette_colours", 16}, {"edge_source", 1}, {"blur_edges", 1},
        {"thin_edges", 1},   {"auto_threshold", 1},   {"edge_share", 4},  {"brush", 1},
        {"smooth_outlines", 1}, {"outline_width", 0}, {"darken", 120}};
    for (const auto& [name, value] : knobs) {
        ASSERT_EQ(posterink_look_set(&spelled, name, value, nullptr), POSTERINK_OK) << name;
    }
    EXPECT_EQ(std::memcmp(&photo, &spelled, sizeof photo), 0);

    const Raster r = blocks(30, 20, 4);
    const Held src = hold(r, POSTERINK_LAYOUT_RGB, 90, false);
    posterink_look look;
    posterink_look_default(&look);
    // Outlines darken pixels and would bring in colours that are not in the palette.
    look.outline = 0;
    look.palette_size = 2;
    // Palette entries are 0xRRGGBB: 0x204060 is red 0x20, green 0x40 and blue 0x60, the order in
    // which an RGB pixel is compared below.
    look.palette[0] = 0x204060;
    look.palette[1] = 0xF0C080;
    look.palette[2] = 0xFF0000;  // past palette_size: unused
    Held dst = make_held(r.width, r.height, POSTERINK_LAYOUT_RGB, 90, false, 0);
    ASSERT_EQ(render(src, dst, r.width, r.height, &look, 2), POSTERINK_OK);
    for (std::int32_t y = 0; y < r.height; ++y) {
        for (std::int32_t x = 0; x < r.width; ++x) {
            const std::uint8_t* p = pixel(dst, x, y);
            const bool first = p[0] == 0x20 && p[1] == 0x40 && p[2] == 0x60;
            const bool second = p[0] == 0xF0 && p[1] == 0xC0 && p[2] == 0x80;
            // Each pixel has to be exactly one of the two entries. The third, pure red, lies past
            // palette_size and would fail here if it were used.
            ASSERT_TRUE(first || second) << x << "," << y;
        }
    }
    posterink_error error;
    // Written straight into the structure, past the range check of posterink_look_set, so
    // posterink_look_check has to find it.
    look.palette_size = 65;
    EXPECT_EQ(posterink_look_check(&look, &error), POSTERINK_INVALID_ARGUMENT);
    EXPECT_STREQ(error.message, "palette_size must be from 0 to 64, not 65");
}

TEST(Versions, TheLibraryNamesItsVersionLevelAndStatuses) {
    EXPECT_STREQ(posterink_version(), "1.0.0.1");
    // Compared with the header's macro and then with the number itself: the first finds a library
    // and a header that do not belong together, the second a level that was changed without
    // meaning to.
    EXPECT_EQ(posterink_api_level(), POSTERINK_API_LEVEL);
    EXPECT_EQ(posterink_api_level(), 2);
    EXPECT_STREQ(posterink_status_string(POSTERINK_OK), "success");
    EXPECT_STREQ(posterink_status_string(POSTERINK_INVALID_ARGUMENT), "invalid argument");
    EXPECT_STREQ(posterink_status_string(POSTERINK_OUT_OF_MEMORY), "out of memory");
    EXPECT_STREQ(posterink_status_string(POSTERINK_CANCELLED), "cancelled");
    EXPECT_STREQ(posterink_status_string(POSTERINK_IO_ERROR), "I/O error");
    // A status the library does not know still gets a text, so a caller can print the result
    // without checking for null.
    EXPECT_STREQ(posterink_status_string(static_cast<posterink_status>(77)), "unknown status");
    EXPECT_EQ(posterink_layout_bytes(POSTERINK_LAYOUT_RGB), 3);
    EXPECT_EQ(posterink_layout_bytes(POSTERINK_LAYOUT_BGRA), 4);
    EXPECT_EQ(posterink_layout_bytes(POSTERINK_LAYOUT_GRAY), 1);
    // A value that is no layout gives 0 bytes rather than a plausible pixel size.
    EXPECT_EQ(posterink_layout_bytes(static_cast<posterink_layout>(0)), 0);
}

}  // namespace
}  // namespace posterink
