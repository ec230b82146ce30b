// Results of the in-memory API: a status and the one-line message beside it.
#ifndef POSTERINK_ENTRY_STATUS_H
#define POSTERINK_ENTRY_STATUS_H

#include "posterink.h"

namespace posterink {

// Writes the message (printf-style, cut to fit, no newline) into error unless
// it is null, and returns status.
#if defined(__GNUC__)
__attribute__((format(printf, 3, 4)))
#endif
posterink_status fail(posterink_error* error, posterink_status status, const char* format, ...);

// Empties error's message unless error is null; returns POSTERINK_OK.
posterink_status succeed(posterink_error* error);

}  // namespace posterink

#endif
