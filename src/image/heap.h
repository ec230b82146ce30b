// The one pair of functions through which the conversion obtains and releases
// heap blocks. The library links heap.cpp (plain malloc/free); the tests link
// their own pair instead, so that any chosen request can be made to fail.
#ifndef POSTERINK_IMAGE_HEAP_H
#define POSTERINK_IMAGE_HEAP_H

#include <cstddef>
#include <memory>

namespace posterink {

// Returns null when the block cannot be obtained (a zero-byte request is served
// as a one-byte one, so null always means failure).
void* heap_alloc(std::size_t bytes);
void heap_free(void* block);

struct HeapDeleter {
    void operator()(void* block) const { heap_free(block); }
};

// Owner of one heap block, for code that must release it on every path out.
template <typename T>
using HeapPtr = std::unique_ptr<T, HeapDeleter>;

}  // namespace posterink

#endif
