#include "image/heap.h"

#include <cstdlib>

namespace posterink {

void* heap_alloc(std::size_t bytes) {
    return std::malloc(bytes == 0 ? 1 : bytes);
}

void heap_free(void* block) {
    std::free(block);
}

}  // namespace posterink
