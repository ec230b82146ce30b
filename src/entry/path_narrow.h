// Wide-character paths to the narrow file names the file routines open.
#ifndef POSTERINK_ENTRY_PATH_NARROW_H
#define POSTERINK_ENTRY_PATH_NARROW_H

#include <cwchar>

namespace posterink {

// Returns a new heap block holding path as null-terminated UTF-8, or null for
// a null path (or when no memory is left, which the open then reports). A code
// unit that is not a Unicode scalar value becomes "?"; the conversion itself
// never fails. Release with heap_free.
char* path_to_narrow(const wchar_t* path);

}  // namespace posterink

#endif
