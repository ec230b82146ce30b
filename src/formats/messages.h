// The one-line messages of the readers and writers: every refusal is
// "Error: " and the rest, without the newline, in the caller's message.
#ifndef POSTERINK_FORMATS_MESSAGES_H
#define POSTERINK_FORMATS_MESSAGES_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/picture.h"

namespace posterink::formats {

// What a reader is given: the input's name for its messages, the limits, and
// where its one message goes.
struct Reader {
    const char* label;
    const ReadLimits& limits;
    std::string* message;
};

// Sets *message to "Error: " and the formatted rest (no newline); returns false.
bool fail(std::string* message, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// Sets the reader's message to "Error: LABEL: " and the formatted rest, the
// label as messages show names (image/shown_name.h); returns false.
bool refuse(const Reader& reader, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// "A, B and C".
std::string joined(const char* const* names, std::size_t n);

// What the tool says for a file that is no picture: its first bytes, as
// text where they are printable, else in hexadecimal. Returns false.
bool not_a_picture(const std::uint8_t* data, std::size_t size, const Reader& reader);

// The library's bitmap reader's refusals of a 24-bit bitmap (failure is its
// "Error: ..." text), with the file's name and what they mean.
void explain_bitmap_refusal(const char* failure, const Reader& reader);

}  // namespace posterink::formats

#endif
