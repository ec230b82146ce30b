#include "convert.h"

#include <cstdint>
#include <cstring>

#include "calls.h"
#include "formats/picture.h"
#include "image/heap.h"
#include "render.h"

namespace py = pybind11;

namespace posterink::python {

const char* formats_built() { return posterink::formats_built(); }

void convert(const std::string& input, const std::string& output, py::object format, int quality,
             const Look& look, long long threads, py::object progress) {
    PictureFormat chosen;
    if (format.is_none()) {
        if (!format_from_name(output.c_str(), &chosen)) {
            throw py::value_error("the output's extension names no format of this build (" +
                                  std::string(known_extensions()) + "); give format=");
        }
    } else if (!format_from_word(format.cast<std::string>().c_str(), &chosen)) {
        throw py::value_error("format must be one of " + std::string(known_format_words()) +
                              ", not " + py::repr(format).cast<std::string>());
    }
    if (quality < 1 || quality > 100) {
        throw py::value_error("quality must be from 1 to 100, not " + std::to_string(quality));
    }

    posterink_options options = call_options(threads);
    ProgressBridge bridge(progress);
    bridge.attach(&options);
    posterink_error error{};
    posterink_status status = POSTERINK_OK;
    {
        py::gil_scoped_release released;
        Picture picture;
        if (!read_picture_file(input.c_str(), &picture)) {
            status = POSTERINK_IO_ERROR;
        } else {
            // The reader's rows are bottom-up: the top row is the last one.
            const std::ptrdiff_t stride = picture.stride;
            const std::size_t bytes = static_cast<std::size_t>(picture.height) * picture.stride;
            HeapPtr<std::uint8_t> poster(static_cast<std::uint8_t*>(heap_alloc(bytes)));
            const std::ptrdiff_t top = (picture.height - 1) * stride;
            if (!poster) {
                status = POSTERINK_OUT_OF_MEMORY;
            } else {
                // The library writes the pixels of a row, the writer takes the
                // padding after them too.
                const std::size_t row = static_cast<std::size_t>(picture.width) * 3;
                for (std::int32_t y = 0; y < picture.height; ++y) {
                    std::memset(poster.get() + y * stride + row, 0, picture.stride - row);
                }
                status = posterink_render(picture.pixels.get() + top, picture.width,
                                          picture.height, -stride, POSTERINK_LAYOUT_BGR,
                                          poster.get() + top, -stride, POSTERINK_LAYOUT_BGR,
                                          &look.value, &options, &error);
            }
            if (status == POSTERINK_OK &&
                !write_picture_file(output.c_str(), chosen, quality, picture.width, picture.height,
                                    picture.stride, poster.get())) {
                status = POSTERINK_IO_ERROR;
            }
        }
    }
    bridge.finish(status, error);
}

}  // namespace posterink::python
