// Named looks: each sets every knob of the look, and the caller may change
// any of them afterwards. "classic" is the library's own look.
#ifndef POSTERINK_ENTRY_STYLES_H
#define POSTERINK_ENTRY_STYLES_H

#include <cstdint>

#include "entry/pipeline.h"

namespace posterink {

struct Style {
    const char* name;
    const char* description;  // one line
    LookParameters look;
};

std::int32_t style_count();
// Null past the end.
const Style* style_at(std::int32_t index);
// Null for an unknown name.
const Style* find_style(const char* name);

}  // namespace posterink

#endif
