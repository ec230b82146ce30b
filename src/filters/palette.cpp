#include "filters/palette.h"

#include <cmath>
#include <cstddef>
#include <vector>

#include "filters/oklab.h"

namespace posterink {
namespace {

constexpr std::int32_t kDarkestBin = 0;
constexpr std::int32_t kLightestBin = kPaletteBins - 1;
constexpr int kMaxRounds = 8;

Oklab clustered(const Oklab& c) { return {c.l, kPaletteHueStretch * c.a, kPaletteHueStretch * c.b}; }

Oklab unclustered(const Oklab& c) { return {c.l, c.a / kPaletteHueStretch, c.b / kPaletteHueStretch}; }

Oklab clustered_srgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return clustered(oklab_from_srgb(r, g, b));
}

// The centre byte of a 5-bit bin.
std::uint8_t bin_centre(std::int32_t level) { return static_cast<std::uint8_t>(level * 8 + 4); }

Oklab bin_colour(std::int32_t bin) {
    return clustered_srgb(bin_centre((bin >> 10) & 31), bin_centre((bin >> 5) & 31),
                           bin_centre(bin & 31));
}

std::int32_t nearest_of(const Oklab& c, const Oklab* centres, std::int32_t count) {
    std::int32_t best = 0;
    double best_d = oklab_distance2(c, centres[0]);
    for (std::int32_t k = 1; k < count; ++k) {
        const double d = oklab_distance2(c, centres[k]);
        if (d < best_d) {
            best_d = d;
            best = k;
        }
    }
    return best;
}

// Every bin's colour in the stretched Oklab, once for the call.
std::vector<Oklab> bin_colours() {
    std::vector<Oklab> colours(static_cast<std::size_t>(kPaletteBins));
    for (std::int32_t bin = 0; bin < kPaletteBins; ++bin) colours[bin] = bin_colour(bin);
    return colours;
}

void fill_nearest(const Oklab* centres, const std::vector<Oklab>& bins, Palette& palette) {
    for (std::int32_t bin = 0; bin < kPaletteBins; ++bin) {
        palette.nearest[bin] = static_cast<std::uint8_t>(nearest_of(bins[bin], centres, palette.size));
    }
}

struct Sample {
    Oklab colour;
    double count;  // pixels: what the means are weighted by
    double say;    // the square root of that: what choosing the first centres listens to
};

}  // namespace

void count_colours(ConstBgrRaster pixels, std::int32_t width, std::int32_t stride,
                   std::int32_t y0, std::int32_t y1, std::uint32_t* counts) {
    for (std::int32_t y = y0; y < y1; ++y) {
        const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * stride;
        for (std::int32_t x = 0; x < width; ++x) {
            ++counts[palette_bin(row[3 * x + 2], row[3 * x + 1], row[3 * x])];
        }
    }
}

