// Arbitrary arguments and pixels through posterink_render: sizes, layouts,
// strides either way, in place or apart, thread counts and knob values from
// the input. Each picture lies in a block of exactly the bytes its rows span,
// so that the sanitizer sees any read or write past them. A refused argument
// leaves the destination as it was; any status leaves the bytes between its
// rows as they were; a failure's message is one line.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "posterink.h"

namespace {

using posterink::fuzz::require;

// Reads the input a byte at a time, zeros once it is used up.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
    const std::uint8_t* rest(std::size_t* size) const {
        *size = size_ - at_;
        return data_ + at_;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// A picture's rows in a block of exactly the bytes they span.
struct Rows {
    std::vector<std::uint8_t> block;
    std::uint8_t* top = nullptr;
    std::ptrdiff_t stride = 0;
    std::size_t row = 0;

    Rows(std::int32_t height, std::size_t row_bytes, std::ptrdiff_t magnitude, bool bottom_up)
        : block(static_cast<std::size_t>(height - 1) * static_cast<std::size_t>(magnitude) +
                    row_bytes,
                0xa5),
          stride(bottom_up ? -magnitude : magnitude),
          row(row_bytes) {
        top = block.data() +
              (bottom_up ? static_cast<std::size_t>(height - 1) * static_cast<std::size_t>(magnitude) : 0);
    }

    // Whether byte i of the block lies in a row's pixels.
    bool in_row(std::size_t i, std::int32_t height) const {
        for (std::int32_t y = 0; y < height; ++y) {
            const std::size_t at = static_cast<std::size_t>(top + y * stride - block.data());
            if (i >= at && i < at + row) return true;
        }
        return false;
    }
};

const char* const kKnobs[] = {"levels", "smooth_radius", "sigma_space", "sigma_color",
                              "outline", "edge_threshold", "outline_width", "darken"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    const std::int32_t width = 1 + in.next() % 40;
    const std::int32_t height = 1 + in.next() % 40;
    // Layouts 0 and 6 are none: refused.
    const auto src_layout = static_cast<posterink_layout>(in.next() % 7);
    const auto dst_layout = static_cast<posterink_layout>(in.next() % 7);
    const std::uint8_t shape = in.next();
    const bool src_bottom_up = shape & 1;
    const bool dst_bottom_up = shape & 2;
    const bool in_place = shape & 4;
    const bool short_stride = (shape & 0x38) == 0x38;  // one in eight: refused
    const std::ptrdiff_t src_pad = in.next() % 9;
    const std::ptrdiff_t dst_pad = in.next() % 9;
    posterink_options options;
    posterink_options_default(&options);
    options.threads = in.next() % 5;
    posterink_look look;
    posterink_look_default(&look);
    // Two knobs set from the input; a value out of range is refused by set
    // and leaves the knob as it was.
    for (int k = 0; k < 2; ++k) {
        const char* knob = kKnobs[in.next() % 8];
        const double value = static_cast<double>(static_cast<std::int8_t>(in.next())) +
                             in.next() / 64.0;
        posterink_look_set(&look, knob, value, nullptr);
    }
    // Wide windows cost time: keep each run short.
    if (look.smooth_radius > 4) look.smooth_radius = 4;
    if (look.outline_width > 8) look.outline_width = 8;

    const int src_bytes = posterink_layout_bytes(src_layout) ? posterink_layout_bytes(src_layout) : 3;
    const int dst_bytes = posterink_layout_bytes(dst_layout) ? posterink_layout_bytes(dst_layout) : 3;
    const std::size_t src_row = static_cast<std::size_t>(width) * src_bytes;
    const std::size_t dst_row = static_cast<std::size_t>(width) * dst_bytes;
    const std::ptrdiff_t src_stride = static_cast<std::ptrdiff_t>(src_row) + src_pad -
                                      (short_stride ? src_pad + 1 : 0);
    Rows src(height, src_row, src_stride < static_cast<std::ptrdiff_t>(src_row)
                                  ? static_cast<std::ptrdiff_t>(src_row)
                                  : src_stride,
             src_bottom_up);
    std::size_t left = 0;
    const std::uint8_t* pixels = in.rest(&left);
    for (std::size_t i = 0; i < src.block.size() && left > 0; ++i) src.block[i] = pixels[i % left];

    Rows apart(height, dst_row, static_cast<std::ptrdiff_t>(dst_row) + dst_pad, dst_bottom_up);
    Rows& dst = in_place ? src : apart;
    const std::vector<std::uint8_t> before = dst.block;
    const std::ptrdiff_t dst_stride = in_place ? src_stride * (src_bottom_up ? -1 : 1) : dst.stride;
    const posterink_layout out_layout = in_place ? src_layout : dst_layout;

    posterink_error error;
    const posterink_status status = posterink_render(
        src.top, width, height, short_stride ? src_stride * (src_bottom_up ? -1 : 1) : src.stride,
        src_layout, dst.top, dst_stride, out_layout, &look, &options, &error);

    if (status == POSTERINK_OK) {
        require(error.message[0] == '\0', "no message on success");
    } else {
        require(error.message[0] != '\0', "a message on failure");
        require(std::strchr(error.message, '\n') == nullptr, "one line");
    }
    if (status == POSTERINK_INVALID_ARGUMENT) {
        require(dst.block == before, "a refused call writes nothing");
    } else {
        require(status == POSTERINK_OK, "nothing but a refusal can fail here");
        for (std::size_t i = 0; i < before.size(); ++i) {
            if (!dst.in_row(i, height)) require(dst.block[i] == before[i], "bytes between rows kept");
        }
    }
    return 0;
}
