#include "filters/edge_mask.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <utility>
#include <string>
#include <vector>

#include "support/bmp_fixture.h"
#include "support/instruction_set_caps.h"
#include "support/failing_heap.h"
#include "support/test_files.h"

namespace posterink {
namespace {

using testing::Bytes;
using testing::flat_pixels;
using testing::pattern_pixels;
using testing::stride_of;

// Mask pictures as rows of text: '#' is 255, '1' is 1 (also marked), '.' is 0.
Bytes mask_from(const std::vector<std::string>& rows) {
    Bytes mask;
    for (const std::string& row : rows) {
        for (char c : row) mask.push_back(c == '#' ? 255 : (c == '1' ? 1 : 0));
    }
    return mask;
}

// Any value besides 0 and 255 comes out as '?', so a filler byte that was never overwritten cannot
// pass for a mark or a blank. The mask must hold whole rows of the given width, since the inner
// loop reads a full row each time.
std::vector<std::string> picture_of(const Bytes& mask, std::int32_t width) {
    std::vector<std::string> rows;
    for (std::size_t at = 0; at < mask.size(); at += width) {
        std::string row;
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint8_t v = mask[at + x];
            row += v == 255 ? '#' : (v == 0 ? '.' : '?');
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(EdgeMaskLuma, Bt601WeightsTruncated) {
    // Pure green tells truncation from rounding: 587 * 255 / 1000 = 149.685 must give 149, not
    // 150. The channels stand in the order in which they are stored, blue first.
    struct Case {
        std::uint8_t b, g, r, luma;
    };
    // (299 * 30 + 587 * 20 + 114 * 10) / 1000 = 21.85 truncates to 21.
    const Case cases[] = {{0, 0, 255, 76},   {0, 255, 0, 149}, {255, 0, 0, 29},
                          {255, 255, 255, 255}, {0, 0, 0, 0},  {10, 20, 30, 21}};
    // Three pixels per row over two rows, so the padding between rows is stepped over.
    const std::int32_t w = 3;
    const std::int32_t h = 2;
    const std::int32_t stride = stride_of(w);
    // A row of three pixels is 9 bytes in a stride of 12. The 3 bytes of 0xAB would get into the
    // second row's brightness if the stride were ignored.
    Bytes px(static_cast<std::size_t>(h) * stride, 0xAB);
    for (std::int32_t k = 0; k < w * h; ++k) {
        // Case k goes to row k / 3 and column k % 3; k = 4 lands at byte 12 + 3 = 15.
        std::uint8_t* p = &px[(k / w) * stride + 3 * (k % w)];
        p[0] = cases[k].b;
        p[1] = cases[k].g;
        p[2] = cases[k].r;
    }
    Bytes plane(w * h, 0x55);
    luma_plane(px.data(), plane.data(), w, h, stride);
    for (std::int32_t k = 0; k < w * h; ++k) {
        EXPECT_EQ(plane[k], cases[k].luma) << "BGR " << int{cases[k].b} << ","
                                           << int{cases[k].g} << "," << int{cases[k].r};
    }
}

struct StepCase {
    bool vertical;  // step between columns, else between rows
    // May be negative, which makes the far side darker: 100 - 26 = 74. The sum with 100 must stay
    // within a byte.
    std::int32_t step;
    std::vector<std::string> want;
};

class EdgeMaskStep : public ::testing::TestWithParam<StepCase> {};

// Grey levels make luma equal to the level, so the step in luma is exact. A
// step of s gives a magnitude of 4s beside it; the threshold is 100.
TEST_P(EdgeMaskStep, MarksBothSidesOnlyAboveThreshold) {
    const StepCase& c = GetParam();
    const std::int32_t w = 7;
    const std::int32_t h = 6;
    const std::int32_t stride = stride_of(w);
    Bytes px(static_cast<std::size_t>(h) * stride, 0);
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            // The step lies between columns 3 and 4, or between rows 2 and 3. With a step of 26,
            // the gradient at column 3 is (1 + 2 + 1) * 26 = 104, while at column 2 both
            // neighbouring columns are equal and it is 0. That is why exactly two columns or rows
            // are marked.
            const bool far_side = c.vertical ? x >= 4 : y >= 3;
            const auto grey = static_cast<std::uint8_t>(100 + (far_side ? c.step : 0));
            for (std::int32_t ch = 0; ch < 3; ++ch) px[y * stride + 3 * x + ch] = grey;
        }
    }
    Bytes luma(w * h, 0);
    Bytes mask(w * h, 0x77);
    luma_plane(px.data(), luma.data(), w, h, stride);
    sobel_edge_mask(luma.data(), mask.data(), w, h, 100);
    EXPECT_EQ(picture_of(mask, w), c.want);
}

const std::vector<std::string> kBlank = {".......", ".......", ".......",
                                         ".......", ".......", "......."};
// The first and last rows stay blank although the step runs through them: the 3 x 3 window does
// not fit around a border pixel, so such pixels are never marked.
const std::vector<std::string> kColumns34 = {".......", "...##..", "...##..",
                                             "...##..", "...##..", "......."};
const std::vector<std::string> kRows23 = {".......", ".......", ".#####.",
                                          ".#####.", ".......", "......."};

// 25 gives 4 * 25 = 100, which is not above the threshold of 100, and 26 gives 104, which is. The
// step of -26 must mark the same pixels as 26, since only the size of the gradient counts.
INSTANTIATE_TEST_SUITE_P(EdgeMask, EdgeMaskStep,
                         ::testing::Values(StepCase{true, 25, kBlank},
                                           StepCase{true, 26, kColumns34},
                                           StepCase{true, -26, kColumns34},
                                           StepCase{false, 25, kBlank},
                                           StepCase{false, 26, kRows23}));

// gx = 2 * (right of centre), gy = 2 * (below centre) on an otherwise black
// 3 x 3 plane. sqrt(100^2 + 12^2) = 100.72 must truncate to 100 (no edge);
// sqrt(90^2 + 48^2) = 102 marks.
TEST(EdgeMaskSobel, MagnitudeIsTruncatedBeforeComparing) {
    struct Case {
        std::uint8_t right, below, centre_mask;
    };
    for (const Case& c : {Case{50, 6, 0}, Case{45, 24, 255}, Case{6, 50, 0}, Case{24, 45, 255}}) {
        // Index 4 is the centre, 5 its right neighbour and 7 the one below. The centre is the only
        // pixel with a full window, so the other eight must be 0 in the mask.
        const Bytes luma = {0, 0, 0, 0, 0, c.right, 0, c.below, 0};
        Bytes mask(9, 0x77);
        sobel_edge_mask(luma.data(), mask.data(), 3, 3, 100);
        EXPECT_EQ(mask, Bytes({0, 0, 0, 0, c.centre_mask, 0, 0, 0, 0}))
            << "right " << int{c.right} << ", below " << int{c.below};
    }
}

TEST(EdgeMaskSobel, FlatOrNarrowPicturesGiveEmptyMask) {
    struct Case {
        std::int32_t w, h;
        bool flat;
    };
    // Under three pixels in either direction no pixel has a full window. Those pictures carry a
    // varied pattern, so their empty mask comes from the size and not from flat content, and the
    // filler of 0x77 must still be cleared to 0.
    for (const Case& c : {Case{6, 5, true}, Case{1, 1, false}, Case{1, 6, false},
                          Case{6, 1, false}, Case{2, 2, false}, Case{2, 6, false},
                          Case{6, 2, false}}) {
        const Bytes px = c.flat ? flat_pixels(c.w, c.h, 30, 220, 90) : pattern_pixels(c.w, c.h, 7);
        Bytes luma(static_cast<std::size_t>(c.w) * c.h, 0);
        Bytes mask(luma.size(), 0x77);
        luma_plane(px.data(), luma.data(), c.w, c.h, stride_of(c.w));
        sobel_edge_mask(luma.data(), mask.data(), c.w, c.h, 100);
        EXPECT_EQ(mask, Bytes(luma.size(), 0)) << c.w << " x " << c.h;
    }
}

struct DilateCase {
    std::int32_t radius;
    std::vector<std::string> in;
    std::vector<std::string> want;
};

class EdgeMaskDilate : public ::testing::TestWithParam<DilateCase> {};

TEST_P(EdgeMaskDilate, GrowsMarksBySquareClippedAtBorders) {
    const DilateCase& c = GetParam();
    // The width is taken from the first row, so all rows of a case must be equally long.
    const auto w = static_cast<std::int32_t>(c.in[0].size());
    const auto h = static_cast<std::int32_t>(c.in.size());
    Bytes mask = mask_from(c.in);
    // The count starts afresh here, so that a block still live after the call can only be a
    // scratch plane that was not released.
    testing::reset_heap_counters();
    dilate_mask(mask.data(), w, h, c.radius);
    EXPECT_EQ(testing::live_heap_blocks(), 0);
    EXPECT_EQ(picture_of(mask, w), c.want);
}

// A mark at column 2 of row 1 with radius 1 fills columns 1 to 3 of rows 0 to 2. Marks in the
// corners grow only inwards, and must not wrap round to the other side. Radius 0 grows nothing but
// still turns a mark of 1 into 255.
INSTANTIATE_TEST_SUITE_P(
    EdgeMask, EdgeMaskDilate,
    ::testing::Values(
        DilateCase{1,
                   {"......", "..#...", "......", "......"},
                   {".###..", ".###..", ".###..", "......"}},
        DilateCase{1,
                   {"#.....", "......", "......", ".....1"},
                   {"##....", "##....", "....##", "....##"}},
        DilateCase{2,
                   {".......", ".......", "...#...", ".......", "......."},
                   {".#####.", ".#####.", ".#####.", ".#####.", ".#####."}},
        DilateCase{0,
                   {"#..", ".1.", "..."},
                   {"#..", ".#.", "..."}},
        DilateCase{1,
                   {"......", "......", "......"},
                   {"......", "......", "......"}}));

TEST(EdgeMaskDilateHeap, WithoutScratchPlaneMaskStaysAsItWasSilently) {
    const std::vector<std::string> in = {".....", "..#..", "....."};
    Bytes mask = mask_from(in);
    testing::StderrCapture err;
    {
        // The first heap request inside this block fails. The block ends before the later checks,
        // so that they run with a working heap again.
        testing::HeapFailure failure(1);
        dilate_mask(mask.data(), 5, 3, 1);
        EXPECT_EQ(testing::live_heap_blocks(), 0);
    }
    EXPECT_EQ(err.finish(), "");
    EXPECT_EQ(mask, mask_from(in));
}

// The integer comparison decides as truncating the double square root does,
// for every squared magnitude the operator can give.
TEST(EdgeMaskSobel, LimitAgreesWithTruncatedSquareRoot) {
    // Each gradient is at most 4 * 255 = 1020, so this is the largest sum of two squares, 2080800.
    // Its root is 1442.49, so a threshold of 1441 can still mark something while 1442 and above
    // cannot.
    const std::int32_t max_n = 2 * 1020 * 1020;
    for (std::int32_t t : {INT32_MIN, -5, -1, 0, 1, 2, 99, 100, 101, 1000, 1441, 1442, 1443,
                           5000, INT32_MAX}) {
        // For a threshold of 100 the limit has to part 10200 from 10201, which is 101 * 101.
        // Negative thresholds need a limit that 0 already reaches, and INT32_MAX one above max_n,
        // though adding 1 to it or squaring it would overflow.
        const std::int32_t limit = sobel_edge_limit(t);
        // Counting keeps a wrong limit to one failure for each threshold instead of up to two
        // million.
        std::int32_t disagreements = 0;
        for (std::int32_t n = 0; n <= max_n; ++n) {
            const bool by_root = static_cast<std::int32_t>(std::sqrt(static_cast<double>(n))) > t;
            disagreements += by_root != (n >= limit);
        }
        EXPECT_EQ(disagreements, 0) << "threshold " << t;
    }
}

// The whole mask against a direct evaluation with the square root.
TEST(EdgeMaskSobel, MatchesSquareRootFormOnRandomPlanes) {
    // 3 x 3 has a single pixel with a full window. A threshold of -1 marks every inner pixel, even
    // where the gradient is 0, and 1442 marks none.
    for (const auto& c : std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t>>{
             {3, 3, 0}, {17, 9, 100}, {64, 33, 100}, {31, 20, 300}, {40, 12, -1}, {25, 25, 1442}}) {
        const std::int32_t w = std::get<0>(c);
        const std::int32_t h = std::get<1>(c);
        const std::int32_t t = std::get<2>(c);
        Bytes luma(static_cast<std::size_t>(w) * h);
        // Seeded from the size alone, so a failure comes back on each run. The unsigned arithmetic
        // wraps at 32 bits by definition.
        std::uint32_t state = static_cast<std::uint32_t>(w * 7 + h);
        for (auto& v : luma) {
            state = state * 1664525u + 1013904223u;
            // Mostly full swings, so strong and weak gradients both occur.
            v = static_cast<std::uint8_t>((state >> 28) < 4 ? (state >> 31) * 255 : state >> 24);
        }
        Bytes mask(luma.size(), 7);
        sobel_edge_mask(luma.data(), mask.data(), w, h, t);
        for (std::int32_t y = 0; y < h; ++y) {
            for (std::int32_t x = 0; x < w; ++x) {
                std::uint8_t want = 0;
                if (x > 0 && y > 0 && x < w - 1 && y < h - 1) {
                    auto at = [&](std::int32_t dx, std::int32_t dy) {
                        return static_cast<std::int32_t>(luma[(y + dy) * w + x + dx]);
                    };
                    const std::int32_t gx = at(1, -1) + 2 * at(1, 0) + at(1, 1) - at(-1, -1) -
                                            2 * at(-1, 0) - at(-1, 1);
                    const std::int32_t gy = at(-1, 1) + 2 * at(0, 1) + at(1, 1) - at(-1, -1) -
                                            2 * at(0, -1) - at(1, -1);
                    const auto m = static_cast<std::int32_t>(
                        std::sqrt(static_cast<double>(gx * gx + gy * gy)));
                    want = m > t ? 255 : 0;
                }
                ASSERT_EQ(mask[y * w + x], want)
                    << w << "x" << h << " threshold " << t << " at (" << x << ", " << y << ")";
            }
        }
    }
}

// Random sparse masks (marks of 255 and of other non-zero values) against a
// direct search of each window.
TEST(EdgeMaskDilate, MatchesDirectWindowSearch) {
    // Radius -1 gives an empty window, so the expected mask is clear even where the input was
    // marked. Radius 40 is wider than any of the pictures, so a single mark fills the whole of
    // one.
    for (std::int32_t radius : {-1, 0, 1, 2, 4, 40}) {
        for (const auto& [w, h] : std::vector<std::pair<std::int32_t, std::int32_t>>{
                 {1, 1}, {1, 9}, {9, 1}, {17, 9}, {33, 20}}) {
            Bytes in(static_cast<std::size_t>(w) * h);
            std::uint32_t state = static_cast<std::uint32_t>(radius * 131 + w * 7 + h);
            for (auto& v : in) {
                state = state * 1664525u + 1013904223u;
                // About one pixel in 32 is marked, with 1 + (0 to 254): never 0, which would be no
                // mark, and seldom 255, so the test does not rest on marks having one value.
                v = (state >> 27) == 0 ? static_cast<std::uint8_t>(1 + (state >> 8) % 255) : 0;
            }
            // The dilation works in place, so the search below needs the untouched input.
            Bytes mask = in;
            dilate_mask(mask.data(), w, h, radius);
            for (std::int32_t y = 0; y < h; ++y) {
                for (std::int32_t x = 0; x < w; ++x) {
                    bool near = false;
                    for (std::int32_t ny = y - radius; ny <= y + radius; ++ny) {
                        for (std::int32_t nx = x - radius; nx <= x + radius; ++nx) {
                            if (nx >= 0 && ny >= 0 && nx < w && ny < h && in[ny * w + nx] != 0) {
                                near = true;
                            }
                        }
                    }
                    ASSERT_EQ(mask[y * w + x], near ? 255 : 0)
                        << w << "x" << h << " radius " << radius << " at (" << x << ", " << y
                        << ")";
                }
            }
        }
    }
}

// The vector rows against the plain form on every instruction set Highway
// offers here: every pixel value once, then every width up to past four
// vectors of the widest target, so each remainder of the vector length ends
// a row.
TEST(EdgeMaskLuma, VectorRowsGiveThePlainBytesOnEveryTarget) {
    constexpr std::int32_t kWidth = 65536;
    Bytes every(3 * kWidth);
    Bytes vector(kWidth);
    Bytes plain(kWidth);
    const Bytes mixed = pattern_pixels(300, 1, 7);
    for (const InstructionSet cap : testing::instruction_set_caps()) {
        const testing::CappedAt capped(cap);
        std::printf("brightness on %s\n", luma_target_name());
        for (std::int32_t b = 0; b < 256; ++b) {
            for (std::int32_t i = 0; i < kWidth; ++i) {
                every[3 * i] = static_cast<std::uint8_t>(b);
                every[3 * i + 1] = static_cast<std::uint8_t>(i & 255);
                every[3 * i + 2] = static_cast<std::uint8_t>(i >> 8);
            }
            luma_row(every.data(), vector.data(), kWidth);
            luma_row_plain(every.data(), plain.data(), kWidth);
            ASSERT_EQ(vector, plain) << "blue " << b << " on " << capped.name();
        }
        for (std::int32_t width = 0; width <= 300; ++width) {
            // One byte past the row must stay as it was.
            Bytes v(width + 1, 0xA5);
            Bytes q(width + 1, 0xA5);
            luma_row(mixed.data(), v.data(), width);
            luma_row_plain(mixed.data(), q.data(), width);
            EXPECT_EQ(v, q) << "width " << width << " on " << capped.name();
        }
    }
}

// The Sobel rows in vectors against the plain form on every target: rows of
// noise and of 0 and 255 at random (the largest gradients), every width up to past
// four vectors, and limits from always to never, about the largest magnitude.
TEST(EdgeMaskSobel, VectorRowsGiveThePlainBytesOnEveryTarget) {
    constexpr std::int32_t kWidth = 300;
    const Bytes noise = pattern_pixels(kWidth, 3, 9);
    Bytes extremes(3 * kWidth);
    for (std::int32_t i = 0; i < 3 * kWidth; ++i) extremes[i] = noise[i] % 2 == 0 ? 255 : 0;
    const Bytes* rows[] = {&noise, &extremes};
    for (const InstructionSet cap : testing::instruction_set_caps()) {
        const testing::CappedAt capped(cap);
        std::printf("Sobel threshold on %s\n", sobel_target_name());
        for (const Bytes* r : rows) {
            const std::uint8_t* t = r->data();
            for (const std::int32_t limit :
                 {0, 1, sobel_edge_limit(100), 40000, 2 * 1020 * 1020, 2 * 1020 * 1020 + 1,
                  INT32_MAX}) {
                for (std::int32_t width = 0; width <= kWidth; ++width) {
                    Bytes v(width + 1, 0xA5);
                    Bytes q(width + 1, 0xA5);
                    sobel_edge_row(t, t + kWidth, t + 2 * kWidth, v.data(), width, limit);
                    sobel_edge_row_plain(t, t + kWidth, t + 2 * kWidth, q.data(), width, limit,
                                         1);
                    ASSERT_EQ(v, q) << "width " << width << ", limit " << limit << " on "
                                    << capped.name();
                }
            }
        }
    }
}

}  // namespace
}  // namespace posterink
