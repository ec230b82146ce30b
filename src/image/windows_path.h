// Windows file names from the UTF-8 names the file routines take.
#ifndef POSTERINK_IMAGE_WINDOWS_PATH_H
#define POSTERINK_IMAGE_WINDOWS_PATH_H

#include <cstdlib>
#include <memory>

namespace posterink {

struct FreeDeleter {
    void operator()(void* block) const { std::free(block); }
};

// A name as null-terminated UTF-16. Its memory comes from malloc, not from
// heap_alloc: it belongs to the file call alone, so the conversion's own heap
// requests are the same, one for one, as on other systems.
using WindowsPath = std::unique_ptr<wchar_t[], FreeDeleter>;

// path as UTF-16, or null for a null path, a name that is not valid UTF-8 or
// no memory: the open that wanted it then fails as for a missing file.
WindowsPath windows_path(const char* path);

}  // namespace posterink

#endif