void palette_from_counts(const std::uint32_t* counts, std::int32_t wanted, Palette& palette) {
    if (wanted < 1) wanted = 1;
    if (wanted > kMaxPaletteColours) wanted = kMaxPaletteColours;
    const std::vector<Oklab> bins = bin_colours();
    std::vector<Sample> samples;
    for (std::int32_t bin = 0; bin < kPaletteBins; ++bin) {
        if (counts[bin] == 0) continue;
        const double count = static_cast<double>(counts[bin]);
        samples.push_back({bins[bin], count, std::sqrt(count)});
    }
    const auto n = static_cast<std::int32_t>(samples.size());
    Oklab centres[kMaxPaletteColours];
    std::int32_t size = 0;
    // Black and white, where the picture has them, stay pure and fixed.
    std::int32_t fixed = 0;
    const bool black = wanted >= 2 && counts[kDarkestBin] != 0;
    const bool white = wanted >= 2 && counts[kLightestBin] != 0;
    if (black) centres[size++] = {0.0, 0.0, 0.0};
    if (white) centres[size++] = clustered_srgb(255, 255, 255);
    fixed = size;
    // Further centres, farthest first: each next one the sample with the
    // largest squared distance to the centres so far times the square root of
    // its count (the first sample on a tie), starting from the heaviest
    // sample when nothing is fixed. The root lets a small subject of its own
    // colour win a centre against a large background of near shades.
    std::vector<double> distance(static_cast<std::size_t>(n), 0.0);
    if (size == 0 && n > 0) {
        std::int32_t heaviest = 0;
        for (std::int32_t i = 1; i < n; ++i) {
            if (samples[i].count > samples[heaviest].count) heaviest = i;
        }
        centres[size++] = samples[heaviest].colour;
    }
    for (std::int32_t i = 0; i < n; ++i) {
        distance[i] = oklab_distance2(samples[i].colour, centres[nearest_of(samples[i].colour, centres, size)]);
    }
    while (size < wanted) {
        std::int32_t pick = -1;
        double best = 0.0;
        for (std::int32_t i = 0; i < n; ++i) {
            const double score = distance[i] * samples[i].say;
            if (score > best) {
                best = score;
                pick = i;
            }
        }
        if (pick < 0) break;  // every sample already is a centre
        centres[size] = samples[pick].colour;
        for (std::int32_t i = 0; i < n; ++i) {
            const double d = oklab_distance2(samples[i].colour, centres[size]);
            if (d < distance[i]) distance[i] = d;
        }
        ++size;
    }
    // Lloyd's rounds: every free centre moves to the mean of its pixels, in
    // sample order, until no sample changes its centre.
    std::vector<std::int32_t> owner(static_cast<std::size_t>(n), -1);
    for (int round = 0; round < kMaxRounds; ++round) {
        bool moved = false;
        for (std::int32_t i = 0; i < n; ++i) {
            const std::int32_t k = nearest_of(samples[i].colour, centres, size);
            if (k != owner[i]) moved = true;
            owner[i] = k;
        }
        if (!moved) break;
        double sum_l[kMaxPaletteColours] = {};
        double sum_a[kMaxPaletteColours] = {};
        double sum_b[kMaxPaletteColours] = {};
        double sum_w[kMaxPaletteColours] = {};
        for (std::int32_t i = 0; i < n; ++i) {
            const Sample& s = samples[i];
            sum_l[owner[i]] += s.count * s.colour.l;
            sum_a[owner[i]] += s.count * s.colour.a;
            sum_b[owner[i]] += s.count * s.colour.b;
            sum_w[owner[i]] += s.count;
        }
        for (std::int32_t k = fixed; k < size; ++k) {
            if (sum_w[k] > 0.0) {
                centres[k] = {sum_l[k] / sum_w[k], sum_a[k] / sum_w[k], sum_b[k] / sum_w[k]};
            }
        }
    }
    if (size == 0) centres[size++] = {0.0, 0.0, 0.0};  // an empty histogram
    palette.size = size;
    for (std::int32_t k = 0; k < size; ++k) {
        PaletteColour& c = palette.colours[k];
        srgb_from_oklab(unclustered(centres[k]), c.r, c.g, c.b);
    }
    if (black) palette.colours[0] = {0, 0, 0};
    if (white) palette.colours[fixed - 1] = {255, 255, 255};
    // Each bin goes to the nearest of the colours as written.
    for (std::int32_t k = 0; k < size; ++k) {
        const PaletteColour& c = palette.colours[k];
        centres[k] = clustered_srgb(c.r, c.g, c.b);
    }
    fill_nearest(centres, bins, palette);
}

void palette_from_colours(const PaletteColour* colours, std::int32_t count, Palette& palette) {
    if (count < 1) count = 1;
    if (count > kMaxPaletteColours) count = kMaxPaletteColours;
    Oklab centres[kMaxPaletteColours];
    palette.size = count;
    for (std::int32_t k = 0; k < count; ++k) {
        palette.colours[k] = colours[k];
        centres[k] = clustered_srgb(colours[k].r, colours[k].g, colours[k].b);
    }
    fill_nearest(centres, bin_colours(), palette);
}

void apply_palette(BgrRaster pixels, std::int32_t width, std::int32_t stride, std::int32_t y0,
                   std::int32_t y1, const Palette& palette) {
    for (std::int32_t y = y0; y < y1; ++y) {
        std::uint8_t* row = pixels + static_cast<std::size_t>(y) * stride;
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint8_t* p = row + 3 * x;
            const PaletteColour& c = palette.colours[palette.nearest[palette_bin(p[2], p[1], p[0])]];
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
        }
    }
}

}  // namespace posterink
