#include "entry/path_narrow.h"

#include <cstdint>
#include <limits>
#include <type_traits>

#include "image/heap.h"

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

}  // namespace

char* path_to_narrow(const wchar_t* path) {
    if (path == nullptr) return nullptr;
    const std::size_t n = std::wcslen(path);
    if (n > (std::numeric_limits<std::size_t>::max() - 1) / kMaxBytesPerUnit) return nullptr;
    char* narrow = static_cast<char*>(heap_alloc(kMaxBytesPerUnit * n + 1));
    if (narrow == nullptr) return nullptr;

    char* out = narrow;
    for (std::size_t i = 0; i < n; ++i) {
        // Through the unsigned type of the same width, so a negative wchar_t
        // (possible where it is signed) is out of range rather than small.
        std::uint32_t unit = static_cast<std::make_unsigned_t<wchar_t>>(path[i]);
        if (sizeof(wchar_t) == 2 && is_high_surrogate(unit) && i + 1 < n) {
            const std::uint32_t next = static_cast<std::make_unsigned_t<wchar_t>>(path[i + 1]);
            if (is_low_surrogate(next)) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
                ++i;
            }
        }
        const bool scalar = unit <= 0x10FFFF && !is_high_surrogate(unit) && !is_low_surrogate(unit);
        out = put_utf8(out, scalar ? unit : '?');
    }
    *out = '\0';
    return narrow;
}

}  // namespace posterink
