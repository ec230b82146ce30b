// The named looks. A style is a list of knobs it sets; the others keep the
// library's look. A style more is one row more here.
#include <cstring>

#include "entry/knobs.h"
#include "entry/status.h"
#include "posterink.h"

namespace posterink {
namespace {

struct KnobSetting {
    const char* knob;  // null past the last one
    double value;
};

// Shorter rows are filled with zeros, so their first unused knob is null and ends the list; a row
// of all eight ends with the array.
constexpr int kMostSettings = 8;

struct StyleRow {
    const char* name;
    const char* description;
    KnobSetting settings[kMostSettings];
};

const StyleRow kStyles[] = {
    {"classic", "the library's own look: eight levels, thin dark outlines", {}},
    {"bold", "fewer levels and wider, darker outlines",
     {{"levels", 4}, {"outline_width", 2}, {"darken", 120}}},
    {"soft", "more levels, softer smoothing, fewer and lighter outlines",
     {{"levels", 16},
      {"smooth_radius", 5},
      {"sigma_space", 4},
      {"sigma_color", 50},
      {"edge_threshold", 180},
      {"darken", 60}}},
    {"flat", "wide smoothing and no outlines",
     {{"levels", 6}, {"smooth_radius", 7}, {"sigma_space", 6}, {"outline", 0}}},
};

constexpr int kStyleCount = static_cast<int>(sizeof kStyles / sizeof kStyles[0]);

}  // namespace
}  // namespace posterink

using posterink::kStyleCount;
using posterink::kStyles;

extern "C" int posterink_style_count(void) { return kStyleCount; }

extern "C" const char* posterink_style_name(int index) {
    // With four rows, 0 to 3 give a name, while -1 and 4 give null.
    return index >= 0 && index < kStyleCount ? kStyles[index].name : nullptr;
}

extern "C" const char* posterink_style_description(int index) {
    return index >= 0 && index < kStyleCount ? kStyles[index].description : nullptr;
}

extern "C" posterink_status posterink_look_from_style(posterink_look* look, const char* name,
                                                      posterink_error* error) {
    // The size is checked first because it later sets how many bytes are copied into look.
    const posterink_status size = posterink::check_look_size(look, error);
    if (size != POSTERINK_OK) return size;
    for (const posterink::StyleRow& style : kStyles) {
        // A null name matches no row and falls through to the failure below, which prints it as
        // (null).
        if (name == nullptr || std::strcmp(style.name, name) != 0) continue;
        // Made apart, so that look is unchanged unless every setting holds.
        posterink_look made;
        // This must come before the settings: made starts uninitialised, and knobs the style
        // leaves out keep what is filled in here.
        posterink_look_init(&made, look->struct_size);
        for (const posterink::KnobSetting& s : style.settings) {
            // For "bold", levels, outline_width and darken are set in turn, then the null fourth
            // entry stops the loop.
            if (s.knob == nullptr) break;
            const posterink_status set = posterink_look_set(&made, s.knob, s.value, error);
            // The status and message of the knob that failed go to the caller as they are.
            if (set != POSTERINK_OK) return set;
        }
        // Copies the caller's struct_size, not sizeof made, since a caller's structure may be
        // shorter than this one and a full copy would write past its end.
        std::memcpy(look, &made, look->struct_size);
        return posterink::succeed(error);
    }
    return posterink::fail(error, POSTERINK_INVALID_ARGUMENT, "no style is called '%s'",
                           name == nullptr ? "(null)" : name);
}
