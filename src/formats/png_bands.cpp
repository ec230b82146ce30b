#include "formats/png_bands.h"

#include <zlib.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <exception>
#include <new>
#include <thread>
#include <vector>

#include "formats/mark.h"
#include "image/heap.h"

namespace posterink::formats {
namespace {

// Bands of at least this much row data: smaller ones would lose more to
// their joins and their dictionaries than they gain in threads.
constexpr std::size_t kLeastBandBytes = std::size_t{1} << 20;
// And at most this much, so that a band's deflate stream, which becomes one
// chunk, stays far below a chunk's 2^31 - 1 bytes.
constexpr std::size_t kMostBandBytes = std::size_t{256} << 20;
// Bands per thread, to even out bands that compress at different speeds.
constexpr std::int32_t kBandsPerThread = 4;
// Deflate's window: each band starts with the rows before it as dictionary.
constexpr std::size_t kWindow = 32768;
// Rows filtered at a time before deflate takes them.
constexpr std::size_t kChunkBytes = 64 * 1024;

// PNG row r (top first): filter byte 0, then red, green, blue.
void png_row(ConstBgrRaster pixels, std::int32_t width, std::int32_t height,
             std::int32_t stride, std::int32_t r, std::uint8_t* out) {
    const std::uint8_t* in =
        pixels + static_cast<std::size_t>(height - 1 - r) * static_cast<std::size_t>(stride);
    out[0] = 0;
    for (std::int32_t x = 0; x < width; ++x) {
        out[1 + 3 * x] = in[3 * x + 2];
        out[2 + 3 * x] = in[3 * x + 1];
        out[3 + 3 * x] = in[3 * x];
    }
}

void put_u32(std::uint8_t* at, std::uint32_t v) {
    at[0] = static_cast<std::uint8_t>(v >> 24);
    at[1] = static_cast<std::uint8_t>(v >> 16);
    at[2] = static_cast<std::uint8_t>(v >> 8);
    at[3] = static_cast<std::uint8_t>(v);
}

// One band's chunk: length, "IDAT", its deflate stream, the CRC. The stream
// is written from offset 8 of data; size counts all of it.
struct Band {
    std::int32_t first_row = 0;
    std::int32_t end_row = 0;
    HeapPtr<std::uint8_t> data;
    std::size_t size = 0;
    std::uint32_t adler = 1;  // of the band's row data alone
    std::size_t raw_bytes = 0;
    bool ok = false;
};

struct Rows {
    ConstBgrRaster pixels;
    std::int32_t width;
    std::int32_t height;
    std::int32_t stride;
    std::size_t row_bytes;  // with the filter byte
};

bool compress_band(const Rows& rows, bool last, Band* band) {
    const std::size_t rows_per_chunk =
        kChunkBytes / rows.row_bytes > 0 ? kChunkBytes / rows.row_bytes : 1;
    const HeapPtr<std::uint8_t> chunk(
        static_cast<std::uint8_t*>(heap_alloc(rows_per_chunk * rows.row_bytes + kWindow)));
    if (!chunk) return false;
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return false;
    }
    // The dictionary: the last 32 KiB of the rows before the band, as the one
    // stream would have had them in its window.
    if (band->first_row > 0) {
        const std::size_t dict_rows = (kWindow + rows.row_bytes - 1) / rows.row_bytes;
        const std::int32_t from = band->first_row > static_cast<std::int64_t>(dict_rows)
                                      ? band->first_row - static_cast<std::int32_t>(dict_rows)
                                      : 0;
        std::size_t filled = 0;
        for (std::int32_t r = from; r < band->first_row; ++r) {
            png_row(rows.pixels, rows.width, rows.height, rows.stride, r, chunk.get() + filled);
            filled += rows.row_bytes;
            // Only the last kWindow bytes matter; keep the buffer that size.
            if (filled > kWindow) {
                std::memmove(chunk.get(), chunk.get() + filled - kWindow, kWindow);
                filled = kWindow;
            }
        }
        deflateSetDictionary(&z, chunk.get(), static_cast<uInt>(filled));
    }
    const std::size_t raw = static_cast<std::size_t>(band->end_row - band->first_row) *
                            rows.row_bytes;
    const std::size_t bound = deflateBound(&z, static_cast<uLong>(raw)) + 16;
    band->data.reset(static_cast<std::uint8_t*>(heap_alloc(bound + 12)));
    if (!band->data) {
        deflateEnd(&z);
        return false;
    }
    z.next_out = band->data.get() + 8;
    z.avail_out = static_cast<uInt>(bound);
    std::uint32_t adler = adler32(0, nullptr, 0);
    bool ok = true;
    for (std::int32_t r = band->first_row; ok && r < band->end_row;) {
        const std::int32_t n = band->end_row - r < static_cast<std::int64_t>(rows_per_chunk)
                                   ? band->end_row - r
                                   : static_cast<std::int32_t>(rows_per_chunk);
        for (std::int32_t i = 0; i < n; ++i) {
            png_row(rows.pixels, rows.width, rows.height, rows.stride, r + i,
                    chunk.get() + static_cast<std::size_t>(i) * rows.row_bytes);
        }
        const auto bytes = static_cast<uInt>(static_cast<std::size_t>(n) * rows.row_bytes);
        adler = static_cast<std::uint32_t>(adler32(adler, chunk.get(), bytes));
        z.next_in = chunk.get();
        z.avail_in = bytes;
        r += n;
        // The last band ends the stream; the others end on a byte boundary
        // with an empty stored block, so the next band's stream follows.
        const int flush = r < band->end_row ? Z_NO_FLUSH : (last ? Z_FINISH : Z_SYNC_FLUSH);
        const int status = deflate(&z, flush);
        ok = flush == Z_FINISH ? status == Z_STREAM_END : status == Z_OK;
        ok = ok && z.avail_in == 0;
    }
    const std::size_t produced = bound - z.avail_out;
    // A stream ended by a flush rather than Z_FINISH is reported as cut
    // short; its output is complete all the same.
    deflateEnd(&z);
    if (!ok) return false;
    put_u32(band->data.get(), static_cast<std::uint32_t>(produced));
    std::memcpy(band->data.get() + 4, "IDAT", 4);
    put_u32(band->data.get() + 8 + produced,
            static_cast<std::uint32_t>(crc32(0, band->data.get() + 4,
                                             static_cast<uInt>(produced + 4))));
    band->size = produced + 12;
    band->adler = adler;
    band->raw_bytes = raw;
    return true;
}

// A whole chunk of a few bytes: length, type, data, CRC.
bool write_chunk(std::FILE* stream, const char* type, const std::uint8_t* data,
                 std::uint32_t length) {
    std::uint8_t head[8];
    put_u32(head, length);
    std::memcpy(head + 4, type, 4);
    std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, head + 4, 4));
    // crc32 of a null buffer restarts the checksum rather than adding nothing.
    if (length > 0) crc = static_cast<std::uint32_t>(crc32(crc, data, length));
    std::uint8_t tail[4];
    put_u32(tail, crc);
    return std::fwrite(head, 1, 8, stream) == 8 &&
           (length == 0 || std::fwrite(data, 1, length, stream) == length) &&
           std::fwrite(tail, 1, 4, stream) == 4;
}

}  // namespace

