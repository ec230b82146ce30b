#include "look.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "calls.h"

namespace py = pybind11;

namespace posterink::python {
namespace {

// The knob a keyword names: by its name in the library's table, or by one of
// the older or other spellings the table lists for it ("sigma_color").
const posterink_knob* find_knob(const std::string& name) {
    for (int i = 0; i < posterink_knob_count(); ++i) {
        const posterink_knob* knob = posterink_knob_info(i);
        if (name == knob->name) return knob;
        for (const char* const* alias = knob->aliases; alias != nullptr && *alias != nullptr; ++alias) {
            if (name == *alias) return knob;
        }
    }
    return nullptr;
}

// " (did you mean X?)" for the closest of names to word, when it is close
// enough to be a slip (difflib's judgement, letters' case aside); X is the
// name's entry in shown (an alias's knob by its table name).
std::string did_you_mean(const std::string& word, const std::vector<std::string>& names,
                         const std::vector<std::string>& shown) {
    py::list lowered;
    for (const std::string& name : names) lowered.append(py::str(name).attr("lower")());
    const py::list close = py::module_::import("difflib").attr("get_close_matches")(
        py::str(word).attr("lower")(), lowered, 1, 0.75);
    if (close.empty()) return "";
    const std::string found = close[0].cast<std::string>();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (py::str(names[i]).attr("lower")().cast<std::string>() == found) {
            return " (did you mean " + shown[i] + "?)";
        }
    }
    return "";
}

// Every keyword of the look, and the name each one is shown by.
void keyword_names(std::vector<std::string>* names, std::vector<std::string>* shown) {
    for (int i = 0; i < posterink_knob_count(); ++i) {
        const posterink_knob* knob = posterink_knob_info(i);
        names->push_back(knob->name);
        shown->push_back(knob->name);
        for (const char* const* alias = knob->aliases; alias != nullptr && *alias != nullptr; ++alias) {
            names->push_back(*alias);
            shown->push_back(knob->name);
        }
    }
    names->push_back("palette");
    shown->push_back("palette");
}

// The keyword for the look's own colours, which is no knob of the table
// (a control of one number cannot give them).
constexpr const char* kPalette = "palette";
constexpr int kMaxPalette = 64;

std::string knob_names() {
    std::string names;
    for (int i = 0; i < posterink_knob_count(); ++i) {
        if (i > 0) names += ", ";
        names += posterink_knob_info(i)->name;
    }
    return names;
}

// A value as a message shows it: a huge integer by its size, not its digits.
std::string shown(py::handle value) {
    const std::string text = py::repr(value).cast<std::string>();
    if (!PyLong_Check(value.ptr()) || text.size() <= 19) return text;
    const std::size_t digits = text.size() - (text[0] == '-' ? 1 : 0);
    return "an integer of " + std::to_string(digits) + " digits";
}

std::string bound_text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

const char* kind_name(posterink_knob_kind kind) {
    switch (kind) {
        case POSTERINK_KNOB_INTEGER: return "integer";
        case POSTERINK_KNOB_REAL: return "real";
        case POSTERINK_KNOB_BOOLEAN: return "boolean";
        case POSTERINK_KNOB_CHOICE: return "choice";
    }
    return "unknown";
}

// What a knob of the kind takes, for messages.
const char* kind_values(posterink_knob_kind kind) {
    switch (kind) {
        case POSTERINK_KNOB_INTEGER: return "a whole number";
        case POSTERINK_KNOB_BOOLEAN: return "True or False";
        case POSTERINK_KNOB_CHOICE: return "the name or index of a choice";
        case POSTERINK_KNOB_REAL: break;
    }
    return "a number";
}

// The number the library takes for a Python value of the knob: a choice by
// its name or its index, a yes/no knob as 0 or 1, a number as it is (the
// library judges whether it is whole and in range).
double knob_number(const posterink_knob& knob, py::handle value) {
    if (knob.kind == POSTERINK_KNOB_CHOICE && py::isinstance<py::str>(value)) {
        const std::string name = value.cast<std::string>();
        std::string choices;
        for (int i = 0; i <= static_cast<int>(knob.maximum); ++i) {
            if (name == knob.choices[i]) return i;
            choices += (i > 0 ? ", " : "") + std::string(knob.choices[i]);
        }
        throw py::value_error(std::string(knob.name) + " must be one of " + choices + ", not " +
                              shown(value));
    }
    const bool number = PyIndex_Check(value.ptr()) || PyFloat_Check(value.ptr()) ||
                        (!py::isinstance<py::str>(value) && !py::isinstance<py::bytes>(value) &&
                         PyNumber_Check(value.ptr()));
    if (!number) {
        throw py::value_error(std::string(knob.name) + " takes " + kind_values(knob.kind) +
                              ", not " + shown(value));
    }
    if (PyComplex_Check(value.ptr())) {
        throw py::type_error(std::string(knob.name) + " must be a real number, not complex");
    }
    const double result = PyFloat_AsDouble(value.ptr());
    if (result == -1.0 && PyErr_Occurred()) {
        // Too large for a double: outside every knob's range.
        const bool too_large = PyErr_ExceptionMatches(PyExc_OverflowError) != 0;
        PyErr_Clear();
        if (too_large) {
            throw py::value_error(std::string(knob.name) + " must be from " +
                                  bound_text(knob.minimum) + " to " + bound_text(knob.maximum) +
                                  ", not " + shown(value));
        }
        throw py::type_error(std::string(knob.name) + " must be a real number, not " +
                             py::type::handle_of(value).attr("__name__").cast<std::string>());
    }
    return result;
}

py::object knob_value(const posterink_look& look, const posterink_knob& knob) {
    double value = 0;
    posterink_error error{};
    const posterink_status status = posterink_look_get(&look, knob.name, &value, &error);
    if (status != POSTERINK_OK) raise_failure(status, error);
    switch (knob.kind) {
        case POSTERINK_KNOB_INTEGER: return py::int_(static_cast<long long>(value));
        case POSTERINK_KNOB_BOOLEAN: return py::bool_(value != 0);
        case POSTERINK_KNOB_CHOICE: return py::str(knob.choices[static_cast<int>(value)]);
        case POSTERINK_KNOB_REAL: break;
    }
    return py::float_(value);
}

bool is_knob(const posterink_knob& knob, const char* name) { return std::strcmp(knob.name, name) == 0; }

void set_number(posterink_look* look, const char* name, double value) {
    posterink_error error{};
    const posterink_status status = posterink_look_set(look, name, value, &error);
    if (status != POSTERINK_OK) raise_failure(status, error);
}

// One colour of a palette: "#RRGGBB" or "RRGGBB", 0xRRGGBB, or (r, g, b).
std::uint32_t palette_colour(py::handle colour) {
    const auto refuse = [&colour]() {
        return py::value_error("palette takes colours as '#RRGGBB', 0xRRGGBB or (r, g, b), not " +
                               shown(colour));
    };
    if (py::isinstance<py::str>(colour)) {
        std::string text = colour.cast<std::string>();
        if (!text.empty() && text[0] == '#') text.erase(0, 1);
        if (text.size() != 6 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            throw refuse();
        }
        return static_cast<std::uint32_t>(std::stoul(text, nullptr, 16));
    }
    if (PyBool_Check(colour.ptr())) throw refuse();
    if (PyIndex_Check(colour.ptr())) {
        const py::int_ number = py::reinterpret_borrow<py::object>(colour);
        if (number < py::int_(0) || number > py::int_(0xFFFFFF)) throw refuse();
        return number.cast<std::uint32_t>();
    }
    if (py::isinstance<py::sequence>(colour) && !py::isinstance<py::bytes>(colour) &&
        py::len(colour) == 3) {
        std::uint32_t rgb = 0;
        for (const py::handle channel : py::reinterpret_borrow<py::sequence>(colour)) {
            if (PyBool_Check(channel.ptr()) || !PyIndex_Check(channel.ptr())) throw refuse();
            const py::int_ number = py::reinterpret_borrow<py::object>(channel);
            if (number < py::int_(0) || number > py::int_(255)) throw refuse();
            rgb = rgb << 8 | number.cast<std::uint32_t>();
        }
        return rgb;
    }
    throw refuse();
}

// palette=: the nearest of these 1 to 64 colours instead of levels, as the
// tool's --palette; a string may hold them separated by commas, and an
// empty palette turns it off.
void set_palette(posterink_look* look, py::handle colours) {
    py::list given;
    if (py::isinstance<py::str>(colours)) {
        const std::string text = colours.cast<std::string>();
        for (std::size_t at = 0; !text.empty() && at <= text.size();) {
            const std::size_t comma = std::min(text.find(',', at), text.size());
            given.append(py::str(text.substr(at, comma - at)));
            at = comma + 1;
        }
    } else if (colours.is_none() || !py::isinstance<py::iterable>(colours) ||
               py::isinstance<py::bytes>(colours)) {
        throw py::type_error("palette must be a list of colours ('#RRGGBB', 0xRRGGBB or (r, g, b)), not " +
                             shown(colours));
    } else {
        for (const py::handle colour : colours) given.append(colour);
    }
    if (py::len(given) > kMaxPalette) {
        throw py::value_error("palette takes at most 64 colours, not " + std::to_string(py::len(given)));
    }
    int count = 0;
    for (const py::handle colour : given) look->palette[count++] = palette_colour(colour);
    set_number(look, "palette_size", count);
}

// The keywords in the order given, onto a copy, so that a failure leaves the
// look as it was. Where the tool reads an option's words to tell an old
// meaning from a new one, the keywords say it by their values:
// edge_threshold='auto' is auto_threshold=True and a number turns it off
// (unless auto_threshold is given too); colours=N and palette=[...] each
// turn the other off.
void set_knobs(posterink_look* look, py::handle knobs) {
    if (knobs.is_none()) return;
    posterink_look next = *look;
    std::map<const posterink_knob*, std::string> given;
    bool palette_on = false;
    bool colours_on = false;
    bool threshold_auto = false;
    py::object auto_threshold;
    for (const auto item : py::reinterpret_borrow<py::dict>(knobs)) {
        const std::string name = py::str(item.first);
        const py::handle value = item.second;
        if (name == kPalette) {
            set_palette(&next, value);
            palette_on = next.palette_size > 0;
            continue;
        }
        const posterink_knob* knob = find_knob(name);
        if (knob == nullptr) {
            if (name == "palette_size") {
                throw py::type_error("unexpected keyword argument 'palette_size': palette=[...] "
                                     "gives the colours, and so their number; colours=N takes N "
                                     "colours of the picture's own");
            }
            std::vector<std::string> names;
            std::vector<std::string> shown_names;
            keyword_names(&names, &shown_names);
            throw py::type_error("unexpected keyword argument '" + name + "'" +
                                 did_you_mean(name, names, shown_names) +
                                 ": the knobs of the look are " + knob_names() + ", and palette");
        }
        const auto [earlier, first] = given.emplace(knob, name);
        if (!first) {
            throw py::type_error(std::string(knob->name) + " given twice, as " + earlier->second +
                                 " and " + name);
        }
        if (is_knob(*knob, "edge_threshold") && py::isinstance<py::str>(value)) {
            if (value.cast<std::string>() != "auto") {
                throw py::value_error(name + " takes a whole number from 0 to 1442 or 'auto', not " +
                                      shown(value));
            }
            threshold_auto = true;
            set_number(&next, "auto_threshold", 1);
            continue;
        }
        if (is_knob(*knob, "outline") && !PyBool_Check(value.ptr()) && PyIndex_Check(value.ptr()) &&
            py::int_(py::reinterpret_borrow<py::object>(value)) > py::int_(1)) {
            // The tool's --outline W sets the width; here outline is yes or no.
            throw py::value_error(name + " takes True or False, not " + shown(value) +
                                  ": outline_width=" + shown(value) + " sets the width");
        }
        const double number = knob_number(*knob, value);
        set_number(&next, name.c_str(), number);
        if (is_knob(*knob, "edge_threshold")) set_number(&next, "auto_threshold", 0);
        if (is_knob(*knob, "auto_threshold")) auto_threshold = py::reinterpret_borrow<py::object>(value);
        if (is_knob(*knob, "colours")) colours_on = number > 0;
    }
    if (auto_threshold) {
        const double on = knob_number(*find_knob("auto_threshold"), auto_threshold);
        if (threshold_auto && on == 0) {
            throw py::value_error("edge_threshold='auto' and auto_threshold=False disagree: give one");
        }
        set_number(&next, "auto_threshold", on);
    }
    if (palette_on && colours_on) throw py::type_error("give colours or palette, not both");
    if (palette_on) set_number(&next, "colours", 0);
    if (colours_on) set_number(&next, "palette_size", 0);
    *look = next;
}

py::tuple palette_of(const posterink_look& look) {
    py::list colours;
    for (int i = 0; i < look.palette_size; ++i) {
        char text[8];
        std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(look.palette[i] & 0xFFFFFF));
        colours.append(text);
    }
    return py::tuple(colours);
}

