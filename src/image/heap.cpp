#include "image/heap.h"

#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace posterink {

#if defined(__linux__) && defined(MADV_HUGEPAGE)
namespace {

// A raster of a large picture is touched page by page on one thread (read
// into, then freed); in pages of 2 MiB it costs a few hundred faults and
// page-table entries instead of thousands. Smaller blocks keep plain malloc,
// so that a small picture's memory stays what it was.
constexpr std::size_t kLargePage = std::size_t{2} << 20;
constexpr std::size_t kLargeBlockBytes = 8 * kLargePage;

}  // namespace
#endif

void* heap_alloc(std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes >= kLargeBlockBytes) {
        void* block = nullptr;
        if (posix_memalign(&block, kLargePage, bytes) != 0) return nullptr;
        // Only advice: where the system keeps large pages off, the block is
        // served in small ones as before.
        madvise(block, bytes - bytes % kLargePage, MADV_HUGEPAGE);
        return block;
    }
#endif
    return std::malloc(bytes == 0 ? 1 : bytes);
}

void heap_free(void* block) {
    std::free(block);
}

}  // namespace posterink