bool write_png_in_bands(std::FILE* stream, std::int32_t width, std::int32_t height,
                        std::int32_t stride, ConstBgrRaster pixels, std::int32_t threads,
                        std::string* message) {
    const Rows rows{pixels, width, height, stride, 1 + 3 * static_cast<std::size_t>(width)};
    const std::size_t total = rows.row_bytes * static_cast<std::size_t>(height);
    std::size_t count = static_cast<std::size_t>(threads > 1 ? threads : 1) * kBandsPerThread;
    if (count > total / kLeastBandBytes) count = total / kLeastBandBytes;
    if (count < (total + kMostBandBytes - 1) / kMostBandBytes) {
        count = (total + kMostBandBytes - 1) / kMostBandBytes;
    }
    if (count < 1) count = 1;
    if (count > static_cast<std::size_t>(height)) count = static_cast<std::size_t>(height);
    std::vector<Band> bands;
    try {
        bands.resize(count);
    } catch (const std::bad_alloc&) {
        *message = "Error: encode PNG: no memory";
        return false;
    }
    for (std::size_t b = 0; b < count; ++b) {
        bands[b].first_row = static_cast<std::int32_t>(static_cast<std::int64_t>(height) *
                                                       static_cast<std::int64_t>(b) /
                                                       static_cast<std::int64_t>(count));
        bands[b].end_row = static_cast<std::int32_t>(static_cast<std::int64_t>(height) *
                                                     static_cast<std::int64_t>(b + 1) /
                                                     static_cast<std::int64_t>(count));
    }
    std::atomic<std::size_t> next{0};
    auto take_bands = [&]() {
        for (std::size_t b = next++; b < count; b = next++) {
            bands[b].ok = compress_band(rows, b + 1 == count, &bands[b]);
        }
    };
    std::vector<std::thread> helpers;
    for (std::int32_t t = 1; t < threads && static_cast<std::size_t>(t) < count; ++t) {
        // No thread, or no room to hold one (a block of the C++ heap): the
        // threads started take its bands.
        try {
            helpers.emplace_back(take_bands);
        } catch (const std::exception&) {
            break;
        }
    }
    take_bands();
    for (std::thread& t : helpers) t.join();
    std::uint32_t adler = adler32(0, nullptr, 0);
    for (const Band& band : bands) {
        if (!band.ok) {
            *message = "Error: encode PNG: no memory";
            return false;
        }
        adler = static_cast<std::uint32_t>(
            adler32_combine(adler, band.adler, static_cast<z_off_t>(band.raw_bytes)));
    }

    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::uint8_t ihdr[13];
    put_u32(ihdr, static_cast<std::uint32_t>(width));
    put_u32(ihdr + 4, static_cast<std::uint32_t>(height));
    ihdr[8] = 8;   // bits per channel
    ihdr[9] = 2;   // truecolour
    ihdr[10] = 0;  // deflate
    ihdr[11] = 0;  // adaptive filtering, every row of filter type 0
    ihdr[12] = 0;  // not interlaced
    // The zlib header: deflate with a 32 KiB window at the default level.
    static const std::uint8_t kZlibHeader[2] = {0x78, 0x9C};
    std::uint8_t trailer[4];
    put_u32(trailer, adler);
    // posterink's mark: "Software", a null, "PosterInk".
    std::uint8_t mark[sizeof kPngMarkKeyword + sizeof kMarkText - 1];
    std::memcpy(mark, kPngMarkKeyword, sizeof kPngMarkKeyword);
    std::memcpy(mark + sizeof kPngMarkKeyword, kMarkText, sizeof kMarkText - 1);
    bool ok = std::fwrite(kSignature, 1, 8, stream) == 8 && write_chunk(stream, "IHDR", ihdr, 13) &&
              write_chunk(stream, "tEXt", mark, sizeof mark) &&
              write_chunk(stream, "IDAT", kZlibHeader, 2);
    for (const Band& band : bands) {
        ok = ok && std::fwrite(band.data.get(), 1, band.size, stream) == band.size;
    }
    ok = ok && write_chunk(stream, "IDAT", trailer, 4) && write_chunk(stream, "IEND", nullptr, 0);
    if (!ok) *message = "Error: write pixel data";
    return ok;
}

}  // namespace posterink::formats
