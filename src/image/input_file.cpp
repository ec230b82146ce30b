/*
 * Opens an input for binary reading; a null path gives null.
 */
#include "image/input_file.h"

namespace posterink {

std::FILE* open_input_file(const char* path) {
    return path != nullptr ? std::fopen(path, "rb") : nullptr;
}

}  // namespace posterink
