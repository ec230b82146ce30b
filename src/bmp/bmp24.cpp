#include "bmp/bmp24.h"

#include <fcntl.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/heap.h"
#include "image/input_file.h"
#include "image/output_file.h"
#include "image/shown_name.h"

namespace posterink {
namespace {

constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::size_t kInfoHeaderBytes = 40;
constexpr std::uint16_t kSignatureBM = 19778;  // the bytes "BM" read little-endian
constexpr std::uint32_t kHeadersBytes = kFileHeaderBytes + kInfoHeaderBytes;
static_assert(kHeadersBytes == kBmp24HeadersBytes, "a written bitmap's pixels follow its headers");

// Header fields are decoded byte by byte so that neither the host's byte order
// nor its struct layout matters.
// "Error: cannot open input NAME" (or output), the name as messages show it.
// Its memory comes from malloc, not heap_alloc, as it belongs to the message
// alone; without it the name's place says so.
void print_open_failure(const char* which, const char* path, const char* shown_as) {
    if (shown_as == nullptr && path == nullptr) shown_as = "(null)";
    if (shown_as != nullptr) {
        std::fprintf(stderr, "Error: cannot open %s %s\n", which, shown_as);
        return;
    }
    const std::size_t bytes = shown_name(path, nullptr, 0);
    char* shown = static_cast<char*>(std::malloc(bytes));
    if (shown != nullptr) shown_name(path, shown, bytes);
    std::fprintf(stderr, "Error: cannot open %s %s\n", which,
                 shown != nullptr ? shown : "(a name not shown: no memory)");
    std::free(shown);
}

std::uint16_t get_u16(const unsigned char* at) {
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

std::uint32_t get_u32(const unsigned char* at) {
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
           (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

std::int32_t get_i32(const unsigned char* at) {
    return static_cast<std::int32_t>(get_u32(at));
}

void put_u16(unsigned char* at, std::uint16_t value) {
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}

void put_u32(unsigned char* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Rows stored top-down (negative height), empty pictures and blocks whose
// offsets would not fit the 32-bit pixel arithmetic are refused. The division
// keeps the size test free of overflow for any pair of 32-bit dimensions.
bool dimensions_supported(std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0) return false;
    return bgr_stride(width) <= kMaxPixelBlockBytes / height;
}

// Bytes the file holds from offset from on, leaving the position at from; -1
// when a seek fails.
off_t bytes_remaining(std::FILE* file, off_t from) {
    if (fseeko(file, 0, SEEK_END) != 0) return -1;
    const off_t end = ftello(file);
    if (end < 0 || fseeko(file, from, SEEK_SET) != 0) return -1;
    return end > from ? end - from : 0;
}

// Pixel data goes out in slices of this size, each handed to the disk as
// soon as it is written.
constexpr std::size_t kWriteSliceBytes = std::size_t{8} << 20;

// Asks the system to start writing what the file holds so far to the disk,
// without waiting: the sync that ends a replaced output then waits for the
// last slice only, not for the whole picture. Only advice, so its failure
// (a pipe, a system without it) changes nothing.
void start_writeback([[maybe_unused]] std::FILE* file) {
#if defined(__linux__) && defined(SYNC_FILE_RANGE_WRITE)
    sync_file_range(fileno(file), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

}  // namespace

BgrRaster load_bmp24(const char* path, std::int32_t* width, std::int32_t* height,
                     std::int32_t* stride, const char* shown_as) {
    std::FILE* file = open_input_file(path);
    if (file == nullptr) {
        print_open_failure("input", path, shown_as);
        return nullptr;
    }
    const char* failure = nullptr;
    BgrRaster pixels = read_bmp24(file, width, height, stride, &failure);
    // Closed before the message is printed, as on every path.
    std::fclose(file);
    if (pixels == nullptr) std::fprintf(stderr, "%s\n", failure);
    return pixels;
}

bool read_bmp24_headers(std::FILE* file, std::int32_t* width, std::int32_t* height,
                        std::int32_t* stride, Bmp24Block* block, const char** failure) {
    unsigned char file_header[kFileHeaderBytes];
    if (std::fread(file_header, sizeof file_header, 1, file) != 1) {
        *failure = "Error: read file header";
        return false;
    }

    // Only the first 40 bytes of a longer info header are of interest; the rest
    // is skipped by the seek to the pixel data.
    unsigned char info_header[kInfoHeaderBytes];
    if (std::fread(info_header, sizeof info_header, 1, file) != 1) {
        *failure = "Error: read info header";
        return false;
    }

    if (get_u16(file_header + 0) != kSignatureBM) {
        *failure = "Error: not a BMP file";
        return false;
    }

    const std::uint16_t bit_count = get_u16(info_header + 14);
    const std::uint32_t compression = get_u32(info_header + 16);
    if (bit_count != 24 || compression != 0) {
        *failure = "Error: only 24-bit uncompressed BMP supported";
        return false;
    }

    const std::int32_t file_width = get_i32(info_header + 4);
    const std::int32_t file_height = get_i32(info_header + 8);
    if (!dimensions_supported(file_width, file_height)) {
        *failure = "Error: unsupported BMP dimensions";
        return false;
    }

    const auto row_stride = static_cast<std::int32_t>(bgr_stride(file_width));
    *width = file_width;
    *height = file_height;
    *stride = row_stride;
    block->bytes = static_cast<std::size_t>(std::int64_t{file_height} * row_stride);

    // Offsets from 2^31 on are beyond what a signed 32-bit position can name.
    const std::uint32_t off_bits = get_u32(file_header + 10);
    if (off_bits > static_cast<std::uint32_t>(INT32_MAX) ||
        fseeko(file, static_cast<off_t>(off_bits), SEEK_SET) != 0) {
        *failure = "Error: seek pixel data";
        return false;
    }
    block->offset = static_cast<off_t>(off_bits);

    // A header can claim far more pixels than the file holds; check the file
    // before reserving memory on its word.
    const off_t available = bytes_remaining(file, block->offset);
    if (available < 0) {
        *failure = "Error: seek pixel data";
        return false;
    }
    if (static_cast<std::uint64_t>(available) < block->bytes) {
        *failure = "Error: read pixel data";
        return false;
    }
    return true;
}

BgrRaster read_bmp24(std::FILE* file, std::int32_t* width, std::int32_t* height,
                     std::int32_t* stride, const char** failure) {
    Bmp24Block block;
    if (!read_bmp24_headers(file, width, height, stride, &block, failure)) return nullptr;

    auto* pixels = static_cast<BgrRaster>(heap_alloc(block.bytes));
    if (pixels == nullptr) {
        *failure = "Error: OOM reading BMP";
        return nullptr;
    }

    if (std::fread(pixels, 1, block.bytes, file) != block.bytes) {
        heap_free(pixels);
        *failure = "Error: read pixel data";
        return nullptr;
    }
    return pixels;
}

void bmp24_headers(std::int32_t width, std::int32_t height, std::int32_t stride,
                   unsigned char headers[kBmp24HeadersBytes]) {
    const auto image_size = static_cast<std::uint32_t>(std::int64_t{height} * stride);
    unsigned char* const file_header = headers;
    unsigned char* const info_header = headers + kFileHeaderBytes;
    // Resolutions and colour counts stay zero: nothing of the input's header
    // besides the picture's geometry is carried over.
    std::memset(headers, 0, kBmp24HeadersBytes);
    put_u16(file_header + 0, kSignatureBM);
    put_u32(file_header + 2, kHeadersBytes + image_size);
    put_u32(file_header + 10, kHeadersBytes);
    put_u32(info_header + 0, kInfoHeaderBytes);
    put_u32(info_header + 4, static_cast<std::uint32_t>(width));
    put_u32(info_header + 8, static_cast<std::uint32_t>(height));
    put_u16(info_header + 12, 1);
    put_u16(info_header + 14, 24);
    put_u32(info_header + 20, image_size);
}

int write_bmp24(std::FILE* file, std::int32_t width, std::int32_t height, std::int32_t stride,
                ConstBgrRaster pixels, const char** failure) {
    const auto block = static_cast<std::size_t>(std::int64_t{height} * stride);
    unsigned char headers[kBmp24HeadersBytes];
    bmp24_headers(width, height, stride, headers);
    if (std::fwrite(headers, kFileHeaderBytes, 1, file) != 1) {
        *failure = "Error: write file header";
        return 0;
    }
    if (std::fwrite(headers + kFileHeaderBytes, kInfoHeaderBytes, 1, file) != 1) {
        *failure = "Error: write info header";
        return 0;
    }
    for (std::size_t done = 0; done < block;) {
        const std::size_t slice = block - done < kWriteSliceBytes ? block - done : kWriteSliceBytes;
        if (std::fwrite(pixels + done, 1, slice, file) != slice) {
            *failure = "Error: write pixel data";
            return 0;
        }
        done += slice;
        if (done < block) start_writeback(file);
    }
    return 1;
}

int save_bmp24(const char* path, std::int32_t width, std::int32_t height,
               std::int32_t stride, ConstBgrRaster pixels, const char* shown_as) {
    OutputFile output;
    if (!open_output(&output, path)) {
        print_open_failure("output", path, shown_as);
        return 0;
    }
    const char* failure = nullptr;
    if (write_bmp24(output.stream, width, height, stride, pixels, &failure) != 1) {
        discard_output(&output);
        std::fprintf(stderr, "%s\n", failure);
        return 0;
    }
    // The last buffered bytes, the sync and the move over the old file can
    // still fail; until they all succeed the old file stays.
    if (!commit_output(&output)) {
        std::fprintf(stderr, "Error: write pixel data\n");
        return 0;
    }
    return 1;
}

}  // namespace posterink
