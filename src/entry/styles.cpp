#include "entry/styles.h"

#include <cstring>

namespace posterink {
namespace {

// Photographs: edges from the smoothed picture with thresholds from its own
// gradient, so texture and noise stay clean; thin lines joined by hysteresis
// and drawn with a soft round brush; levels from black to white.
LookParameters photo_look() {
    LookParameters look;
    look.sigma_color = 40.0;
    look.palette_colours = 16;
    look.edges_from_smoothed = true;
    look.blur_edges = true;
    look.thin_edges = true;
    look.auto_threshold = true;
    look.edge_share = 6;
    look.round_brush = true;
    look.smooth_outlines = true;
    look.outline_radius = 0;
    look.darken = 150;
    return look;
}

// A bold comic: few colours of the picture's own, heavy black lines.
LookParameters comic_look() {
    LookParameters look = photo_look();
    look.sigma_color = 50.0;
    look.palette_colours = 12;
    look.edge_share = 6;
    look.outline_radius = 1;
    look.darken = 255;
    return look;
}

// A soft painting: many colours of the picture's own, wide smoothing, and
// faint thin lines on the main shapes only.
LookParameters painted_look() {
    LookParameters look = photo_look();
    look.sigma_space = 5.0;
    look.sigma_color = 45.0;
    look.palette_colours = 24;
    look.edge_share = 4;
    look.darken = 70;
    return look;
}

const Style kStyles[] = {
    {"classic", "the library's own look: eight levels a channel, Sobel outlines of the original",
     LookParameters{}},
    {"photo", "for photographs: outlines of objects, not texture, thin and smooth; full range",
     photo_look()},
    {"comic", "bold: twelve colours of the picture's own and heavy black lines", comic_look()},
    {"painted", "soft: twenty-four colours of the picture's own, wider smoothing, faint lines",
     painted_look()},
};

}  // namespace

std::int32_t style_count() { return static_cast<std::int32_t>(sizeof kStyles / sizeof kStyles[0]); }

const Style* style_at(std::int32_t index) {
    return index >= 0 && index < style_count() ? &kStyles[index] : nullptr;
}

const Style* find_style(const char* name) {
    if (name == nullptr) return nullptr;
    for (const Style& style : kStyles) {
        if (std::strcmp(style.name, name) == 0) return &style;
    }
    return nullptr;
}

}  // namespace posterink
