#include "entry/path_narrow.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "image/heap.h"
#include "image/shown_name.h"
#include "support/failing_heap.h"

namespace posterink {
namespace {

using testing::HeapFailure;
using testing::live_heap_blocks;

// The name, or "refused " and how the open failure shows a path that has none.
std::string narrow(const wchar_t* wide) {
    const NarrowPath out = path_to_narrow(wide);
    if (out.name() != nullptr) return out.name();
    return out.shown() != nullptr ? "refused " + std::string(out.shown()) : "<null>";
}

std::wstring unit(std::uint32_t u) { return std::wstring(1, static_cast<wchar_t>(u)); }

struct Case {
    std::wstring wide;
    std::string utf8;
};

TEST(PathNarrow, EncodesCharactersAsUtf8AndRefusesAnyOtherUnit) {
    const Case cases[] = {
        {L"", ""},
        {L"plain/dir name.bmp", "plain/dir name.bmp"},
        {L"caf\u00e9", "caf\xc3\xa9"},
        {L"\u20ac", "\xe2\x82\xac"},
        {L"\U0001F600.bmp", "\xf0\x9f\x98\x80.bmp"},
        {L"\U0010FFFF", "\xf4\x8f\xbf\xbf"},
        // Control characters are still names: only their messages escape them.
        {L"a\nb\x1b.bmp", "a\nb\x1b.bmp"},
        // No stand-in ever takes the place of what is not a character: such
        // a path has no name, only its form for the open failure's message.
        {L"x" + unit(0xD800) + L".bmp", "refused 'x\\ud800.bmp'"},
        {unit(0xDFFF), "refused '\\udfff'"},
        {unit(0xDBFF) + L"\u00e9", "refused '\\udbff\xc3\xa9'"},
        {unit(0xDC00) + unit(0xD800), "refused '\\udc00\\ud800'"},
        {unit(0xD800) + L"\n'\\", "refused '\\ud800\\n\\'\\\\'"},
    };
    for (const Case& c : cases) EXPECT_EQ(narrow(c.wide.c_str()), c.utf8);
    // Values beyond Unicode exist only where wchar_t holds whole code points
    // (UTF-32, as on Linux); a 16-bit wchar_t (UTF-16, as on Windows) cannot
    // hold them.
    if (sizeof(wchar_t) == 4) {
        EXPECT_EQ(narrow(unit(0x110000).c_str()), "refused '\\U00110000'");
        EXPECT_EQ(narrow((unit(0xFFFFFFFF) + L"z").c_str()), "refused '\\Uffffffffz'");
    }
    EXPECT_EQ(live_heap_blocks(), 0);
}

// How messages show narrow names: as they are unless they hold a control
// character or bytes that are not UTF-8.
TEST(ShownName, EscapesOnlyNamesThatAreNotPrintableText) {
    const struct {
        const char* name;
        const char* shown;
    } cases[] = {
        {"", ""},
        {"photo.png", "photo.png"},
        {"it's a \\ name.png", "it's a \\ name.png"},
        {"caf\xc3\xa9 \xf0\x9f\x98\x80.png", "caf\xc3\xa9 \xf0\x9f\x98\x80.png"},
        {"a\nb.png", "'a\\nb.png'"},
        {"\t\r\x1b[31m\x7f", "'\\t\\r\\x1b[31m\\x7f'"},
        {"it's\n\\", "'it\\'s\\n\\\\'"},
        {"c1 \xc2\x9b", "'c1 \\u009b'"},
        {"latin1 caf\xe9.png", "'latin1 caf\\xe9.png'"},
        {"cut \xe2\x82", "'cut \\xe2\\x82'"},
        {"overlong \xc0\xaf", "'overlong \\xc0\\xaf'"},
        {"surrogate \xed\xa0\x80", "'surrogate \\xed\\xa0\\x80'"},
        {"\xf4\x90\x80\x80 \xe2\x82\xac", "'\\xf4\\x90\\x80\\x80 \xe2\x82\xac'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown_name(std::string(c.name)), c.shown);
        // Too small a buffer is left alone; the size asked for is exact.
        char small[1] = {'#'};
        const std::size_t bytes = shown_name(c.name, small, 0);
        EXPECT_EQ(bytes, std::strlen(c.shown) + 1);
        EXPECT_EQ(small[0], '#');
    }
}

TEST(PathNarrow, NullStaysNull) { EXPECT_EQ(narrow(nullptr), "<null>"); }

TEST(PathNarrow, FourBytesForEveryUnitFitInTheBuffer) {
    // The widest case: every unit needs four bytes where wchar_t holds code
    // points, three (a character below U+10000) where it holds UTF-16 units.
    const bool utf32 = sizeof(wchar_t) == 4;
    const std::wstring wide(1000, static_cast<wchar_t>(utf32 ? 0x1F600 : 0xFFFD));
    const std::string out = narrow(wide.c_str());
    EXPECT_EQ(out.size(), utf32 ? 4000u : 3000u);
}

TEST(PathNarrow, NoMemoryGivesNull) {
    for (const std::wstring& path : {std::wstring(L"a.bmp"), L"a" + unit(0xD800)}) {
        HeapFailure fail(1);
        EXPECT_EQ(narrow(path.c_str()), "<null>");
    }
    EXPECT_EQ(live_heap_blocks(), 0);
}

}  // namespace
}  // namespace posterink
