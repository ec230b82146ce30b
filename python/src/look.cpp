/*
 * Carries a poster's look between Python and the library's C structure, and binds it as an
 * immutable Python class. The knobs come from the library's own table, walked by index, so names,
 * kinds, ranges and choices are not repeated here. On the way in, a Python value becomes a double
 * and the library judges it; on the way out, the double becomes an int, bool, str or float by the
 * knob's kind. Comparing, hashing, printing and pickling all go through one dictionary of the
 * knobs, so they agree on what a look holds.
 */
#include "look.h"

#include <cstdio>
#include <string>

#include "calls.h"

namespace py = pybind11;

namespace posterink::python {
namespace {

// Returns null for an unknown name and leaves the error to the caller: set_knobs raises TypeError,
// as Python does for a bad keyword, while attribute access raises AttributeError.
const posterink_knob* find_knob(const std::string& name) {
    for (int i = 0; i < posterink_knob_count(); ++i) {
        const posterink_knob* knob = posterink_knob_info(i);
        if (name == knob->name) return knob;
    }
    return nullptr;
}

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
    // The limit of 19 counts a minus sign too: 10**18 has 19 characters and is shown in full,
    // 10**19 has 20 and becomes "an integer of 20 digits". Long text that is not an integer stays
    // whole.
    if (!PyLong_Check(value.ptr()) || text.size() <= 19) return text;
    const std::size_t digits = text.size() - (text[0] == '-' ? 1 : 0);
    return "an integer of " + std::to_string(digits) + " digits";
}

// %g drops trailing zeros, so a bound of 120 reads "120" and 0.5 reads "0.5", where std::to_string
// would give "0.500000". Its six significant digits, sign and exponent fit well within the buffer.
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
        // For a choice knob, maximum is the last valid index, hence <=: a maximum of 2 tries
        // choices 0, 1 and 2. The list of names grows with each miss, so it is complete when the
        // error needs it.
        for (int i = 0; i <= static_cast<int>(knob.maximum); ++i) {
            if (name == knob.choices[i]) return i;
            choices += (i > 0 ? ", " : "") + std::string(knob.choices[i]);
        }
        throw py::value_error(std::string(knob.name) + " must be one of " + choices + ", not " +
                              shown(value));
    }
    // Accepts what can act as a number, including types such as Decimal that convert through
    // __float__. Strings and bytes are kept out, so "6" for a whole-number knob is a ValueError
    // and is not parsed.
    const bool number = PyIndex_Check(value.ptr()) || PyFloat_Check(value.ptr()) ||
                        (!py::isinstance<py::str>(value) && !py::isinstance<py::bytes>(value) &&
                         PyNumber_Check(value.ptr()));
    if (!number) {
        throw py::value_error(std::string(knob.name) + " takes " + kind_values(knob.kind) +
                              ", not " + shown(value));
    }
    // A complex value passes the number check above, so it is turned away here with a message of
    // its own.
    if (PyComplex_Check(value.ptr())) {
        throw py::type_error(std::string(knob.name) + " must be a real number, not complex");
    }
    const double result = PyFloat_AsDouble(value.ptr());
    // PyFloat_AsDouble reports failure by returning -1.0, which is also a legitimate value, so
    // only a pending Python error tells the two apart.
    if (result == -1.0 && PyErr_Occurred()) {
        // Too large for a double: outside every knob's range.
        const bool too_large = PyErr_ExceptionMatches(PyExc_OverflowError) != 0;
        // The pending error must go before the messages are built, since they call back into
        // Python through repr and attribute lookups.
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
    // Zeroed so that raise_failure finds an empty message, and falls back to the status's own
    // text, if the call writes none.
    posterink_error error{};
    const posterink_status status = posterink_look_get(&look, knob.name, &value, &error);
    if (status != POSTERINK_OK) raise_failure(status, error);
    switch (knob.kind) {
        // The library hands over every knob as a double; the kind decides the Python type, and a
        // choice's number serves as the index of its name.
        case POSTERINK_KNOB_INTEGER: return py::int_(static_cast<long long>(value));
        case POSTERINK_KNOB_BOOLEAN: return py::bool_(value != 0);
        case POSTERINK_KNOB_CHOICE: return py::str(knob.choices[static_cast<int>(value)]);
        case POSTERINK_KNOB_REAL: break;
    }
    return py::float_(value);
}

