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

// A choice knob's value is an index into its list, so the order here is part of the interface:
// look_parameters tests edge_source == 1 for "smoothed" and brush == 1 for "round". A name added
// needs the row's maximum raised with it, since the reader of options walks the list from 0 up to
// that maximum.
const char* const kEdgeSources[] = {"original", "smoothed"};
const char* const kBrushes[] = {"square", "round"};

// Other names each knob answers to: the tool's first options and the other
// spelling of "colour".
const char* const kNoAliases[] = {nullptr};
// Alias lists end with a null pointer, which is where knob_row_of stops. A knob without aliases
// points at kNoAliases instead of holding null, because the list is read without a null check.
const char* const kSmoothAliases[] = {"smooth", nullptr};
const char* const kSigmaColourAliases[] = {"sigma_color", nullptr};
const char* const kEdgeSourceAliases[] = {"edges_from", nullptr};
const char* const kColoursAliases[] = {"palette_colours", "colors", "palette_colors", nullptr};

// Ties the public description of a knob to the place of its value in the look, so one loop over
// the table can fill, check, read or write any look without naming its fields.
struct KnobRow {
    // Public part, handed out by address through posterink_knob_info.
    posterink_knob info;
    std::size_t offset;  // of the field in posterink_look: a double for a real knob, else int32_t
};

// The macro serves the table only and is undefined after it. A row's name and its field may
// differ: sigma_colour sits in sigma_color, and colours in palette_colours.
#define POSTERINK_FIELD(name) offsetof(posterink_look, name)

// The listed knobs, then those set by name only (past kKnobCount).
const KnobRow kKnobs[] = {
    {{"levels", "--levels", "how many levels each colour channel keeps: fewer is flatter",
      POSTERINK_KNOB_INTEGER, 8, 2, 256, nullptr, 1, kNoAliases},
     POSTERINK_FIELD(levels)},
    {{"smooth_radius", "--smooth-radius",
      "how far the smoothing reaches, in pixels: more is smoother; 0 turns it off",
      POSTERINK_KNOB_INTEGER, 3, 0, 15, nullptr, 1, kSmoothAliases},
     POSTERINK_FIELD(smooth_radius)},
    {{"sigma_space", "--sigma-space", "how much distant pixels count in the smoothing, in pixels",
      POSTERINK_KNOB_REAL, 3, 0, 1000, nullptr, 0, kNoAliases},
     POSTERINK_FIELD(sigma_space)},
    {{"sigma_colour", "--sigma-colour",
      "how different a colour may be and still be smoothed in: smaller keeps more detail",
      POSTERINK_KNOB_REAL, 30, 0, 1000, nullptr, 0, kSigmaColourAliases},
     POSTERINK_FIELD(sigma_color)},
    {{"outline", "--outline", "outlines drawn, or none at all", POSTERINK_KNOB_BOOLEAN,
      1, 0, 1, nullptr, 1, kNoAliases},
     POSTERINK_FIELD(outline)},
    {{"edge_threshold", "--edge-threshold",
      "how strong an edge must be to be outlined: higher draws fewer lines",
      POSTERINK_KNOB_INTEGER, 100, 0, 1442, nullptr, 1, kNoAliases},
     POSTERINK_FIELD(edge_threshold)},
    {{"outline_width", "--outline-width", "how many pixels the outlines grow each way",
      POSTERINK_KNOB_INTEGER, 1, 0, 50, nullptr, 1, kNoAliases},
     POSTERINK_FIELD(outline_width)},
    {{"darken", "--darken", "how much darker the outlines make each channel",
      POSTERINK_KNOB_INTEGER, 80, 0, 255, nullptr, 1, kNoAliases},
     POSTERINK_FIELD(darken)},
    {{"edge_source", "--edge-source",
      "where the edges are found: in the original or in the smoothed picture",
      POSTERINK_KNOB_CHOICE, 0, 0, 1, kEdgeSources, 0, kEdgeSourceAliases},
     POSTERINK_FIELD(edge_source)},
    {{"blur_edges", "--blur-edges",
      "blur a little before finding edges, so that fine texture makes no lines",
      POSTERINK_KNOB_BOOLEAN, 0, 0, 1, nullptr, 0, kNoAliases},
     POSTERINK_FIELD(blur_edges)},
    {{"thin_edges", "--thin-edges",
      "thin connected lines (non-maximum suppression with hysteresis) instead of a mask",
      POSTERINK_KNOB_BOOLEAN, 0, 0, 1, nullptr, 0, kNoAliases},
     POSTERINK_FIELD(thin_edges)},
    {{"auto_threshold", "--auto-threshold",
      "edge thresholds from the picture's own contrast instead of edge_threshold",
      POSTERINK_KNOB_BOOLEAN, 0, 0, 1, nullptr, 0, kNoAliases},
     POSTERINK_FIELD(auto_threshold)},
    {{"edge_share", "--edge-share",
      "with automatic thresholds, about the percent of the picture strong enough to start a line",
      POSTERINK_KNOB_INTEGER, 10, 1, 50, nullptr, 0, kNoAliases},
     POSTERINK_FIELD(edge_share)},
    {{"brush", "--brush", "what thickens the lines: a square or a disc", POSTERINK_KNOB_CHOICE, 0,
      0, 1, kBrushes, 0, kNoAliases},
     POSTERINK_FIELD(brush)},
    {{"smooth_outlines", "--smooth-outlines",
      "anti-aliased outlines, darkened by the share of each pixel the line covers",
      POSTERINK_KNOB_BOOLEAN, 0, 0, 1, nullptr, 0, kNoAliases},
     POSTERINK_FIELD(smooth_outlines)},
    {{"full_range", "--full-range", "levels spread from black to white, each byte to the nearest",
      POSTERINK_KNOB_BOOLEAN, 0, 0, 1, nullptr, 0, kNoAliases},
     POSTERINK_FIELD(full_range)},
    {{"colours", "--colours",
      "the picture reduced to this many colours of its own instead of levels; 0 off",
      POSTERINK_KNOB_INTEGER, 0, 0, 64, nullptr, 1, kColoursAliases},
     POSTERINK_FIELD(palette_colours)},
    // How many of the look's palette colours are used: a front end that can
    // give the colours sets both (--palette), so no control offers it alone.
    {{"palette_size", "--palette",
      "the picture reduced to the first this many colours of the look's palette; 0 off",
      POSTERINK_KNOB_INTEGER, 0, 0, 64, nullptr, 0, kNoAliases},
     POSTERINK_FIELD(palette_size)},
};

