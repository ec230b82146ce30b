// The test build's heap: counts what is live and can fail a chosen request.
#ifndef POSTERINK_TESTS_FAILING_HEAP_H
#define POSTERINK_TESTS_FAILING_HEAP_H

#include <cstddef>

namespace posterink::testing {

// While alive, the n-th heap request from its construction (1 = the next one)
// returns null. Counts requests and live blocks from zero.
class HeapFailure {
public:
    explicit HeapFailure(int nth_request);
    ~HeapFailure();
    HeapFailure(const HeapFailure&) = delete;
    HeapFailure& operator=(const HeapFailure&) = delete;
};

// Requests made and blocks obtained but not released since the counters were
// last reset (by reset_heap_counters or a HeapFailure).
int heap_requests();
long live_heap_blocks();
// The largest request made since then, in bytes.
std::size_t largest_heap_request();
void reset_heap_counters();

}  // namespace posterink::testing

#endif
