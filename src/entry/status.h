// Results of the in-memory API: a status and the one-line message beside it.
#ifndef POSTERINK_ENTRY_STATUS_H
#define POSTERINK_ENTRY_STATUS_H

#include <cstddef>
#include <cstdint>

#include "posterink.h"

namespace posterink {

// Writes the message (printf-style, cut to fit, no newline) into error unless
// it is null, and returns status.
#if defined(__GNUC__)
__attribute__((format(printf, 3, 4)))
#endif
posterink_status fail(posterink_error* error, posterink_status status, const char* format, ...);

// POSTERINK_OK when a structure's struct_size lies from first (the end of the
// first level's fields) to own (this library's structure); otherwise the
// message says why, with whose ("the look's") and filler (the function that
// fills the structure).
posterink_status check_struct_size(const char* whose, std::uint32_t struct_size,
                                   std::size_t first, std::size_t own, const char* filler,
                                   posterink_error* error);

// Empties error's message unless error is null; returns POSTERINK_OK.
posterink_status succeed(posterink_error* error);

}  // namespace posterink

#endif