#undef POSTERINK_FIELD

// Counted from the table itself, 18 rows now, which leaves 17 listed knobs. Taking one away for
// the listed count works only while palette_size stays last, so a new knob's row goes in before
// it.
constexpr int kRowCount = static_cast<int>(sizeof kKnobs / sizeof kKnobs[0]);
// palette_size, the last row, is set by name only.
constexpr int kKnobCount = kRowCount - 1;

// Programs of the first level know every field up to darken; later levels
// only add fields after it.
constexpr std::size_t kFirstLookSize = offsetof(posterink_look, darken) + sizeof(std::int32_t);

// The kind alone decides how wide a field is and how its bytes are read. A row marked real over an
// int32_t field would make read_knob and write_knob touch eight bytes where four belong.
bool is_real(const KnobRow& row) { return row.info.kind == POSTERINK_KNOB_REAL; }

// Whole, boolean and choice knobs share one width, so these two sizes cover the table.
std::size_t field_size(const KnobRow& row) {
    return is_real(row) ? sizeof(double) : sizeof(std::int32_t);
}

// Whether a structure of struct_size bytes holds the knob's field.
bool holds(const KnobRow& row, std::size_t struct_size) {
    // The field must fit to its last byte. A look that ends right after darken holds darken, whose
    // end equals struct_size, but not edge_source, which begins at or after that end.
    return row.offset + field_size(row) <= struct_size;
}

