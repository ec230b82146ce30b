// The speed figures' baseline, the conversion written as its formulas read in
// plain C (bench/), writes the library's bytes: it is the same conversion.
#include <gtest/gtest.h>

#include <string>

#include "literal_posterink.h"
#include "posterink.h"
#include "support/bmp_fixture.h"
#include "support/test_files.h"

namespace posterink {
namespace {

using testing::Bytes;
using testing::make_bmp;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

struct Picture {
    const char* name;
    Bytes file;
};

TEST(LiteralBaseline, WritesTheLibrarysBytes) {
    const Picture pictures[] = {
        {"sample", read_file(POSTERINK_SAMPLE_BMP)},
        {"noise 1", make_bmp(97, 61, 7)},
        {"noise 2", make_bmp(1, 1, 3)},
        {"noise 3", make_bmp(5, 2, 11)},
    };
    TempDir dir;
    const std::string in = dir.file("in.bmp");
    const std::string ours = dir.file("ours.bmp");
    const std::string literal = dir.file("literal.bmp");
    const std::wstring in_wide(in.begin(), in.end());
    const std::wstring ours_wide(ours.begin(), ours.end());
    for (const Picture& picture : pictures) {
        SCOPED_TRACE(picture.name);
        ASSERT_FALSE(picture.file.empty());
        write_file(in, picture.file);
        ASSERT_EQ(PosterInk(in_wide.c_str(), ours_wide.c_str()), POSTERINK_SUCCESS);
        ASSERT_EQ(literal_posterink(in.c_str(), literal.c_str()), 999);
        EXPECT_EQ(read_file(literal), read_file(ours));
    }
}

}  // namespace
}  // namespace posterink
