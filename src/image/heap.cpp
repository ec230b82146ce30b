#include "image/heap.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace posterink {

#if defined(__linux__) && defined(MADV_HUGEPAGE)
namespace {

// A raster is touched page by page on one thread (read into or written, then
// freed); in pages of 2 MiB it costs a few faults and page-table entries
// instead of hundreds or thousands. A block gets them from 4 MiB on, rounded
// up to whole large pages when that adds at most an eighth (a 1920 x 1080
// raster of 5.93 MiB takes 6), else in the whole large pages inside it.
// Smaller blocks keep plain malloc, so that a small picture's memory stays
// what it was.
constexpr std::size_t kLargePage = std::size_t{2} << 20;
constexpr std::size_t kLargeBlockBytes = 2 * kLargePage;

}  // namespace
#endif

void* heap_alloc(std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes >= kLargeBlockBytes && bytes <= SIZE_MAX / 2) {
        const std::size_t whole = (bytes + kLargePage - 1) / kLargePage * kLargePage;
        const std::size_t advised = whole - bytes <= bytes / 8 ? whole : bytes - bytes % kLargePage;
        void* block = nullptr;
        if (posix_memalign(&block, kLargePage, advised > bytes ? advised : bytes) != 0) {
            return nullptr;
        }
        // Only advice: where the system keeps large pages off, the block is
        // served in small ones as before.
        madvise(block, advised, MADV_HUGEPAGE);
        return block;
    }
#endif
    return std::malloc(bytes == 0 ? 1 : bytes);
}

void heap_free(void* block) {
    std::free(block);
}

}  // namespace posterink