// The caller makes sure that holds() is true for this look, as the offset is followed without a
// check. An int32_t widens to double exactly, so one return type serves both kinds without loss.
double read_knob(const posterink_look& look, const KnobRow& row) {
    // Byte offsets need a char pointer, and memcpy reads the value without assuming its alignment
    // or breaking the aliasing rules.
    const char* at = reinterpret_cast<const char*>(&look) + row.offset;
    if (is_real(row)) {
        double v = 0;
        std::memcpy(&v, at, sizeof v);
        return v;
    }
    std::int32_t v = 0;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// value has passed check_value.
void write_knob(posterink_look* look, const KnobRow& row, double value) {
    // As in read_knob, the field must lie inside the look's struct_size; this writes to memory the
    // caller owns.
    char* at = reinterpret_cast<char*>(look) + row.offset;
    if (is_real(row)) {
        std::memcpy(at, &value, sizeof value);
    } else {
        // The cast loses nothing after check_value, which lets through only whole numbers within
        // the knob's limits. For NaN or a number beyond int32_t it would be undefined behaviour.
        const std::int32_t v = static_cast<std::int32_t>(value);
        std::memcpy(at, &v, sizeof v);
    }
}

// Lookup for the C functions, where names are spelt with underscores only: "smooth_radius" and the
// alias "smooth" are found, "smooth-radius" is not. The pointer is into the static table and stays
// valid.
const KnobRow* find_knob(const char* name) {
    if (name == nullptr) return nullptr;
    const int row = knob_row_of(name, std::strlen(name), false);
    return row < 0 ? nullptr : &kKnobs[row];
}

// Whether name (length bytes, '-' read as '_' when dashed) is word.
bool same_name(const char* name, std::size_t length, bool dashed, const char* word) {
    // The name may be a slice of a longer text, such as "levels" in "levels=6", so its end comes
    // from length, while word ends at its null.
    std::size_t k = 0;
    for (; k < length && word[k] != '\0'; ++k) {
        const char c = dashed && name[k] == '-' ? '_' : name[k];
        if (c != word[k]) return false;
    }
    // Both must end together, or a prefix would pass: "smooth" against "smooth_radius" stops at k
    // = 6 with '_' still unread in the word, so it is no match there and is found through the
    // alias list.
    return k == length && word[k] == '\0';
}

// Accepts or refuses a value for one knob without touching the look. The message uses given, the
// spelling the caller used, so someone who set "colors" reads about "colors" and not about
// "colours".
posterink_status check_value(const KnobRow& row, const char* given, double value,
                             posterink_error* error) {
    // A copy of the row, because its name is replaced below and the table is constant and shared.
    posterink_knob k = row.info;
    k.name = given;
    const NumberText shown = number_text(value);
    const NumberText low = number_text(k.minimum);
    const NumberText high = number_text(k.maximum);
    if (is_real(row)) {
        // A minimum of 0 on a real knob is exclusive: sigma_space takes 0.001 and 1000 but not 0.
        // NaN fails these comparisons and so falls through to the refusal.
        const bool above = k.minimum == 0 ? value > 0 : value >= k.minimum;
        if (above && value <= k.maximum) return POSTERINK_OK;
        if (k.minimum == 0) {
            return fail(error, POSTERINK_INVALID_ARGUMENT, "%s must be above 0 and at most %s, not %s",
                        k.name, high.text, shown.text);
        }
        return fail(error, POSTERINK_INVALID_ARGUMENT, "%s must be from %s to %s, not %s", k.name,
                    low.text, high.text, shown.text);
    }
    // The finite test comes first because trunc leaves infinity equal to itself, which would
    // otherwise count as whole.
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
        // The wording depends on what was wrong. For levels, 1 gives "must be from 2 to 256, not
        // 1", while 2.5 gives "must be a whole number from 2 to 256, not 2.5".
        default:
            return fail(error, POSTERINK_INVALID_ARGUMENT, "%s must be %sfrom %s to %s, not %s",
                        k.name, whole ? "" : "a whole number ", low.text, high.text, shown.text);
    }
}

