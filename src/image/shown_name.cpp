/*
 * Builds the text a message prints for a file name, in two passes over the same decoder. The first
 * finds whether the name can stand as it is and adds up the length of its quoted form; the second
 * runs only when the name needs quotes and the caller's buffer is large enough. Both passes take a
 * character's length from shown_character, which counts the same with a null buffer as when it
 * writes, so the size returned up front is the size written.
 */
#include "image/shown_name.h"

#include <cstring>

namespace posterink {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// The code point of strict UTF-8 at s (no overlong forms, surrogates or values
// past U+10FFFF) and its length, or length 0 where s holds no such sequence.
std::size_t decode_utf8(const unsigned char* s, std::uint32_t* cp) {
    std::size_t extra = 0;
    // The lowest code point that needs this many bytes; a smaller result is an overlong form. C0
    // 80 decodes to 0, below 0x80, and is refused.
    std::uint32_t min = 0;
    std::uint32_t value = s[0];
    if (value < 0x80) {
        *cp = value;
        return 1;
    }
    if ((value & 0xE0) == 0xC0) {
        value &= 0x1F;
        extra = 1;
        min = 0x80;
    } else if ((value & 0xF0) == 0xE0) {
        value &= 0x0F;
        extra = 2;
        min = 0x800;
    } else if ((value & 0xF8) == 0xF0) {
        value &= 0x07;
        extra = 3;
        min = 0x10000;
    } else {
        // A stray continuation byte (0x80 to 0xBF) or a lead byte from 0xF8 up.
        return 0;
    }
    // The terminator is no continuation byte, so the loop stops at it.
    for (std::size_t k = 1; k <= extra; ++k) {
        if ((s[k] & 0xC0) != 0x80) return 0;
        value = (value << 6) | (s[k] & 0x3F);
    }
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *cp = value;
    return extra + 1;
}

std::size_t put(char* out, const char* text, std::size_t n) {
    if (out != nullptr) std::memcpy(out, text, n);
    return n;
}

std::size_t put_hex(char* out, char kind, std::uint32_t value, int digits) {
    char text[kMostShownCharacterBytes] = {'\\', kind};
    // Highest digit first: 0x1b in two digits is shifted by 4, then by 0, giving 1 and b.
    for (int d = 0; d < digits; ++d) text[2 + d] = kHex[(value >> (4 * (digits - 1 - d))) & 0xF];
    return put(out, text, static_cast<std::size_t>(digits) + 2);
}

bool scalar(std::uint32_t cp) { return cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF); }

}  // namespace

bool printable_character(std::uint32_t cp) { return cp >= 0x20 && !(cp >= 0x7F && cp <= 0x9F); }

std::size_t shown_character(std::uint32_t cp, char* out) {
    switch (cp) {
        case '\a': return put(out, "\\a", 2);
        case '\b': return put(out, "\\b", 2);
        case '\t': return put(out, "\\t", 2);
        case '\n': return put(out, "\\n", 2);
        case '\v': return put(out, "\\v", 2);
        case '\f': return put(out, "\\f", 2);
        case '\r': return put(out, "\\r", 2);
        case '\\': return put(out, "\\\\", 2);
        case '\'': return put(out, "\\'", 2);
        default: break;
    }
    if (cp < 0x80 && printable_character(cp)) {
        const char c = static_cast<char>(cp);
        return put(out, &c, 1);
    }
    if (cp < 0x80) return put_hex(out, 'x', cp, 2);
    if (!scalar(cp) || !printable_character(cp)) {
        return cp <= 0xFFFF ? put_hex(out, 'u', cp, 4) : put_hex(out, 'U', cp, 8);
    }
    char utf8[4];
    std::size_t n = 0;
    if (cp < 0x800) {
        utf8[n++] = static_cast<char>(0xC0 | (cp >> 6));
    } else if (cp < 0x10000) {
        utf8[n++] = static_cast<char>(0xE0 | (cp >> 12));
        utf8[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    } else {
        utf8[n++] = static_cast<char>(0xF0 | (cp >> 18));
        utf8[n++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        utf8[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    }
    utf8[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    return put(out, utf8, n);
}

std::size_t shown_name(const char* name, char* out, std::size_t capacity) {
    const auto* s = reinterpret_cast<const unsigned char*>(name);
    const std::size_t length = std::strlen(name);
    bool plain = true;
    std::size_t quoted = 2;  // the quotes
    for (std::size_t i = 0; i < length;) {
        std::uint32_t cp = 0;
        const std::size_t n = decode_utf8(s + i, &cp);
        if (n == 0) {
            plain = false;
            quoted += 4;  // \xHH
            ++i;
            continue;
        }
        // A quote or a backslash is printable and leaves the name plain; it is escaped only when
        // something else forces the quotes.
        plain = plain && printable_character(cp);
        quoted += shown_character(cp, nullptr);
        i += n;
    }
    const std::size_t bytes = (plain ? length : quoted) + 1;
    // A short buffer gets nothing, not even a terminator; the caller can allocate the returned
    // size and call again.
    if (out == nullptr || capacity < bytes) return bytes;
    if (plain) {
        std::memcpy(out, name, bytes);
        return bytes;
    }
    char* at = out;
    *at++ = '\'';
    for (std::size_t i = 0; i < length;) {
        std::uint32_t cp = 0;
        const std::size_t n = decode_utf8(s + i, &cp);
        if (n == 0) {
            at += put_hex(at, 'x', s[i], 2);
            ++i;
            continue;
        }
        at += shown_character(cp, at);
        i += n;
    }
    *at++ = '\'';
    *at = '\0';
    return bytes;
}

}  // namespace posterink
