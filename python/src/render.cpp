#include "render.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "calls.h"
#include "image/raster.h"

namespace py = pybind11;

namespace posterink::python {
namespace {

// An array as the library sees it: the top row's address, the step from one
// row to the next, and the layout.
struct Pixels {
    void* top = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // In bytes, and negative for a view flipped upside down, whose top row lies at the highest
    // address.
    std::ptrdiff_t stride = 0;
    posterink_layout layout = POSTERINK_LAYOUT_GRAY;
};

std::string shape_text(const py::array& array) {
    std::string text = "(";
    for (py::ssize_t i = 0; i < array.ndim(); ++i) {
        text += (i > 0 ? ", " : "") + std::to_string(array.shape(i));
    }
    // A single dimension gets Python's trailing comma: "(5,)", but "(480, 640)" for two.
    return text + (array.ndim() == 1 ? ",)" : ")");
}

// The next step for an image that is not a uint8 picture, if one is known.
std::string image_hint(const py::array& array) {
    const char kind = array.dtype().kind();
    if (kind == 'f') {
        return ": for values from 0 to 1, pass (a * 255).astype(numpy.uint8)";
    }
    if ((kind == 'u' || kind == 'i') && array.itemsize() == 2) {
        return ": for 16-bit values, pass (a // 257).astype(numpy.uint8)";
    }
    return "";
}

// The channels of a uint8 array of one of the accepted shapes, else
// ValueError; for the image, with the next step where one is plain.
int channels_of(const py::array& array, const char* name) {
    const bool image = std::string(name) == "image";
    if (array.dtype().kind() != 'u' || array.itemsize() != 1) {
        throw py::value_error(std::string(name) + " must be an array of uint8, not " +
                              py::str(array.dtype()).cast<std::string>() +
                              (image ? image_hint(array) : ""));
    }
    if (array.ndim() == 2) return 1;
    if (array.ndim() != 3) {
        throw py::value_error(std::string(name) +
                              " must be H x W (grey) or H x W x channels, not of shape " +
                              shape_text(array));
    }
    const py::ssize_t channels = array.shape(2);
    if (channels != 1 && channels != 3 && channels != 4) {
        const py::ssize_t first = array.shape(0);
        const bool channels_first = image && (first == 1 || first == 3 || first == 4);
        throw py::value_error(
            std::string(name) + " must have 1 (grey), 3 (RGB) or 4 (RGBA) channels, not " +
            std::to_string(channels) +
            (channels_first ? ": an array of shape " + shape_text(array) +
                                  " has its channels first; pass a.transpose(1, 2, 0)"
                            : std::string()));
    }
    return static_cast<int>(channels);
}

// Whether the library can read the array where it lies: each pixel's bytes
// side by side and one pixel after another; rows may be any step apart.
bool packed(const py::array& array, int channels) {
    // With one channel there is no second byte to step to, so that axis's stride is ignored. An
    // RGB view reversed by [..., ::-1] has a step of -1 and fails here.
    if (array.ndim() == 3 && channels > 1 && array.strides(2) != 1) return false;
    // A picture one pixel wide has no next pixel, so its step does not count. Taking every other
    // column of an RGB array gives a step of 6 instead of 3 and fails.
    if (array.shape(1) > 1 && array.strides(1) != channels) return false;
    if (array.shape(0) < 2) return true;
    // The step's size is compared, so flipped views pass. Rows that overlap do not: a 640-pixel
    // RGB row needs at least 1920 bytes, and a row broadcast to many has a step of 0.
    const py::ssize_t row = array.strides(0) < 0 ? -array.strides(0) : array.strides(0);
    return row >= array.shape(1) * channels;
}

posterink_layout layout_of(int channels, bool bgr) {
    switch (channels) {
        case 3: return bgr ? POSTERINK_LAYOUT_BGR : POSTERINK_LAYOUT_RGB;
        case 4: return bgr ? POSTERINK_LAYOUT_BGRA : POSTERINK_LAYOUT_RGBA;
        default: return POSTERINK_LAYOUT_GRAY;
    }
}

// ValueError for an array the library would refuse for its size, before
// anything is copied or allocated for it: the library's own rule and words.
void check_size(const py::array& array, const char* name) {
    constexpr py::ssize_t kLargest = std::numeric_limits<std::int32_t>::max();
    if (array.shape(0) > kLargest || array.shape(1) > kLargest) {
        throw py::value_error(std::string(name) + " is too large: shape " + shape_text(array));
    }
    const std::int64_t width = array.shape(1);
    const std::int64_t height = array.shape(0);
    if (width > 0 && height > 0 && bgr_stride(width) > kMaxPixelBlockBytes / height) {
        throw py::value_error("a picture of " + std::to_string(width) + " x " +
                              std::to_string(height) +
                              " is too large: its 24-bit rows would pass 2 GiB");
    }
}

Pixels describe(const py::array& array, int channels, bool bgr) {
    Pixels pixels;
    pixels.top = const_cast<void*>(array.data());
    pixels.width = static_cast<std::int32_t>(array.shape(1));
    pixels.height = static_cast<std::int32_t>(array.shape(0));
    // One row is read alone, whatever step the view has to a next one.
    pixels.stride = array.shape(0) < 2 ? array.shape(1) * channels : array.strides(0);
    pixels.layout = layout_of(channels, bgr);
    return pixels;
}

// A render on one thread whose smoothing takes fewer window taps than this
// (about two 1920 x 1080 pictures with the library's radius of 3, a quarter
// of a second on one core) is brief enough to run unwatched.
constexpr double kBriefTaps = 2.0 * 1920 * 1080 * 49;

bool brief(const Pixels& source, const Look& look, long long threads) {
    if (threads != 1) return false;
    const double window = 2.0 * look.value.smooth_radius + 1;
    // Width becomes a double first, so the product cannot overflow an integer. One 1920 x 1080
    // picture at radius 3 takes 2073600 * 49 = 101606400 taps, a quarter of the limit; four of
    // them reach it exactly and are no longer brief.
    return static_cast<double>(source.width) * source.height * window * window < kBriefTaps;
}

}  // namespace

posterink_options call_options(long long threads) {
    posterink_options options;
    posterink_options_default(&options);
    // Tested while still 64 bits wide, since 4294967297 would narrow to 1. Zero and negative
    // counts that fit are passed on to the library.
    if (threads < std::numeric_limits<std::int32_t>::min() ||
        threads > std::numeric_limits<std::int32_t>::max()) {
        throw py::value_error("threads out of range: " + std::to_string(threads));
    }
    options.threads = static_cast<std::int32_t>(threads);
    return options;
}

py::array render(py::array image, const Look& look, bool bgr, long long threads,
                 py::object progress, py::object out) {
    // Every check comes before the copy of a view that is not packed, which
    // may be far larger than the array it views (a broadcast one).
    const int channels = channels_of(image, "image");
    check_size(image, "image");

    py::array poster;
    int poster_channels = channels;
    if (!out.is_none()) {
        if (!py::isinstance<py::array>(out)) {
            throw py::value_error("out must be a numpy array, not " +
                                  py::type::handle_of(out).attr("__name__").cast<std::string>());
        }
        poster = py::reinterpret_borrow<py::array>(out);
        poster_channels = channels_of(poster, "out");
        if (poster.shape(0) != image.shape(0) || poster.shape(1) != image.shape(1)) {
            throw py::value_error("out must have the image's height and width, " +
                                  std::to_string(image.shape(0)) + " x " +
                                  std::to_string(image.shape(1)) + ", not " +
                                  std::to_string(poster.shape(0)) + " x " +
                                  std::to_string(poster.shape(1)));
        }
        if (!poster.writeable()) throw py::value_error("out must be writable");
        if (!packed(poster, poster_channels)) {
            throw py::value_error("out's pixels must lie side by side, each pixel's bytes in a row "
                                  "(any step between rows), as in a C-ordered array or a row slice of one");
        }
    }
    posterink_options options = call_options(threads);

    if (!packed(image, channels)) {
        image = py::array::ensure(image, py::array::c_style);
        if (!image) throw py::error_already_set();
    }
    const Pixels source = describe(image, channels, bgr);
    if (out.is_none()) {
        std::vector<py::ssize_t> shape(image.shape(), image.shape() + image.ndim());
        poster = py::array(image.dtype(), shape);
    }
    const Pixels target = describe(poster, poster_channels, bgr);

    ProgressBridge bridge(progress);
    bridge.attach(&options, brief(source, look, threads));
    posterink_error error{};
    posterink_status status;
    {
        py::gil_scoped_release released;
        status = posterink_render(source.top, source.width, source.height, source.stride,
                                  source.layout, target.top, target.stride, target.layout,
                                  &look.value, &options, &error);
    }
    bridge.finish(status, error);
    return poster;
}

}  // namespace posterink::python
