// Input files opened by their UTF-8 names.
#ifndef POSTERINK_IMAGE_INPUT_FILE_H
#define POSTERINK_IMAGE_INPUT_FILE_H

#include <cstdio>

namespace posterink {

// Opens path (UTF-8) for binary reading; null when it cannot be opened. POSIX
// systems take the name as it is (input_file.cpp); Windows opens it through
// the wide file API (input_file_windows.cpp), so that a name with characters
// outside the ANSI code page opens too.
std::FILE* open_input_file(const char* path);

}  // namespace posterink

#endif