py::dict look_dict(const Look& look) {
    py::dict values;
    for (int i = 0; i < posterink_knob_count(); ++i) {
        const posterink_knob* knob = posterink_knob_info(i);
        values[knob->name] = knob_value(look.value, *knob);
    }
    values[kPalette] = palette_of(look.value);
    return values;
}

py::list knob_table() {
    py::list knobs;
    for (int i = 0; i < posterink_knob_count(); ++i) {
        const posterink_knob& knob = *posterink_knob_info(i);
        py::list choices;
        if (knob.kind == POSTERINK_KNOB_CHOICE) {
            for (int c = 0; c <= static_cast<int>(knob.maximum); ++c) choices.append(knob.choices[c]);
        }
        py::dict entry;
        entry["name"] = knob.name;
        entry["option"] = knob.option;
        entry["description"] = knob.description;
        entry["kind"] = kind_name(knob.kind);
        entry["default"] = knob.default_value;
        entry["minimum"] = knob.minimum;
        entry["maximum"] = knob.maximum;
        entry["choices"] = py::tuple(choices);
        entry["primary"] = knob.primary != 0;
        py::list aliases;
        for (const char* const* alias = knob.aliases; alias != nullptr && *alias != nullptr; ++alias) {
            aliases.append(*alias);
        }
        entry["aliases"] = py::tuple(aliases);
        knobs.append(entry);
    }
    return knobs;
}

