#include "formats/bmp_bands.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <exception>
#include <functional>
#include <thread>
#include <vector>

#include "bmp/bmp24.h"
#include "image/heap.h"

namespace posterink {
namespace {

// Slices start at file offsets that are multiples of their size, so that no
// two threads write into one page of the file. A few a thread even out
// threads that get less of the processor; at most 8 MiB each, so that the
// disk is handed the first bytes early.
constexpr off_t kSliceGrain = off_t{1} << 20;
constexpr off_t kMostSliceBytes = off_t{8} << 20;
constexpr std::int64_t kSlicesPerThread = 4;

// What a slice's transfer ended with: 0 done, an errno value, or kEnded
// where the file ended before the slice did.
constexpr int kEnded = -1;

struct Slices {
    off_t begin = 0;
    off_t end = 0;
    off_t size = 0;   // a multiple of kSliceGrain
    off_t first = 0;  // begin / size
    std::int64_t count = 0;
};

Slices slices_of(off_t begin, std::size_t bytes, std::int32_t threads) {
    Slices s;
    s.begin = begin;
    s.end = begin + static_cast<off_t>(bytes);
    const std::int64_t wanted = kSlicesPerThread * (threads > 1 ? threads : 1);
    off_t size = static_cast<off_t>(bytes / static_cast<std::size_t>(wanted));
    size = (size + kSliceGrain - 1) / kSliceGrain * kSliceGrain;
    if (size < kSliceGrain) size = kSliceGrain;
    if (size > kMostSliceBytes) size = kMostSliceBytes;
    s.size = size;
    s.first = begin / size;
    s.count = bytes == 0 ? 0 : (s.end - 1) / size - s.first + 1;
    return s;
}

// Runs transfer(from, to) once for every slice, on up to threads threads
// (the caller's included; threads that cannot be started leave their slices
// to the others), taking no slice after one failed. Returns 0 or the first
// failure's outcome.
int for_each_slice(const Slices& s, std::int32_t threads,
                   const std::function<int(off_t, off_t)>& transfer) {
    std::atomic<std::int64_t> next{0};
    std::atomic<int> outcome{0};
    const auto take_slices = [&]() {
        for (std::int64_t i = next++; i < s.count && outcome.load() == 0; i = next++) {
            const off_t from = i == 0 ? s.begin : (s.first + i) * s.size;
            const off_t end_of_slice = (s.first + i + 1) * s.size;
            const off_t to = end_of_slice < s.end ? end_of_slice : s.end;
            const int result = transfer(from, to);
            int none = 0;
            if (result != 0) outcome.compare_exchange_strong(none, result);
        }
    };
    // Threads beyond the cores would only take turns on them.
    const unsigned cores = std::thread::hardware_concurrency();
    if (cores > 0 && static_cast<unsigned>(threads) > cores) threads = static_cast<std::int32_t>(cores);
    std::vector<std::thread> helpers;
    for (std::int32_t t = 1; t < threads && t < s.count; ++t) {
        try {
            helpers.emplace_back(take_slices);
        } catch (const std::exception&) {
            break;
        }
    }
    take_slices();
    for (std::thread& t : helpers) t.join();
    return outcome.load();
}

// Starts writing [from, to) of the file to the disk without waiting. Only
// advice, so its failure (a system without it) changes nothing.
void start_writeback([[maybe_unused]] int fd, [[maybe_unused]] off_t from,
                     [[maybe_unused]] off_t to) {
#if defined(__linux__) && defined(SYNC_FILE_RANGE_WRITE)
    sync_file_range(fd, from, to - from, SYNC_FILE_RANGE_WRITE);
#endif
}

}  // namespace

BgrRaster read_bmp24_in_bands(std::FILE* file, std::int32_t threads, std::int32_t* width,
                              std::int32_t* height, std::int32_t* stride, const char** failure) {
    Bmp24Layout layout;
    const bool checked = read_bmp24_layout(file, &layout, failure);
    if (layout.stride != 0) {
        *width = layout.width;
        *height = layout.height;
        *stride = layout.stride;
    }
    if (!checked) return nullptr;
    HeapPtr<std::uint8_t> pixels(static_cast<std::uint8_t*>(heap_alloc(layout.block)));
    if (!pixels) {
        *failure = "Error: OOM reading BMP";
        return nullptr;
    }
    const int fd = fileno(file);
    const Slices slices = slices_of(layout.pixel_offset, layout.block, threads);
    const int outcome = for_each_slice(slices, threads, [&](off_t from, off_t end) {
        while (from < end) {
            std::uint8_t* const to = pixels.get() + (from - layout.pixel_offset);
            const ssize_t got = pread(fd, to, static_cast<std::size_t>(end - from), from);
            if (got == 0) return kEnded;
            if (got < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            from += got;
        }
        return 0;
    });
    if (outcome != 0) {
        *failure = "Error: read pixel data";
        return nullptr;
    }
    return pixels.release();
}

int write_bmp24_in_bands(int fd, std::int32_t width, std::int32_t height, std::int32_t stride,
                         ConstBgrRaster pixels, std::int32_t threads, const char** failure) {
    unsigned char headers[kBmp24HeadersBytes];
    bmp24_headers(width, height, stride, headers);
    const auto block = static_cast<std::size_t>(std::int64_t{height} * stride);
    // The headers are the first bytes of the first slice, so they go to the
    // disk with it.
    const auto header_at = static_cast<off_t>(kBmp24HeadersBytes);
    const Slices slices = slices_of(0, kBmp24HeadersBytes + block, threads);
    const auto put = [fd](const std::uint8_t* from, off_t at, off_t end) {
        while (at < end) {
            const ssize_t put_bytes = pwrite(fd, from, static_cast<std::size_t>(end - at), at);
            if (put_bytes < 0 && errno == EINTR) continue;
            // No byte written and no reason given: the system's own word for
            // a write that went nowhere.
            if (put_bytes <= 0) return put_bytes < 0 ? errno : EIO;
            from += put_bytes;
            at += put_bytes;
        }
        return 0;
    };
    const int outcome = for_each_slice(slices, threads, [&](off_t from, off_t end) {
        off_t at = from;
        if (at == 0) {
            const int written = put(headers, 0, header_at);
            if (written != 0) return written;
            at = header_at;
        }
        const int written = put(pixels + (at - header_at), at, end);
        if (written != 0) return written;
        start_writeback(fd, from, end);
        return 0;
    });
    if (outcome != 0) {
        *failure = "Error: write pixel data";
        errno = outcome;
        return 0;
    }
    return 1;
}

}  // namespace posterink