// A knob the caller may name in this look: known here, held by its structure.
const KnobRow* knob_in(const posterink_look* look, const char* name, posterink_error* error) {
    // The two failures get separate messages: a name missing from the table, and a known knob
    // whose field lies beyond the structure the caller was built with. The look's size must have
    // been checked before this call.
    const KnobRow* row = find_knob(name);
    if (row == nullptr) {
        fail(error, POSTERINK_INVALID_ARGUMENT, "no knob is called '%s'",
             name == nullptr ? "(null)" : name);
        return nullptr;
    }
    // Without this test, setting a newer knob on a short look would write past the end of the
    // caller's memory.
    if (!holds(*row, look->struct_size)) {
        fail(error, POSTERINK_INVALID_ARGUMENT,
             "the look's structure (struct_size %u) is too short for the knob %s",
             static_cast<unsigned>(look->struct_size), row->info.name);
        return nullptr;
    }
    return row;
}

}  // namespace

// Counts palette_size too, unlike posterink_knob_count, so loops that must reach each row use this
// one.
int knob_rows() { return kRowCount; }

// The index is not checked: it must lie in [0, knob_rows()). A -1 from knob_row_of has to be
// caught by the caller first.
const posterink_knob& knob_row(int index) { return kKnobs[index].info; }

// A linear search in table order, with a row's own name tried before its aliases. If two rows
// shared a name or alias, the earlier row would win and the later one could not be reached by it.
int knob_row_of(const char* name, std::size_t length, bool dashed) {
    for (int r = 0; r < kRowCount; ++r) {
        const posterink_knob& k = kKnobs[r].info;
        if (same_name(name, length, dashed, k.name)) return r;
        for (const char* const* alias = k.aliases; *alias != nullptr; ++alias) {
            if (same_name(name, length, dashed, *alias)) return r;
        }
    }
    return -1;
}

NumberText number_text(double value) {
    // Zero-filled, and 32 bytes hold the longest result: 17 significant digits with sign, point
    // and a three-digit exponent come to 24 characters.
    NumberText t{};
    // Whole numbers as digits, not "3e+02".
    if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 1e15) {
        std::snprintf(t.text, sizeof t.text, "%.0f", value);
        return t;
    }
    // Tries ever more digits until the text reads back as the same double. For 2.5, one digit
    // gives "2", which reads back as 2, and two digits give "2.5", which matches. Seventeen digits
    // are enough for any double, so the loop ends with an exact form.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(t.text, sizeof t.text, "%.*g", digits, value);
        // Infinity and NaN stop after one pass. NaN never equals itself, so the comparison alone
        // would run through all the digits.
        if (!std::isfinite(value) || std::strtod(t.text, nullptr) == value) break;
    }
    return t;
}

// Comes before any other access to a look: struct_size is the one field read here, and the later
// copies and offsets rely on its being within these limits.
posterink_status check_look_size(const posterink_look* look, posterink_error* error) {
    if (look == nullptr) return fail(error, POSTERINK_INVALID_ARGUMENT, "look is NULL");
    return check_struct_size("the look's", look->struct_size, kFirstLookSize,
                             sizeof(posterink_look), "posterink_look_default", error);
}

// Requires a look that passed check_look_size, since struct_size sets how many bytes are copied
// into a full-size structure on the stack. The values are converted, not checked.
LookParameters look_parameters(const posterink_look& look) {
    posterink_look full;
    // Defaults first, the caller's bytes over them. A look that ends after darken thus keeps
    // brush, colours and the rest at the table's defaults, and nothing is read past its end.
    posterink_look_init(&full, sizeof full);
    std::memcpy(&full, &look, look.struct_size);
    LookParameters p;
    p.levels = full.levels;
    p.smoothing_radius = full.smooth_radius;
    p.sigma_space = full.sigma_space;
    p.sigma_color = full.sigma_color;
    p.outline = full.outline != 0;
    p.edge_threshold = full.edge_threshold;
    p.outline_radius = full.outline_width;
    p.darken = full.darken;
    p.edges_from_smoothed = full.edge_source == 1;
    p.blur_edges = full.blur_edges != 0;
    p.thin_edges = full.thin_edges != 0;
    p.auto_threshold = full.auto_threshold != 0;
    p.edge_share = full.edge_share;
    p.round_brush = full.brush == 1;
    p.smooth_outlines = full.smooth_outlines != 0;
    p.full_range = full.full_range != 0;
    p.palette_colours = full.palette_colours;
    p.user_palette_size = full.palette_size;
    // The top byte of a palette entry is dropped, so 0xFF102030 becomes 0x102030. The 64 entries
    // are copied whatever palette_size is; user_palette_size tells how many count.
    for (int k = 0; k < 64; ++k) p.user_palette[k] = full.palette[k] & 0xFFFFFFu;
    return p;
}

