// The extension module posterink._posterink; the package's Python layer
// (posterink/__init__.py) gives it its keyword arguments and documentation.
#include <pybind11/pybind11.h>

#include <string>

#include <posterink.h>

#include "convert.h"
#include "formats/picture.h"
#include "look.h"
#include "render.h"

namespace py = pybind11;

// The name given here must match the last part of the extension's file name, since Python looks
// for an init function named after it. The body runs when the module is first imported, and an
// exception thrown in it becomes a failed import.
PYBIND11_MODULE(_posterink, module) {
    using namespace posterink::python;
    module.doc() = "The compiled part of posterink: see the package posterink.";
    module.attr("__version__") = POSTERINK_PYTHON_VERSION;
    module.attr("DEFAULT_MAX_PIXELS") = posterink::kDefaultMaxPixels;
    module.def("library_version", &posterink_version,
               "The compiled library's version, \"MAJOR.MINOR.PATCH.BUILD\".");
    module.def("api_level", &posterink_api_level,
               "The level of the library's in-memory API that the module was built with.");
    module.def("formats_read", &formats_read,
               "The picture formats convert() reads: \"BMP, PNG, JPEG, WebP, TIFF, HEIC and AVIF\".");
    module.def("formats_written", &formats_written,
               "The picture formats convert() writes: \"BMP, PNG, JPEG and WebP\".");
    // Look is registered ahead of the functions that take one, so that pybind11 can write its
    // Python name, not the C++ type, into their signatures.
    bind_look(module);
    module.def("_render", &render, py::arg("image"), py::arg("look"), py::arg("bgr"),
               py::arg("threads"), py::arg("progress"), py::arg("out"));
    // The lambda returns nothing, so Python gets None. Typed as py::bytes, input and output refuse
    // a str with TypeError, while format and progress take any object, None included.
    module.def(
        "_convert",
        [](py::bytes input, py::bytes output, py::object format, int quality,
           long long max_pixels, const Look& look, long long threads, py::object progress) {
            convert(input, output, format, quality, max_pixels, look, threads, progress);
        },
        py::arg("input"), py::arg("output"), py::arg("format"), py::arg("quality"),
        py::arg("max_pixels"), py::arg("look"), py::arg("threads"), py::arg("progress"));
}
