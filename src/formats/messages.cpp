// The readers' and writers' one-line messages.
#include "formats/messages.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "image/shown_name.h"

namespace posterink::formats {
namespace {

// Formats printf-style arguments into the readers' and writers' error messages. Both variadic
// entry points, fail and refuse, pass their arguments through append_formatted. The functions that
// choose words for a particular kind of bad input end in refuse, so the label and the flattening
// of line breaks are applied in one place. The constant false from fail and refuse lets a caller
// return the call itself.
void append_formatted(std::string* to, const char* format, std::va_list args) {
    std::va_list again;
    // The first vsnprintf uses up args, so a second pass over a long text needs its own copy.
    va_copy(again, args);
    char small[256];
    const int n = std::vsnprintf(small, sizeof small, format, args);
    if (n < 0) {
        va_end(again);
        return;
    }
    // n leaves out the terminating null: 255 characters still fit in small, 256 take the second
    // pass.
    if (static_cast<std::size_t>(n) < sizeof small) {
        to->append(small, static_cast<std::size_t>(n));
    } else {
        std::string whole(static_cast<std::size_t>(n) + 1, '\0');
        std::vsnprintf(whole.data(), whole.size(), format, again);
        to->append(whole.data(), static_cast<std::size_t>(n));
    }
    va_end(again);
}

}  // namespace

bool fail(std::string* message, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    *message = "Error: ";
    append_formatted(message, format, args);
    va_end(args);
    return false;
}

// The text is built in a local string before the message is touched, so arguments may point into
// the old message, and the trimming never alters the label.
bool refuse(const Reader& reader, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::string text;
    append_formatted(&text, format, args);
    va_end(args);
    // The format libraries' own words may hold line breaks: the message
    // stays one line.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    *reader.message = "Error: ";
    *reader.message += shown_name(std::string(reader.label));
    *reader.message += ": ";
    *reader.message += text;
    return false;
}

std::string joined(const char* const* names, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        // With three names, i = 1 adds a comma and i = 2 adds " and "; one name stands alone, and
        // none gives an empty string.
        if (i > 0) out += i + 1 == n ? " and " : ", ";
        out += names[i];
    }
    return out;
}

// The WebP test has to come before this call: a RIFF file of kind WEBP would be refused here too.
bool not_a_picture(const std::uint8_t* data, std::size_t size, const Reader& reader) {
    // RIFF files (WebP, WAV, AVI) name their kind in bytes 8 to 11.
    if (size >= 4 && std::memcmp(data, "RIFF", 4) == 0) {
        if (size < 12) {
            return refuse(reader,
                          "the file is cut short after %zu bytes: a RIFF file (as WebP pictures are) "
                          "that ends before it names its kind",
                          size);
        }
        bool named = true;
        // A kind with unprintable bytes is not quoted; the file falls through to the general
        // message below.
        for (std::size_t i = 8; i < 12; ++i) named = named && data[i] >= 0x20 && data[i] < 0x7F;
        if (named) {
            return refuse(reader, "a RIFF file of kind \"%.4s\", not a WebP picture",
                          reinterpret_cast<const char*>(data + 8));
        }
    }
    const std::size_t n = std::min<std::size_t>(size, 8);
    bool text = true;
    // A double quote counts as unprintable because the text is shown between quotes.
    for (std::size_t i = 0; i < n; ++i) text = text && data[i] >= 0x20 && data[i] < 0x7F && data[i] != '"';
    std::string shown;
    if (text) {
        shown = "\"" + std::string(reinterpret_cast<const char*>(data), n) + "\"";
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            // Room for a space, two digits and the null.
            char hex[4];
            std::snprintf(hex, sizeof hex, i == 0 ? "%02x" : " %02x", data[i]);
            shown += hex;
        }
    }
    return refuse(reader, "not a picture of a kind this tool reads (it begins with %s%s)",
                  shown.c_str(), size > n ? " ..." : "");
}

// The library's reader's refusals of a 24-bit bitmap, with the file's name
// and what they mean.
void explain_bitmap_refusal(const char* failure, const Reader& reader) {
    struct Meaning {
        const char* failure;
        const char* meaning;
    };
    static const Meaning kMeanings[] = {
        {"Error: read file header", "the file ends inside its BMP header"},
        {"Error: read info header", "the file ends inside its BMP header"},
        {"Error: not a BMP file", "not a BMP file"},
        {"Error: only 24-bit uncompressed BMP supported", "a BMP of a kind not supported"},
        {"Error: unsupported BMP dimensions",
         "the BMP's width or height is zero, negative, or too large"},
        {"Error: seek pixel data", "the BMP's pixel data offset cannot be reached"},
        {"Error: read pixel data", "the file ends before its pixel data does"},
        {"Error: OOM reading BMP", "no memory for the picture"},
    };
    for (const Meaning& m : kMeanings) {
        if (std::strcmp(failure, m.failure) == 0) {
            refuse(reader, "%s", m.meaning);
            return;
        }
    }
    // Wording not in the table is passed on without its prefix, which refuse adds again; failure
    // must therefore be non-null and begin with "Error: ".
    refuse(reader, "%s", failure + std::strlen("Error: "));
}

}  // namespace posterink::formats
