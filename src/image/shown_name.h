// How messages show a file's name. A name of printable UTF-8 is shown as it
// is; any other (one holding a control character, bytes that are not UTF-8,
// or a wide name that is not text) between single quotes with C-style escapes
// ('a\nb.png'), so that a message stays one line and nothing in a name
// reaches a terminal as a control.
#ifndef POSTERINK_IMAGE_SHOWN_NAME_H
#define POSTERINK_IMAGE_SHOWN_NAME_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace posterink {

// Writes the shown form of name, null-terminated, into out when it holds
// capacity bytes or more; returns the bytes it takes, the terminator
// included. out may be null with capacity 0.
std::size_t shown_name(const char* name, char* out, std::size_t capacity);

// One character of a name shown between quotes, written into out unless it
// is null; returns its bytes (at most kMostShownCharacterBytes). cp may be any
// value: one that is no Unicode scalar value (a lone surrogate, a value past
// U+10FFFF) is shown as \uXXXX or \UXXXXXXXX.
constexpr std::size_t kMostShownCharacterBytes = 10;
std::size_t shown_character(std::uint32_t cp, char* out);

// Whether a Unicode scalar value is shown as it is: anything but a C0 or C1
// control character and DEL.
bool printable_character(std::uint32_t cp);

// The same as a string, for the tool's messages.
inline std::string shown_name(const std::string& name) {
    std::string shown(shown_name(name.c_str(), nullptr, 0), '\0');
    shown_name(name.c_str(), shown.data(), shown.size());
    shown.pop_back();
    return shown;
}

// For messages that quote every name: a name shown as it is, between single
// quotes; any other in its shown form, quoted already.
inline std::string quoted_name(const std::string& name) {
    std::string shown = shown_name(name);
    return shown == name ? "'" + name + "'" : shown;
}

}  // namespace posterink

#endif