py::list style_table() {
    py::list styles;
    for (int i = 0; i < posterink_style_count(); ++i) {
        styles.append(py::make_tuple(posterink_style_name(i), posterink_style_description(i)));
    }
    return styles;
}

}  // namespace

Look make_look(py::handle style, py::handle knobs) {
    Look look;
    posterink_look_default(&look.value);
    if (!style.is_none()) {
        if (!py::isinstance<py::str>(style)) {
            throw py::value_error("style must be the name of a style, not " + shown(style));
        }
        posterink_error error{};
        const std::string name = style.cast<std::string>();
        const posterink_status status = posterink_look_from_style(&look.value, name.c_str(), &error);
        if (status != POSTERINK_OK) {
            std::vector<std::string> styles;
            for (int i = 0; i < posterink_style_count(); ++i) styles.push_back(posterink_style_name(i));
            const std::string hint = did_you_mean(name, styles, styles);
            if (!hint.empty() && std::strlen(error.message) + hint.size() < sizeof error.message) {
                std::strcat(error.message, hint.c_str());
            }
            raise_failure(status, error);
        }
    }
    set_knobs(&look.value, knobs);
    return look;
}

Look changed_look(const Look& base, py::handle knobs) {
    Look look = base;
    set_knobs(&look.value, knobs);
    return look;
}

