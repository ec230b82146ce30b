// The knobs of the look: one table that posterink_look_default, _check,
// _set and _get, the styles and the in-memory render all read.
#ifndef POSTERINK_ENTRY_KNOBS_H
#define POSTERINK_ENTRY_KNOBS_H

#include <cstddef>

#include "entry/pipeline.h"
#include "posterink.h"

namespace posterink {

// POSTERINK_OK when look's struct_size is one this library reads: at least
// the first level's fields, at most this library's structure.
posterink_status check_look_size(const posterink_look* look, posterink_error* error);

// The look as the chain takes it, from a checked look: a knob past the
// caller's struct_size is the library's own.
LookParameters look_parameters(const posterink_look& look);

// Every row of the knob table: the knobs posterink_knob_info lists, then
// palette_size, which only posterink_look_set and _get name.
int knob_rows();
const posterink_knob& knob_row(int index);

// The row called name (its first length bytes) or one of its aliases, with
// '-' read as '_' when dashed; -1 when none is.
int knob_row_of(const char* name, std::size_t length, bool dashed);

// A number as the messages show it: the shortest form that reads back the
// same ("2.5", "300", "1e-300").
struct NumberText {
    char text[32];
};
NumberText number_text(double value);

}  // namespace posterink

#endif
