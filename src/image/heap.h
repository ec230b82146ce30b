// The one pair of functions through which the conversion obtains and releases
// heap blocks. The library links heap.cpp (plain malloc/free); the tests link
// their own pair instead, so that any chosen request can be made to fail.
#ifndef POSTERINK_IMAGE_HEAP_H
#define POSTERINK_IMAGE_HEAP_H

#include <cstddef>
#include <cstdint>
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

// A plane of width * height bytes, or null.
inline HeapPtr<std::uint8_t> heap_alloc_plane(std::int32_t width, std::int32_t height) {
    return HeapPtr<std::uint8_t>(static_cast<std::uint8_t*>(
        heap_alloc(static_cast<std::size_t>(width) * static_cast<std::size_t>(height))));
}

}  // namespace posterink

#endif
