// Windows: the library's own choice of Highway target (no libhwy there) must
// reach the kernel of the target it offers, or the tests that run the
// certified pass "on every target" would run one target many times.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cstdio>
#include <string>

#include "filters/bilateral/certified.h"

namespace posterink {
namespace {

TEST(HighwayTargetsWindows, EachTargetThisProcessorHasRunsItsOwnKernel) {
    std::string ran;
    for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        EXPECT_STREQ(certified_target_name(), hwy::TargetName(target));
        ran += std::string(" ") + hwy::TargetName(target);
    }
    hwy::SetSupportedTargetsForTest(0);
    std::printf("certified pass kernels run here:%s\n", ran.c_str());
    // Without a test mask the best target this processor has is chosen.
    EXPECT_STREQ(certified_target_name(),
                 hwy::TargetName(hwy::SupportedAndGeneratedTargets().front()));
}

}  // namespace
}  // namespace posterink
