// Windows: a host that runs the x87 unit at 53 bits, as programs not started
// by MinGW's code do, gets the weights of one that runs it at 64 bits (without
// the guard a sixth of the colour table differs), and keeps its own setting.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "filters/bilateral/weights.h"

namespace posterink {
namespace {

constexpr unsigned short kPrecision53 = 0x027F;
constexpr unsigned short kPrecision64 = 0x037F;

unsigned short control_word() {
    unsigned short word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}

void set_control_word(unsigned short word) { __asm__ volatile("fldcw %0" : : "m"(word)); }

// The whole colour table of the library's look and its spatial table.
std::vector<double> weights_with(unsigned short word) {
    constexpr std::int32_t kLargest = 3 * 255 * 255;
    std::vector<double> table(kLargest + 1 + 49);
    const unsigned short before = control_word();
    set_control_word(word);
    build_colour_weights(table.data(), kLargest, 30.0);
    build_spatial_weights(table.data() + kLargest + 1, 3, 3.0);
    EXPECT_EQ(control_word(), word);
    set_control_word(before);
    return table;
}

TEST(ExpPrecisionWindows, WeightsDoNotDependOnTheHostsPrecision) {
    EXPECT_EQ(weights_with(kPrecision53), weights_with(kPrecision64));
}

}  // namespace
}  // namespace posterink