// Overload for callers that hold the public look; it must have passed check_look_size, because
// look_parameters copies struct_size bytes of it.
PipelineResult run_pipeline_in_bands(ConstBgrRaster source, std::int32_t width,
                                     std::int32_t height, std::int32_t stride,
                                     const posterink_look& look, const BandedRun& run) {
    return run_pipeline_in_bands(source, width, height, stride, look_parameters(look), run);
}

}  // namespace posterink

using posterink::kKnobs;

extern "C" void posterink_look_init(posterink_look* look, size_t struct_size) {
    // On a refusal nothing is written and nothing is reported, so the caller's memory stays as it
    // was. The upper limit is that of the 32-bit struct_size field, which could not record a
    // larger size.
    if (look == nullptr || struct_size < posterink::kFirstLookSize || struct_size > UINT32_MAX) {
        return;
    }
    // Fields of a later level than this library's are the caller's own:
    // zeroed, and the size kept, so that the look is refused, not misread.
    std::memset(look, 0, struct_size);
    // Must follow the memset, which clears this field as well.
    look->struct_size = static_cast<std::uint32_t>(struct_size);
    for (const posterink::KnobRow& row : kKnobs) {
        // A short structure gets only the defaults it has room for. The palette's colours have no
        // row in the table and stay zero.
        if (posterink::holds(row, struct_size)) {
            posterink::write_knob(look, row, row.info.default_value);
        }
    }
}

extern "C" posterink_status posterink_look_check(const posterink_look* look,
                                                 posterink_error* error) {
    const posterink_status size = posterink::check_look_size(look, error);
    if (size != POSTERINK_OK) return size;
    // Goes through the table in order and reports the first bad knob only. Rows past the caller's
    // structure are skipped, as their bytes are not the caller's to vouch for.
    for (const posterink::KnobRow& row : kKnobs) {
        if (!posterink::holds(row, look->struct_size)) continue;
        const posterink_status s =
            posterink::check_value(row, row.info.name, posterink::read_knob(*look, row), error);
        if (s != POSTERINK_OK) return s;
    }
    return posterink::succeed(error);
}

extern "C" posterink_status posterink_look_set(posterink_look* look, const char* name,
                                               double value, posterink_error* error) {
    // Size, then name, then value, and only then the write: a refused call leaves the look
    // unchanged. Only the named knob changes; for example, setting palette_size does not clear
    // colours.
    const posterink_status size = posterink::check_look_size(look, error);
    if (size != POSTERINK_OK) return size;
    const posterink::KnobRow* row = posterink::knob_in(look, name, error);
    if (row == nullptr) return POSTERINK_INVALID_ARGUMENT;
    const posterink_status s = posterink::check_value(*row, name, value, error);
    if (s != POSTERINK_OK) return s;
    posterink::write_knob(look, *row, value);
    return posterink::succeed(error);
}

extern "C" posterink_status posterink_look_get(const posterink_look* look, const char* name,
                                               double* value, posterink_error* error) {
    // On any failure the caller's value is left as it was, since it is written only after all the
    // checks.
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

// Leaves out palette_size, which can still be set and read by name.
extern "C" int posterink_knob_count(void) { return posterink::kKnobCount; }

extern "C" const posterink_knob* posterink_knob_info(int index) {
    // Null for an index out of range, so a caller can also loop until null. Otherwise the pointer
    // is to static data, not to be freed.
    if (index < 0 || index >= posterink::kKnobCount) return nullptr;
    return &kKnobs[index].info;
}
