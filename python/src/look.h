// The look as a Python object, built from the library's own table of knobs
// and styles, so that every knob the library has is a keyword here.
#ifndef POSTERINK_PYTHON_LOOK_H
#define POSTERINK_PYTHON_LOOK_H

#include <pybind11/pybind11.h>

#include <posterink.h>

namespace posterink::python {

// A complete look, immutable once built: a new one is made with changes.
struct Look {
    posterink_look value;
};

// The style's look (the library's own for None) with the knobs of the
// dictionary set on it: TypeError for a name that is no knob, ValueError
// for a value out of range, with the library's message.
Look make_look(pybind11::handle style, pybind11::handle knobs);

// A copy of base with the knobs of the dictionary set on it.
Look changed_look(const Look& base, pybind11::handle knobs);

// Adds Look, knobs() and styles() to the module.
void bind_look(pybind11::module_& module);

}  // namespace posterink::python

#endif
