// Every knob of the look, in the order of posterink_look's fields. A knob
// added at the end of the structure is one row more here.
#include "entry/knobs.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "entry/status.h"

namespace posterink {
namespace {

// Pairs a knob's public description with the place of its value, so one reader, one writer and one
// check serve every field. The kind in info decides how many bytes are copied at offset, so it has
// to agree with the field's declared type: a real kind on an int32_t field would read and write
// past it.
struct KnobRow {
    posterink_knob info;
    std::size_t offset;  // of the field in posterink_look: a double for a real knob, else int32_t
};

#define POSTERINK_FIELD(name) offsetof(posterink_look, name)

// The three numbers of a row are the default, the minimum and the maximum: levels starts at 8 and
// may go from 2 to 256. For a real knob a minimum of 0 is itself refused. Row order is also the
// index order of posterink_knob_info and the order in which posterink_look_check finds faults.
const KnobRow kKnobs[] = {
    {{"levels", "--levels", "levels per colour channel", POSTERINK_KNOB_INTEGER, 8, 2, 256,
      nullptr},
     POSTERINK_FIELD(levels)},
    {{"smooth_radius", "--smooth", "radius of the smoothing window; 0 turns the smoothing off",
      POSTERINK_KNOB_INTEGER, 3, 0, 15, nullptr},
     POSTERINK_FIELD(smooth_radius)},
    {{"sigma_space", "--sigma-space", "the smoothing's spread in pixels", POSTERINK_KNOB_REAL, 3,
      0, 1000, nullptr},
     POSTERINK_FIELD(sigma_space)},
    {{"sigma_color", "--sigma-color",
      "the smoothing's spread in colour; smaller keeps more detail", POSTERINK_KNOB_REAL, 30, 0,
      1000, nullptr},
     POSTERINK_FIELD(sigma_color)},
    {{"outline", "--no-outline", "outlines drawn (1) or none at all (0)", POSTERINK_KNOB_BOOLEAN,
      1, 0, 1, nullptr},
     POSTERINK_FIELD(outline)},
    {{"edge_threshold", "--edge-threshold",
      "the Sobel magnitude of the original's brightness above which a pixel is outlined",
      POSTERINK_KNOB_INTEGER, 100, 0, 1442, nullptr},
     POSTERINK_FIELD(edge_threshold)},
    {{"outline_width", "--outline", "outlines thickened by this many pixels each way",
      POSTERINK_KNOB_INTEGER, 1, 0, 50, nullptr},
     POSTERINK_FIELD(outline_width)},
    {{"darken", "--darken", "how much the outlines lower each channel", POSTERINK_KNOB_INTEGER,
      80, 0, 255, nullptr},
     POSTERINK_FIELD(darken)},
};

#undef POSTERINK_FIELD

constexpr int kKnobCount = static_cast<int>(sizeof kKnobs / sizeof kKnobs[0]);

// Programs of the first level know every field up to darken; later levels
// only add fields after it.
constexpr std::size_t kFirstLookSize = offsetof(posterink_look, darken) + sizeof(std::int32_t);

bool is_real(const KnobRow& row) { return row.info.kind == POSTERINK_KNOB_REAL; }

std::size_t field_size(const KnobRow& row) {
    return is_real(row) ? sizeof(double) : sizeof(std::int32_t);
}

// Whether a structure of struct_size bytes holds the knob's field.
bool holds(const KnobRow& row, std::size_t struct_size) {
    // The whole field has to fit; one cut off part way counts as absent. A four-byte field at
    // offset 40 is held by 44 bytes but not by 43.
    return row.offset + field_size(row) <= struct_size;
}

double read_knob(const posterink_look& look, const KnobRow& row) {
    // The field is reached by byte offset and copied with memcpy, which avoids reading it through
    // a pointer of the wrong type.
    const char* at = reinterpret_cast<const char*>(&look) + row.offset;
    if (is_real(row)) {
        double v = 0;
        std::memcpy(&v, at, sizeof v);
        return v;
    }
    // Every int32_t is exact as a double, so integer knobs lose nothing on the way out.
    std::int32_t v = 0;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// value has passed check_value.
void write_knob(posterink_look* look, const KnobRow& row, double value) {
    char* at = reinterpret_cast<char*>(look) + row.offset;
    if (is_real(row)) {
        std::memcpy(at, &value, sizeof value);
    } else {
        // The cast is defined only because check_value has let through whole numbers within the
        // row's limits; NaN or a huge value here would be undefined behaviour.
        const std::int32_t v = static_cast<std::int32_t>(value);
        std::memcpy(at, &v, sizeof v);
    }
}

// Names match exactly, case included. The result points into the static table and is never to be
// freed.
const KnobRow* find_knob(const char* name) {
    if (name == nullptr) return nullptr;
    for (const KnobRow& row : kKnobs) {
        if (std::strcmp(row.info.name, name) == 0) return &row;
    }
    return nullptr;
}

// Success leaves error untouched, so the callers report it themselves through succeed once all
// their checks are over.
posterink_status check_value(const KnobRow& row, double value, posterink_error* error) {
    const posterink_knob& k = row.info;
    const NumberText shown = number_text(value);
    const NumberText low = number_text(k.minimum);
    const NumberText high = number_text(k.maximum);
    if (is_real(row)) {
        // Every comparison with NaN is false, so NaN is refused here without a test of its own,
        // and infinity fails on the maximum. For sigma_space, 0 is refused while 0.5 and 1000
        // pass.
        const bool above = k.minimum == 0 ? value > 0 : value >= k.minimum;
        if (above && value <= k.maximum) return POSTERINK_OK;
        if (k.minimum == 0) {
            return fail(error, POSTERINK_INVALID_ARGUMENT, "%s must be above 0 and at most %s, not %s",
                        k.name, high.text, shown.text);
        }
        return fail(error, POSTERINK_INVALID_ARGUMENT, "%s must be from %s to %s, not %s", k.name,
                    low.text, high.text, shown.text);
    }
    // Infinity equals its own truncation, hence the separate finite test. For levels, 2.5 is told
    // it must be a whole number from 2 to 256, while 300 is whole and is told only the range.
    const bool whole = std::isfinite(value) && std::trunc(value) == value;
    if (whole && value >= k.minimum && value <= k.maximum) return POSTERINK_OK;
    switch (k.kind) {
        case POSTERINK_KNOB_BOOLEAN:
            return fail(error, POSTERINK_INVALID_ARGUMENT, "%s must be 0 or 1, not %s", k.name,
                        shown.text);
        case POSTERINK_KNOB_CHOICE:
            return fail(error, POSTERINK_INVALID_ARGUMENT,
                        "%s must be the index of a choice, from 0 to %s, not %s", k.name,
                        high.text, shown.text);
        default:
            return fail(error, POSTERINK_INVALID_ARGUMENT, "%s must be %sfrom %s to %s, not %s",
                        k.name, whole ? "" : "a whole number ", low.text, high.text, shown.text);
    }
}

// A knob the caller may name in this look: known here, held by its structure.
const KnobRow* knob_in(const posterink_look* look, const char* name, posterink_error* error) {
    // look is read without a null test, so check_look_size has to have passed first.
    const KnobRow* row = find_knob(name);
    if (row == nullptr) {
        fail(error, POSTERINK_INVALID_ARGUMENT, "no knob is called '%s'",
             name == nullptr ? "(null)" : name);
        return nullptr;
    }
    if (!holds(*row, look->struct_size)) {
        fail(error, POSTERINK_INVALID_ARGUMENT,
             "the look's structure (struct_size %u) is too short for the knob %s",
             static_cast<unsigned>(look->struct_size), row->info.name);
        return nullptr;
    }
    return row;
}

}  // namespace

NumberText number_text(double value) {
    NumberText t{};
    // Whole numbers as digits, not "3e+02".
    if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 1e15) {
        // Below 1e15 this takes at most 15 digits and a sign, well within the 32 bytes of text.
        std::snprintf(t.text, sizeof t.text, "%.0f", value);
        return t;
    }
    // Precision grows until the text reads back as the same double: 2.5 gives "2" at one digit,
    // then "2.5" at two. Seventeen digits are enough for any double.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(t.text, sizeof t.text, "%.*g", digits, value);
        // NaN never equals itself, so without the finite test it would go through all seventeen
        // rounds.
        if (!std::isfinite(value) || std::strtod(t.text, nullptr) == value) break;
    }
    return t;
}

