#include "image/windows_path.h"

#include <windows.h>

#include <climits>
#include <cstring>

namespace posterink {

WindowsPath windows_path(const char* path) {
    if (path == nullptr) return nullptr;
    const std::size_t bytes = std::strlen(path) + 1;
    if (bytes > INT_MAX) return nullptr;
    // One UTF-16 unit per byte at most: a character of k UTF-8 bytes takes
    // one unit, or two for four bytes.
    WindowsPath wide(static_cast<wchar_t*>(std::malloc(bytes * sizeof(wchar_t))));
    if (!wide) return nullptr;
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, static_cast<int>(bytes),
                            wide.get(), static_cast<int>(bytes)) == 0) {
        return nullptr;
    }
    return wide;
}

}  // namespace posterink
