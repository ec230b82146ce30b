#include "convert.h"

#include <cstdint>

#include "calls.h"
#include "formats/picture.h"
#include "render.h"

namespace py = pybind11;

namespace posterink::python {
namespace {

// A reader's or writer's line as OSError's message, without "Error: ". The
// readers and writers tell a failure only by its line, which names the file:
// its words choose nothing (a file may be called BOOM.png).
[[noreturn]] void raise_file_failure(const std::string& line) {
    constexpr char kPrefix[] = "Error: ";
    const std::size_t prefix = line.compare(0, sizeof kPrefix - 1, kPrefix) == 0 ? sizeof kPrefix - 1 : 0;
    PyErr_SetString(PyExc_OSError, line.substr(prefix).c_str());
    throw py::error_already_set();
}

// ValueError for a path the system would read up to its first NUL only.
void check_path(const std::string& path, const char* name) {
    if (path.find('\0') != std::string::npos) {
        throw py::value_error(std::string("embedded null byte in ") + name);
    }
}

}  // namespace

// The qualifier matters: a bare call would find this function itself and recurse without end.
const char* formats_read() { return posterink::formats_read(); }
const char* formats_written() { return posterink::formats_written(); }

void convert(const std::string& input, const std::string& output, py::object format, int quality,
             long long max_pixels, const Look& look, long long threads, py::object progress) {
    check_path(input, "input_path");
    check_path(output, "output_path");
    PictureFormat chosen;
    if (format.is_none()) {
        if (!format_from_name(output.c_str(), &chosen)) {
            throw py::value_error("the output's extension names no format of this build (" +
                                  std::string(known_extensions()) + "); give format=");
        }
    } else if (!format_from_word(py::str(format).cast<std::string>().c_str(), &chosen)) {
        throw py::value_error("format must be one of " + std::string(known_format_words()) +
                              ", not " + py::repr(format).cast<std::string>());
    }
    if (quality < 1 || quality > 100) {
        throw py::value_error("quality must be from 1 to 100, not " + std::to_string(quality));
    }
    if (max_pixels < 1) {
        throw py::value_error("max_pixels must be 1 or more, not " + std::to_string(max_pixels));
    }
    ReadLimits limits;
    limits.max_pixels = max_pixels;

    posterink_options options = call_options(threads);
    ProgressBridge bridge(progress);
    bridge.attach(&options);
    posterink_error error{};
    posterink_status status = POSTERINK_OK;
    std::string file_failure;
    {
        py::gil_scoped_release released;
        Picture picture;
        if (!read_picture_file(input.c_str(), limits, &picture, &file_failure)) {
            status = POSTERINK_IO_ERROR;
        } else {
            // In place, on the rows as the reader gives them (bottom-up): the
            // tool's own call, so the bytes are the tool's.
            std::uint8_t* const top =
                picture.pixels.get() + static_cast<std::ptrdiff_t>(picture.height - 1) * picture.stride;
            status = posterink_render(top, picture.width, picture.height, -picture.stride,
                                      POSTERINK_LAYOUT_BGR, top, -picture.stride,
                                      POSTERINK_LAYOUT_BGR, &look.value, &options, &error);
            if (status == POSTERINK_OK &&
                !write_picture_file(output.c_str(), chosen, quality, picture.width, picture.height,
                                    picture.stride, picture.pixels.get(), picture.alpha.get(),
                                    OutputRules{}, &file_failure, options.threads)) {
                status = POSTERINK_IO_ERROR;
            }
        }
    }
    // A file's failure is OSError; a stop or the render's own failure is
    // raised by its status.
    if (status == POSTERINK_IO_ERROR && !file_failure.empty()) raise_file_failure(file_failure);
    bridge.finish(status, error);
}

}  // namespace posterink::python