posterink_status check_look_size(const posterink_look* look, posterink_error* error) {
    if (look == nullptr) return fail(error, POSTERINK_INVALID_ARGUMENT, "look is NULL");
    return check_struct_size("the look's", look->struct_size, kFirstLookSize,
                             sizeof(posterink_look), "posterink_look_default", error);
}

LookParameters look_parameters(const posterink_look& look) {
    posterink_look full;
    // Defaults go in first and the caller's bytes over them, so fields past a shorter structure
    // keep their defaults. The copy is struct_size bytes long and would overrun full if the look
    // had not been checked.
    posterink_look_init(&full, sizeof full);
    std::memcpy(&full, &look, look.struct_size);
    // Members without a knob in the table, such as blur_edges and palette_colours, keep their own
    // defaults, so uses_classic_stages holds for the result.
    LookParameters p;
    p.levels = full.levels;
    p.smoothing_radius = full.smooth_radius;
    p.sigma_space = full.sigma_space;
    p.sigma_color = full.sigma_color;
    p.outline = full.outline != 0;
    p.edge_threshold = full.edge_threshold;
    p.outline_radius = full.outline_width;
    p.darken = full.darken;
    return p;
}

}  // namespace posterink

using posterink::kKnobs;

// A null look or a size out of range returns silently with nothing written. Otherwise struct_size
// bytes are cleared, so the caller has to own that many.
extern "C" void posterink_look_init(posterink_look* look, size_t struct_size) {
    if (look == nullptr || struct_size < posterink::kFirstLookSize || struct_size > UINT32_MAX) {
        return;
    }
    // Fields of a later level than this library's are the caller's own:
    // zeroed, and the size kept, so that the look is refused, not misread.
    std::memset(look, 0, struct_size);
    // Written after the clearing, which would wipe it; the UINT32_MAX test above keeps the cast
    // from truncating.
    look->struct_size = static_cast<std::uint32_t>(struct_size);
    for (const posterink::KnobRow& row : kKnobs) {
        if (posterink::holds(row, struct_size)) {
            posterink::write_knob(look, row, row.info.default_value);
        }
    }
}

