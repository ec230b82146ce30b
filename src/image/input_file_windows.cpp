// Windows: the UTF-8 name back to UTF-16 for _wfopen, which reaches every
// name the file system holds; the ANSI fopen would lose what the code page
// cannot spell.
#include "image/input_file.h"

#include "image/windows_path.h"

namespace posterink {

std::FILE* open_input_file(const char* path) {
    const WindowsPath wide = windows_path(path);
    return wide ? _wfopen(wide.get(), L"rb") : nullptr;
}

}  // namespace posterink
