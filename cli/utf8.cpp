/*
 * Decodes in one pass, a sequence per turn of the loop: the lead byte sets the length and smallest
 * allowed value, continuation bytes add six bits each, and the first fault drops everything
 * decoded so far.
 */
#include "utf8.h"

#include <cstdint>

namespace posterink::cli {

std::optional<std::wstring> utf8_to_wide(const std::string& bytes) {
    std::wstring wide;
    wide.reserve(bytes.size());
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n;) {
        const auto lead = static_cast<std::uint8_t>(bytes[i]);
        std::uint32_t cp = 0;
        std::size_t extra = 0;
        std::uint32_t min = 0;
        if (lead < 0x80) {
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            cp = lead & 0x1F;
            extra = 1;
            min = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            cp = lead & 0x0F;
            extra = 2;
            min = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            cp = lead & 0x07;
            extra = 3;
            min = 0x10000;
        } else {
            return std::nullopt;
        }
        // Since i < n, the subtraction cannot wrap; a sequence cut off by the end stops here,
        // before bytes[i + k] could run past it.
        if (extra > n - i - 1) return std::nullopt;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto cont = static_cast<std::uint8_t>(bytes[i + k]);
            if ((cont & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (cont & 0x3F);
        }
        // The bytes C0 80 give cp 0, below min 0x80: overlong, so refused.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
        if (sizeof(wchar_t) == 2 && cp >= 0x10000) {
            // For example, U+1F600 leaves 0xF600, split into D83D and DE00.
            cp -= 0x10000;
            wide.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
            wide.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            wide.push_back(static_cast<wchar_t>(cp));
        }
        i += extra + 1;
    }
    return wide;
}

}  // namespace posterink::cli
