// posterink.convert: a picture file to a poster file, in the tool's formats.
#ifndef POSTERINK_PYTHON_CONVERT_H
#define POSTERINK_PYTHON_CONVERT_H

#include <pybind11/pybind11.h>

#include <string>

#include "look.h"

namespace posterink::python {

// Reads input (BMP, PNG or JPEG, by its content), renders it with the look
// and writes output in the format named by format, or else by output's
// extension, replacing output whole or not at all. Paths are bytes as the
// system takes them. OSError for a file that cannot be read or written,
// ValueError for an unknown format or quality; a picture of more than
// max_pixels pixels is refused before it is decoded.
void convert(const std::string& input, const std::string& output, pybind11::object format,
             int quality, long long max_pixels, const Look& look, long long threads,
             pybind11::object progress);

// "BMP, PNG and JPEG": the formats compiled in.
const char* formats_read();
const char* formats_written();

}  // namespace posterink::python

#endif
