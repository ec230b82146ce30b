// The shared library as a host meets it: loaded by path, PosterInk found by name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "support/bmp_fixture.h"
#include "support/test_files.h"

namespace posterink {
namespace {

using testing::TempDir;

TEST(SharedLibrary, HostLoadsItAndConvertsByName) {
    void* library = dlopen(POSTERINK_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using Entry = int (*)(const wchar_t*, const wchar_t*);
    const auto entry = reinterpret_cast<Entry>(dlsym(library, "PosterInk"));
    ASSERT_NE(entry, nullptr);
    // Internals are not reachable by name.
    EXPECT_EQ(dlsym(library, "_ZN9posterink10load_bmp24EPKcPiS2_S2_"), nullptr);

    TempDir dir;
    testing::write_file(dir.file("in.bmp"), testing::make_bmp(9, 7));
    const std::string in = dir.file("in.bmp");
    const std::string out = dir.file("out.bmp");
    EXPECT_EQ(entry(std::wstring(in.begin(), in.end()).c_str(),
                    std::wstring(out.begin(), out.end()).c_str()),
              999);
    EXPECT_EQ(testing::read_file(out).size(), 54u + 7 * 28);
    EXPECT_EQ(dlclose(library), 0);
}

}  // namespace
}  // namespace posterink
