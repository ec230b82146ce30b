// Telling picture formats apart by their first bytes, and the readers of
// each format this build has.
#ifndef POSTERINK_FORMATS_SNIFF_H
#define POSTERINK_FORMATS_SNIFF_H

#include <cstddef>
#include <cstdint>

#include "formats/codecs.h"

namespace posterink::formats {

// The size of the headers the library's own bitmap reader reads first.
constexpr std::size_t kBmpHeadersBytes = 54;

using Decoder = bool (*)(const std::uint8_t*, std::size_t, const Reader&, Picture*);
using Inspect = Inspection (*)(const std::uint8_t*, std::size_t, std::uint64_t, const Reader&,
                               Claim*);

// A format this tool reads where its library was found, and the library it
// needs where not.
struct Format {
    const char* (*kind)(const std::uint8_t*, std::size_t);  // the name, or null
    Inspect inspect;                                           // null when not built
    Decoder decode;                                            // null when not built
    const char* library;
    const char* package;
};

// The format the first bytes are of (PNG, JPEG, WebP, TIFF or a HEIF kind),
// with its name in *name; null for any other content, bitmaps included.
const Format* format_of(const std::uint8_t* data, std::size_t size, const char** name);

// The name of a format that is recognised and refused (GIF, PDF, ...), or null.
const char* unsupported_format(const std::uint8_t* data, std::size_t size);

// A bitmap with the 12-byte OS/2 header, shorter than the library's headers.
bool is_core_bmp(const std::uint8_t* data, std::size_t size);

// A file the library's own reader takes in full, or refuses in its own
// words: anything that starts as no other format known here does and is not
// one of the bitmap kinds only this subsystem reads.
bool for_library_reader(const std::uint8_t* head, std::size_t size);

// The inspector for the first bytes of a file, null for content that is
// refused, or taken for a bitmap, from the first bytes alone.
Inspect inspector_for(const std::uint8_t* head, std::size_t size);

}  // namespace posterink::formats

#endif