extern "C" posterink_status posterink_look_check(const posterink_look* look,
                                                 posterink_error* error) {
    const posterink_status size = posterink::check_look_size(look, error);
    if (size != POSTERINK_OK) return size;
    for (const posterink::KnobRow& row : kKnobs) {
        // Reading a field the structure does not hold would run past the caller's memory.
        if (!posterink::holds(row, look->struct_size)) continue;
        const posterink_status s =
            posterink::check_value(row, posterink::read_knob(*look, row), error);
        if (s != POSTERINK_OK) return s;
    }
    return posterink::succeed(error);
}

// The value is checked before anything is written, so a refused call leaves the look as it was.
// Other knobs' values are not examined, which lets a look with several bad values be mended one
// knob at a time.
extern "C" posterink_status posterink_look_set(posterink_look* look, const char* name,
                                               double value, posterink_error* error) {
    const posterink_status size = posterink::check_look_size(look, error);
    if (size != POSTERINK_OK) return size;
    const posterink::KnobRow* row = posterink::knob_in(look, name, error);
    if (row == nullptr) return POSTERINK_INVALID_ARGUMENT;
    const posterink_status s = posterink::check_value(*row, value, error);
    if (s != POSTERINK_OK) return s;
    posterink::write_knob(look, *row, value);
    return posterink::succeed(error);
}

// The stored value is returned without a range check, and *value is written only on success.
extern "C" posterink_status posterink_look_get(const posterink_look* look, const char* name,
                                               double* value, posterink_error* error) {
    if (value == nullptr) {
        return posterink::fail(error, POSTERINK_INVALID_ARGUMENT, "value is NULL");
    }
    const posterink_status size = posterink::check_look_size(look, error);
    if (size != POSTERINK_OK) return size;
    const posterink::KnobRow* row = posterink::knob_in(look, name, error);
    if (row == nullptr) return POSTERINK_INVALID_ARGUMENT;
    *value = posterink::read_knob(*look, *row);
    return posterink::succeed(error);
}

extern "C" int posterink_knob_count(void) { return posterink::kKnobCount; }

// The pointer leads into the static table and stays good for as long as the library is loaded; an
// index outside the table gives null.
extern "C" const posterink_knob* posterink_knob_info(int index) {
    if (index < 0 || index >= posterink::kKnobCount) return nullptr;
    return &kKnobs[index].info;
}
