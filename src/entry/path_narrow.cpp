#include "entry/path_narrow.h"

#include <cstdint>
#include <limits>
#include <type_traits>

#include "image/shown_name.h"

namespace posterink {

namespace {

// Four UTF-8 bytes cover any one code unit, whether wchar_t holds UTF-32 (as on
// Linux) or UTF-16 (where a surrogate pair of two units takes four bytes).
constexpr std::size_t kMaxBytesPerUnit = 4;

char* put_utf8(char* out, std::uint32_t cp) {
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

bool is_high_surrogate(std::uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(std::uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
bool is_scalar(std::uint32_t u) { return u <= 0x10FFFF && !is_high_surrogate(u) && !is_low_surrogate(u); }

// The code point at path[*i], a surrogate pair joined where wchar_t holds
// UTF-16; *i moves past it. Anything else comes back as the unit itself.
std::uint32_t next_code_point(const wchar_t* path, std::size_t n, std::size_t* i) {
    // Through the unsigned type of the same width, so a negative wchar_t
    // (possible where it is signed) is out of range rather than small.
    std::uint32_t unit = static_cast<std::make_unsigned_t<wchar_t>>(path[(*i)++]);
    if (sizeof(wchar_t) == 2 && is_high_surrogate(unit) && *i < n) {
        const std::uint32_t next = static_cast<std::make_unsigned_t<wchar_t>>(path[*i]);
        if (is_low_surrogate(next)) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
            ++*i;
        }
    }
    return unit;
}

}  // namespace

NarrowPath path_to_narrow(const wchar_t* path) {
    NarrowPath narrow;
    if (path == nullptr) return narrow;
    const std::size_t n = std::wcslen(path);
    if (n > (std::numeric_limits<std::size_t>::max() - 3) / kMostShownCharacterBytes) {
        return narrow;
    }
    bool text = true;
    std::size_t shown_bytes = 3;  // the quotes and the terminator
    for (std::size_t i = 0; i < n;) {
        const std::uint32_t cp = next_code_point(path, n, &i);
        text = text && is_scalar(cp);
        shown_bytes += shown_character(cp, nullptr);
    }
    narrow.is_name = text;
    narrow.text.reset(static_cast<char*>(heap_alloc(text ? kMaxBytesPerUnit * n + 1 : shown_bytes)));
    if (!narrow.text) return narrow;

    char* out = narrow.text.get();
    if (!text) *out++ = '\'';
    for (std::size_t i = 0; i < n;) {
        const std::uint32_t cp = next_code_point(path, n, &i);
        out = text ? put_utf8(out, cp) : out + shown_character(cp, out);
    }
    if (!text) *out++ = '\'';
    *out = '\0';
    return narrow;
}

}  // namespace posterink
