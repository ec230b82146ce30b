/*
 * Turns results into a status and a message: fail formats the text and hands the status back, so a
 * check can report and return in one statement. A null error loses only the text.
 */
#include "entry/status.h"

#include <cstdarg>
#include <cstdio>

namespace posterink {

posterink_status fail(posterink_error* error, posterink_status status, const char* format, ...) {
    if (error != nullptr) {
        std::va_list args;
        va_start(args, format);
        // Cuts the text at the buffer's size and still ends it with a null, which the loop below
        // relies on to stop.
        std::vsnprintf(error->message, sizeof error->message, format, args);
        va_end(args);
        // Names from the caller may hold anything; the message stays one line.
        for (char* c = error->message; *c != '\0'; ++c) {
            // Where char is signed, bytes from 0x80 up would compare below 0x20 without the cast,
            // and UTF-8 names would turn into question marks.
            if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f) *c = '?';
        }
    }
    return status;
}

posterink_status check_struct_size(const char* whose, std::uint32_t struct_size,
                                   std::size_t first, std::size_t own, const char* filler,
                                   posterink_error* error) {
    // With first 40 and own 56, sizes 40 to 56 pass, while 39 and 57 are refused.
    if (struct_size < first) {
        return fail(error, POSTERINK_INVALID_ARGUMENT,
                    "%s struct_size is %u, less than the first level's %zu bytes: fill it with %s",
                    whose, static_cast<unsigned>(struct_size), first, filler);
    }
    if (struct_size > own) {
        return fail(error, POSTERINK_INVALID_ARGUMENT,
                    "%s struct_size is %u, more than this library's %zu bytes: it comes from a "
                    "later PosterInk",
                    whose, static_cast<unsigned>(struct_size), own);
    }
    return POSTERINK_OK;
}

posterink_status succeed(posterink_error* error) {
    if (error != nullptr) error->message[0] = '\0';
    return POSTERINK_OK;
}

}  // namespace posterink

extern "C" const char* posterink_status_string(posterink_status status) {
    switch (status) {
        case POSTERINK_OK: return "success";
        case POSTERINK_INVALID_ARGUMENT: return "invalid argument";
        case POSTERINK_OUT_OF_MEMORY: return "out of memory";
        case POSTERINK_CANCELLED: return "cancelled";
        case POSTERINK_IO_ERROR: return "I/O error";
    }
    // Reached by a value outside the cases, which a C caller can pass.
    return "unknown status";
}
