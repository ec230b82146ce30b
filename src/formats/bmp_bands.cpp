#include "formats/bmp_bands.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

#include "bmp/bmp24.h"
#include "image/heap.h"

namespace posterink {
namespace {

// Slices of at least 1 MiB, so that each read is worth a thread's start,
// and a few a thread, to even out threads that get less of the processor.
// They start at file offsets that are multiples of their size, so no two
// threads read into one page of the raster's large pages.
constexpr off_t kSliceGrain = off_t{1} << 20;
constexpr off_t kMostSliceBytes = off_t{8} << 20;
constexpr std::int64_t kSlicesPerThread = 4;

// Reads bytes [begin, begin + size) of fd into to on up to threads threads
// (the caller's included; threads that cannot be started leave their slices
// to the others). False when a read failed or the file ended first; no slice
// is started after that.
bool read_slices(int fd, off_t begin, std::uint8_t* to, std::size_t size, std::int32_t threads) {
    // Threads beyond the cores would only take turns on them.
    const unsigned cores = std::thread::hardware_concurrency();
    if (threads < 1) threads = 1;
    if (cores > 0 && static_cast<unsigned>(threads) > cores) threads = static_cast<std::int32_t>(cores);
    off_t slice = static_cast<off_t>(size / static_cast<std::size_t>(kSlicesPerThread * threads));
    slice = (slice + kSliceGrain - 1) / kSliceGrain * kSliceGrain;
    if (slice < kSliceGrain) slice = kSliceGrain;
    if (slice > kMostSliceBytes) slice = kMostSliceBytes;
    const off_t end = begin + static_cast<off_t>(size);
    const off_t first = begin / slice;
    const std::int64_t count = size == 0 ? 0 : (end - 1) / slice - first + 1;

    std::atomic<std::int64_t> next{0};
    std::atomic<bool> failed{false};
    const auto take_slices = [&]() {
        for (std::int64_t i = next++; i < count && !failed.load(); i = next++) {
            off_t at = i == 0 ? begin : (first + i) * slice;
            const off_t slice_end = (first + i + 1) * slice < end ? (first + i + 1) * slice : end;
            while (at < slice_end) {
                const ssize_t got = pread(fd, to + (at - begin), static_cast<std::size_t>(slice_end - at), at);
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) {
                    failed = true;
                    break;
                }
                at += got;
            }
        }
    };
    std::vector<std::thread> helpers;
    for (std::int32_t t = 1; t < threads && t < count; ++t) {
        try {
            helpers.emplace_back(take_slices);
        } catch (const std::exception&) {
            break;
        }
    }
    take_slices();
    for (std::thread& t : helpers) t.join();
    return !failed.load();
}

}  // namespace

BgrRaster read_bmp24_in_bands(std::FILE* file, std::int32_t threads, std::int32_t* width,
                              std::int32_t* height, std::int32_t* stride, const char** failure) {
    Bmp24Block block;
    if (!read_bmp24_headers(file, width, height, stride, &block, failure)) return nullptr;
    HeapPtr<std::uint8_t> pixels(static_cast<std::uint8_t*>(heap_alloc(block.bytes)));
    if (!pixels) {
        *failure = "Error: OOM reading BMP";
        return nullptr;
    }
    // The stream's own buffer and position are left alone: pread reads at
    // the offsets given.
    if (!read_slices(fileno(file), block.offset, pixels.get(), block.bytes, threads)) {
        *failure = "Error: read pixel data";
        return nullptr;
    }
    return pixels.release();
}

BitmapRowsWriter::BitmapRowsWriter(int fd, std::int32_t width, std::int32_t height,
                                   std::int32_t stride)
    : fd_(fd), height_(height), stride_(stride) {
    unsigned char headers[kBmp24HeadersBytes];
    bmp24_headers(width, height, stride, headers);
    put(headers, sizeof headers, 0);
}

void BitmapRowsWriter::put(const std::uint8_t* bytes, std::size_t size, off_t at) {
    while (size > 0 && error_.load() == 0) {
        const ssize_t put_bytes = pwrite(fd_, bytes, size, at);
        if (put_bytes < 0 && errno == EINTR) continue;
        if (put_bytes <= 0) {
            // No byte written and no reason given: the system's word for a
            // write that went nowhere.
            int none = 0;
            error_.compare_exchange_strong(none, put_bytes < 0 ? errno : EIO);
            return;
        }
        bytes += put_bytes;
        size -= static_cast<std::size_t>(put_bytes);
        at += put_bytes;
    }
}

void BitmapRowsWriter::write_rows(ConstBgrRaster raster, std::int32_t y0, std::int32_t y1) {
    const auto from = static_cast<std::size_t>(y0) * static_cast<std::size_t>(stride_);
    const auto size = static_cast<std::size_t>(y1 - y0) * static_cast<std::size_t>(stride_);
    const auto at = static_cast<off_t>(kBmp24HeadersBytes + from);
    put(raster + from, size, at);
    if (error_.load() != 0) return;
    rows_written_ += y1 - y0;
#if defined(__linux__) && defined(SYNC_FILE_RANGE_WRITE)
    // Only advice: its failure changes nothing.
    sync_file_range(fd_, at, static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
#endif
}

int BitmapRowsWriter::outcome() const {
    if (error_.load() != 0) return error_.load();
    return rows_written_.load() == height_ ? 0 : EIO;
}

}  // namespace posterink
