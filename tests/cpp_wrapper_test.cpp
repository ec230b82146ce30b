// posterink.hpp: the C++ wrapper gives the C API's bytes and turns its
// failures into exceptions.
#include "posterink.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Pixels = std::vector<std::uint8_t>;

Pixels gradient(std::int32_t width, std::int32_t height) {
    Pixels p(static_cast<std::size_t>(width) * height * 3);
    // The i / 97 term moves the pattern on by one every 97 bytes, so it does not simply repeat
    // after 256: byte 97 is (679 + 1) % 256 = 168.
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>((i * 7 + i / 97) % 256);
    return p;
}

TEST(CppWrapper, RendersTheBytesOfTheCCall) {
    const std::int32_t w = 21, h = 40;
    const Pixels src = gradient(w, h);
    posterink_look look;
    // The order matters: the defaults fill the struct, the style replaces them, and the single
    // setting comes last so that the style cannot overwrite it. The wrapper's chained calls below
    // take the same path.
    posterink_look_default(&look);
    posterink_look_from_style(&look, "soft", nullptr);
    posterink_look_set(&look, "levels", 5, nullptr);
    Pixels expected(src.size());
    ASSERT_EQ(posterink_render(src.data(), w, h, 3 * w, POSTERINK_LAYOUT_RGB, expected.data(),
                               3 * w, POSTERINK_LAYOUT_RGB, &look, nullptr, nullptr),
              POSTERINK_OK);

    Pixels out(src.size());
    int calls = 0;
    posterink::Options options;
    // The C call above asks for no thread count, so equal bytes also show that three threads do
    // not change the picture.
    options.threads = 3;
    // The count is raised before it is compared, so the callback returns true each time and the
    // render goes on to its end.
    options.progress = [&calls](double) { return ++calls > 0; };
    posterink::render(src.data(), w, h, 3 * w, POSTERINK_LAYOUT_RGB, out.data(), 3 * w,
                      POSTERINK_LAYOUT_RGB, posterink::Look::style("soft").set("levels", 5),
                      options);
    EXPECT_EQ(out, expected);
    EXPECT_GT(calls, 0);
    // A fresh Look still has the default of 8; the 5 set above stayed with its own object.
    EXPECT_EQ(posterink::Look().get("levels"), 8);
    EXPECT_EQ(posterink::version(), "1.0.0.1");
    EXPECT_EQ(posterink::api_level(), POSTERINK_API_LEVEL);
}

TEST(CppWrapper, FailuresThrowTheStatusAndMessage) {
    try {
        posterink::Look().set("levels", 1);
        // Reached only if nothing was thrown; without it the test would pass silently.
        ADD_FAILURE() << "no exception";
    } catch (const posterink::Error& e) {
        EXPECT_EQ(e.status(), POSTERINK_INVALID_ARGUMENT);
        EXPECT_STREQ(e.what(), "levels must be from 2 to 256, not 1");
    }
    EXPECT_THROW(posterink::Look::style("neon"), posterink::Error);

    const std::int32_t w = 9, h = 70;
    const Pixels src = gradient(w, h);
    // The fill of 0x33 tells a cleared output from an untouched one: after a cancelled render each
    // byte must be 0.
    Pixels out(src.size(), 0x33);
    posterink::Options cancel;
    cancel.progress = [](double) { return false; };
    try {
        posterink::render(src.data(), w, h, 3 * w, POSTERINK_LAYOUT_RGB, out.data(), 3 * w,
                          POSTERINK_LAYOUT_RGB, posterink::Look(), cancel);
        ADD_FAILURE() << "no exception";
    } catch (const posterink::Error& e) {
        EXPECT_EQ(e.status(), POSTERINK_CANCELLED);
    }
    EXPECT_EQ(out, Pixels(src.size(), 0));

    // An exception of the callback's own comes back out, the render cancelled.
    posterink::Options throwing;
    // The body has no return statement, so the return type must be written out; it would otherwise
    // be deduced as void, which the callback cannot use.
    throwing.progress = [](double) -> bool { throw std::logic_error("from the callback"); };
    // The cancelled render left zeros, so the marker is put back before the next check for zeros.
    out.assign(src.size(), 0x33);
    EXPECT_THROW(posterink::render(src.data(), w, h, 3 * w, POSTERINK_LAYOUT_RGB, out.data(),
                                   3 * w, POSTERINK_LAYOUT_RGB, posterink::Look(), throwing),
                 std::logic_error);
    EXPECT_EQ(out, Pixels(src.size(), 0));
}

}  // namespace