void bind_look(py::module_& module) {
    py::class_<Look>(module, "Look", R"doc(
A complete look: every knob of the library, with the values of a style (the
library's own, "classic", unless one is named) and any changes given as
keyword arguments. A Look is immutable and hashable: replace() makes a new
one, and the same Look can be passed to render() and convert() again.

    bold = posterink.Look(levels=4, outline_width=2)
    bolder = bold.replace(darken=120)
)doc")
        .def(py::init([](py::object style, py::kwargs knobs) { return make_look(style, knobs); }),
             py::arg("style") = py::none())
        .def(
            "replace", [](const Look& look, py::kwargs knobs) { return changed_look(look, knobs); },
            "A new Look with the given knobs changed and the others kept.")
        .def("to_dict", &look_dict, "Every knob's name and value, in the library's order.")
        .def("__getattr__",
             [](const Look& look, const std::string& name) -> py::object {
                 if (name == kPalette) return palette_of(look.value);
                 const posterink_knob* knob = find_knob(name);
                 if (knob == nullptr) {
                     throw py::attribute_error("'Look' object has no attribute '" + name + "'");
                 }
                 return knob_value(look.value, *knob);
             })
        .def("__dir__",
             [](py::object self) {
                 py::list names = py::module_::import("builtins").attr("object").attr("__dir__")(self);
                 for (int i = 0; i < posterink_knob_count(); ++i) {
                     names.append(posterink_knob_info(i)->name);
                 }
                 names.append(kPalette);
                 return names;
             })
        .def("__eq__",
             [](const Look& look, py::object other) -> py::object {
                 if (!py::isinstance<Look>(other)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
                 return py::bool_(look_dict(look).equal(look_dict(other.cast<const Look&>())));
             })
        .def("__hash__",
             [](const Look& look) { return py::hash(py::tuple(look_dict(look).attr("items")())); })
        .def("__repr__",
             [](const Look& look) {
                 std::string text = "posterink.Look(";
                 bool first = true;
                 for (const auto item : look_dict(look)) {
                     text += (first ? "" : ", ") + py::str(item.first).cast<std::string>() + "=" +
                             shown(item.second);
                     first = false;
                 }
                 return text + ")";
             })
        .def(py::pickle([](const Look& look) { return look_dict(look); },
                        [](py::dict knobs) { return make_look(py::none(), knobs); }));

    module.def("_knobs", &knob_table);
    module.def("_styles", &style_table);
}

}  // namespace posterink::python
