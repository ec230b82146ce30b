#include "entry/path_narrow.h"

#include <gtest/gtest.h>

#include <string>

#include "image/heap.h"
#include "support/failing_heap.h"

namespace posterink {
namespace {

using testing::HeapFailure;
using testing::live_heap_blocks;

std::string narrow(const wchar_t* wide) {
    const HeapPtr<char> out(path_to_narrow(wide));
    return out ? std::string(out.get()) : std::string("<null>");
}

struct Case {
    std::wstring wide;
    std::string utf8;
};

TEST(PathNarrow, EncodesScalarValuesAsUtf8AndOthersAsQuestionMarks) {
    const Case cases[] = {
        {L"", ""},
        {L"plain/dir name.bmp", "plain/dir name.bmp"},
        {L"caf\u00e9", "caf\xc3\xa9"},
        {L"\u20ac", "\xe2\x82\xac"},
        {L"\U0001F600.bmp", "\xf0\x9f\x98\x80.bmp"},
        {L"\U0010FFFF", "\xf4\x8f\xbf\xbf"},
        {std::wstring(1, static_cast<wchar_t>(0xD800)) + L"x", "?x"},
        {std::wstring(1, static_cast<wchar_t>(0xDFFF)), "?"},
        {std::wstring(1, static_cast<wchar_t>(0xDBFF)), "?"},
    };
    for (const Case& c : cases) EXPECT_EQ(narrow(c.wide.c_str()), c.utf8);
    // Values beyond Unicode exist only where wchar_t holds whole code points
    // (UTF-32, as on Linux); a 16-bit wchar_t (UTF-16, as on Windows) cannot
    // hold them.
    if (sizeof(wchar_t) == 4) {
        EXPECT_EQ(narrow(std::wstring(1, static_cast<wchar_t>(0x110000)).c_str()), "?");
        EXPECT_EQ(narrow((std::wstring(1, static_cast<wchar_t>(-1)) + L"a").c_str()), "?a");
    }
    EXPECT_EQ(live_heap_blocks(), 0);
}

TEST(PathNarrow, NullStaysNull) { EXPECT_EQ(path_to_narrow(nullptr), nullptr); }

TEST(PathNarrow, FourBytesForEveryUnitFitInTheBuffer) {
    // The widest case: every unit needs four bytes where wchar_t holds code
    // points, three (a character below U+10000) where it holds UTF-16 units.
    const bool utf32 = sizeof(wchar_t) == 4;
    const std::wstring wide(1000, static_cast<wchar_t>(utf32 ? 0x1F600 : 0xFFFD));
    const std::string out = narrow(wide.c_str());
    EXPECT_EQ(out.size(), utf32 ? 4000u : 3000u);
}

TEST(PathNarrow, NoMemoryGivesNull) {
    HeapFailure fail(1);
    EXPECT_EQ(path_to_narrow(L"a.bmp"), nullptr);
    EXPECT_EQ(live_heap_blocks(), 0);
}

}  // namespace
}  // namespace posterink
