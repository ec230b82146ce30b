/*
 * Backs heap_alloc and heap_free with malloc and free while counting in atomics that HeapFailure
 * and the query functions share. Constructing a HeapFailure zeroes the counters before arming
 * g_fail_at, so requests are numbered from that point; zero there means no failure is armed.
 */
#include "support/failing_heap.h"

#include <atomic>
#include <cstdlib>

#include "image/heap.h"

namespace {
// Atomic, since the bands of one conversion request blocks from several threads.
std::atomic<int> g_requests{0};
std::atomic<int> g_fail_at{0};
std::atomic<long> g_live{0};
std::atomic<std::size_t> g_largest{0};
}  // namespace

namespace posterink {

void* heap_alloc(std::size_t bytes) {
    const int request = ++g_requests;
    // Raises the maximum without a lock: a failed exchange reloads seen, so the loop ends once the
    // stored value is large enough.
    for (std::size_t seen = g_largest; bytes > seen && !g_largest.compare_exchange_weak(seen, bytes);) {
    }
    if (g_fail_at != 0 && request == g_fail_at) return nullptr;
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block != nullptr) ++g_live;
    return block;
}

void heap_free(void* block) {
    if (block == nullptr) return;
    --g_live;
    std::free(block);
}

namespace testing {

HeapFailure::HeapFailure(int nth_request) {
    reset_heap_counters();
    g_fail_at = nth_request;
}

HeapFailure::~HeapFailure() { g_fail_at = 0; }

int heap_requests() { return g_requests; }
long live_heap_blocks() { return g_live; }
std::size_t largest_heap_request() { return g_largest; }

void reset_heap_counters() {
    g_requests = 0;
    g_live = 0;
    g_largest = 0;
}

}  // namespace testing
}  // namespace posterink