// Applies the knobs one by one in the dictionary's order, so a failure leaves the earlier ones
// set. Callers therefore pass a look of their own that is dropped when this throws. knobs must be
// None or a real dict, as the cast does not check.
void set_knobs(posterink_look* look, py::handle knobs) {
    if (knobs.is_none()) return;
    for (const auto item : py::reinterpret_borrow<py::dict>(knobs)) {
        const std::string name = py::str(item.first);
        const posterink_knob* knob = find_knob(name);
        if (knob == nullptr) {
            throw py::type_error("unexpected keyword argument '" + name +
                                 "': the knobs of the look are " + knob_names());
        }
        posterink_error error{};
        const posterink_status status =
            posterink_look_set(look, knob->name, knob_number(*knob, item.second), &error);
        if (status != POSTERINK_OK) raise_failure(status, error);
    }
}

// The keys go in by the library's order, the same for every look. The hash depends on that, being
// taken over the items in sequence: equal looks must give equal sequences.
py::dict look_dict(const Look& look) {
    py::dict values;
    for (int i = 0; i < posterink_knob_count(); ++i) {
        const posterink_knob* knob = posterink_knob_info(i);
        values[knob->name] = knob_value(look.value, *knob);
    }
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
        // Passed on as the library's table has it, without knob_value's conversion, so a choice's
        // default is not turned into its name.
        entry["default"] = knob.default_value;
        entry["minimum"] = knob.minimum;
        entry["maximum"] = knob.maximum;
        // An empty tuple for knobs of the other kinds, so the key is present in every entry.
        entry["choices"] = py::tuple(choices);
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
    // The defaults come first, then the style, then the knobs, so a knob wins over the style:
    // "bold" with levels=6 ends with 6 levels. Unpickling also comes this way, with no style and a
    // dictionary naming every knob.
    posterink_look_default(&look.value);
    if (!style.is_none()) {
        if (!py::isinstance<py::str>(style)) {
            throw py::value_error("style must be the name of a style, not " + shown(style));
        }
        posterink_error error{};
        const posterink_status status =
            posterink_look_from_style(&look.value, style.cast<std::string>().c_str(), &error);
        if (status != POSTERINK_OK) raise_failure(status, error);
    }
    set_knobs(&look.value, knobs);
    return look;
}

Look changed_look(const Look& base, py::handle knobs) {
    // Changes go to a copy, so base stays as it was even if a knob is refused; the hash of a Look
    // already used as a key relies on this.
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
                 // Python calls __getattr__ only after the normal lookup fails, so a method such
                 // as replace would hide a knob of the same name.
                 const posterink_knob* knob = find_knob(name);
                 if (knob == nullptr) {
                     throw py::attribute_error("'Look' object has no attribute '" + name + "'");
                 }
                 return knob_value(look.value, *knob);
             })
        .def("__dir__",
             [](py::object self) {
                 // Knobs are answered by __getattr__ and are not real attributes, so the standard
                 // listing lacks them and they are added here.
                 py::list names = py::module_::import("builtins").attr("object").attr("__dir__")(self);
                 for (int i = 0; i < posterink_knob_count(); ++i) {
                     names.append(posterink_knob_info(i)->name);
                 }
                 return names;
             })
        .def("__eq__",
             [](const Look& look, py::object other) -> py::object {
                 // NotImplemented lets Python ask the other operand, then fall back to identity,
                 // so comparing with an unrelated type gives False and no error.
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
                     // Values appear as their repr, so a choice is quoted and the text reads as a
                     // constructor call with every knob spelled out.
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
