// posterink.render: a numpy array in, the poster out, through posterink_render.
#ifndef POSTERINK_PYTHON_RENDER_H
#define POSTERINK_PYTHON_RENDER_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "look.h"

namespace posterink::python {

// image: uint8, H x W (grey), H x W x 1, 3 or 4; used where it lies when its
// pixels are packed, whatever its row stride. out: None for a new array of
// image's shape, or a writable uint8 array of the same height and width
// whose channels choose the layout of the poster. Returns the poster.
pybind11::array render(pybind11::array image, const Look& look, bool bgr, long long threads,
                       pybind11::object progress, pybind11::object out);

// The options of one call: the thread count checked to fit the structure.
posterink_options call_options(long long threads);

}  // namespace posterink::python

#endif
