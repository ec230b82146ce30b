// The PNG band writer when operator new fails: starting its threads takes a
// few small blocks of the C++ heap, and any of them may be refused. The
// writer then writes the file on fewer threads or says it has no memory; it
// never lets the failure end the process. A program of its own, since it
// replaces the global operator new.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "formats/png_bands.h"

namespace {

std::atomic<long> g_news{0};
std::atomic<long> g_fail_at{0};

void* allocate(std::size_t bytes) {
    const long request = ++g_news;
    if (g_fail_at != 0 && request == g_fail_at) return nullptr;
    return std::malloc(bytes == 0 ? 1 : bytes);
}

}  // namespace

void* operator new(std::size_t bytes) {
    void* block = allocate(bytes);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}
void* operator new[](std::size_t bytes) { return operator new(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return allocate(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return allocate(bytes); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace posterink {
namespace {

TEST(PngBandsNewFailure, EveryBlockOfTheThreadsStartCanBeRefused) {
    // Three bands of over a MiB each, so that two threads help.
    constexpr std::int32_t w = 1024, h = 1024, stride = 3 * w;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(stride) * h);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7 / 5);
    bool refused_any = false;
    for (long n = 1;; ++n) {
        std::FILE* stream = std::tmpfile();
        ASSERT_NE(stream, nullptr);
        std::string message;
        bool written = false;
        bool threw = false;
        g_news = 0;
        g_fail_at = n;
        try {
            written = formats::write_png_in_bands(stream, w, h, stride, pixels.data(), 8, &message);
        } catch (...) {
            threw = true;
        }
        g_fail_at = 0;
        const long made = g_news;
        std::fclose(stream);
        EXPECT_FALSE(threw) << "failing new request " << n;
        if (!written) {
            EXPECT_EQ(message, "Error: encode PNG: no memory") << n;
        }
        if (made < n) break;  // the run made fewer requests: none was refused
        refused_any = true;
    }
    EXPECT_TRUE(refused_any);
}

}  // namespace
}  // namespace posterink
