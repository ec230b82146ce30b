/*
 * Turns one picture file into a poster file for Python. Arguments are checked and the output
 * format chosen while the GIL is held, so a bad one raises before the input is read. Reading,
 * rendering and writing then run with the GIL released, where a failure is only recorded as a
 * status and text. Once the GIL is back, that record becomes a Python exception.
 */
#include "convert.h"

#include <cstdint>

#include "calls.h"
#include "formats/picture.h"
#include "render.h"

namespace py = pybind11;

namespace posterink::python {
namespace {

// A reader's or writer's line as an exception's message: without "Error: ".
[[noreturn]] void raise_file_failure(const std::string& line) {
    constexpr char kPrefix[] = "Error: ";
    // sizeof counts the closing NUL, hence the - 1: "Error: no such file" loses 7 characters, and
    // a line without the prefix is kept whole.
    const std::size_t prefix = line.compare(0, sizeof kPrefix - 1, kPrefix) == 0 ? sizeof kPrefix - 1 : 0;
    const std::string message = line.substr(prefix);
    // The text alone tells the two kinds apart, so "OOM" anywhere in it selects MemoryError.
    PyErr_SetString(message.find("OOM") != std::string::npos ? PyExc_MemoryError : PyExc_OSError,
                    message.c_str());
    throw py::error_already_set();
}

}  // namespace

// The qualifier matters: a bare call would find this function itself and recurse without end.
const char* formats_read() { return posterink::formats_read(); }
const char* formats_written() { return posterink::formats_written(); }

void convert(const std::string& input, const std::string& output, py::object format, int quality,
             long long max_pixels, const Look& look, long long threads, py::object progress) {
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
    // Needs the GIL, as it may import threading.
    bridge.attach(&options);
    posterink_error error{};
    posterink_status status = POSTERINK_OK;
    std::string file_failure;
    {
        // No Python object may be touched in this block; the progress callback takes the GIL back
        // for itself.
        py::gil_scoped_release released;
        Picture picture;
        if (!read_picture_file(input.c_str(), limits, &picture, &file_failure)) {
            status = POSTERINK_IO_ERROR;
        } else {
            // In place, on the rows as the reader gives them (bottom-up): the
            // tool's own call, so the bytes are the tool's.
            std::uint8_t* const top =
                picture.pixels.get() + static_cast<std::ptrdiff_t>(picture.height - 1) * picture.stride;
            // The top row is last in memory, so the stride is negated: with height 3 and stride
            // 12, top is at byte 24 and the next rows at 12 and 0.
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
    // Goes before finish(), which knows only the status and would lose the reader's or writer's
    // own line.
    if (!file_failure.empty()) raise_file_failure(file_failure);
    bridge.finish(status, error);
}

}  // namespace posterink::python
