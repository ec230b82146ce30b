// Small files made to cost what their pictures would not: each, a few
// hundred bytes to a few hundred kilobytes, is refused in one line before
// anything of the size it claims is reserved or decoded (lossless WebP, whose
// few bytes may hold any size, before it is touched), or converted at the
// cost of the picture it really is, from memory, from a file and from a
// stream alike.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "formats/picture.h"
#include "support/failing_heap.h"
#include "support/picture_fixture.h"
#include "support/test_files.h"

namespace posterink {
namespace {

using testing::Bytes;
using testing::TempDir;

void put_u16_little(Bytes* out, std::uint32_t v) {
    out->insert(out->end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
}

void put_u32_little(Bytes* out, std::uint32_t v) {
    put_u16_little(out, v & 0xFFFF);
    put_u16_little(out, v >> 16);
}

void put_u16_big(Bytes* out, std::uint32_t v) {
    out->insert(out->end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
}

// Bits into bytes, most significant first, with a 0 stuffed after each
// 0xFF as in a JPEG scan, the last byte filled with ones.
class ScanBits {
public:
    explicit ScanBits(Bytes* out) : out_(out) {}
    void put(std::uint32_t bits, int count) {
        for (int i = count - 1; i >= 0; --i) {
            byte_ = std::uint8_t((byte_ << 1) | ((bits >> i) & 1u));
            if (++filled_ == 8) flush();
        }
    }
    void finish() {
        while (filled_ != 0) put(1, 1);
    }

private:
    void flush() {
        out_->push_back(byte_);
        if (byte_ == 0xFF) out_->push_back(0);
        byte_ = 0;
        filled_ = 0;
    }
    Bytes* out_;
    std::uint8_t byte_ = 0;
    int filled_ = 0;
};

// A valid progressive grey JPEG of mid grey in the given number of scans:
// the DC coefficients in one scan (a one-bit code a block), then each AC
// coefficient in turn in a first scan and 13 refinements, every block's
// nothing said by runs of 32767 blocks at once. A scan of a million blocks
// takes some 60 bytes, and costs the decoder a pass over all of them.
Bytes progressive_jpeg(std::uint32_t width, std::uint32_t height, int scans) {
    Bytes out = {0xFF, 0xD8, 0xFF, 0xDB, 0, 67, 0};
    out.insert(out.end(), 64, 1);
    out.insert(out.end(), {0xFF, 0xC2, 0, 11, 8});
    put_u16_big(&out, height);
    put_u16_big(&out, width);
    out.insert(out.end(), {1, 1, 0x11, 0});
    // DC: category 0 as "0". AC: a run of 2^14 + 14 bits of blocks (EOB14)
    // as "0", of 2^5 + 5 bits (EOB5) as "10".
    out.insert(out.end(), {0xFF, 0xC4, 0, 20, 0x00, 1});
    out.insert(out.end(), 15, 0);
    out.push_back(0x00);
    out.insert(out.end(), {0xFF, 0xC4, 0, 21, 0x10, 1, 1});
    out.insert(out.end(), 14, 0);
    out.insert(out.end(), {0xE0, 0x50});
    const std::uint64_t blocks = std::uint64_t{(width + 7) / 8} * ((height + 7) / 8);
    for (int s = 0; s < scans; ++s) {
        const int coefficient = s == 0 ? 0 : 1 + (s - 1) / 14;
        const int step = s == 0 ? 0 : (s - 1) % 14;
        const int high = step == 0 ? 0 : 14 - step;
        const int low = 13 - step;
        out.insert(out.end(), {0xFF, 0xDA, 0, 8, 1, 1, 0x00, std::uint8_t(coefficient),
                               std::uint8_t(coefficient), std::uint8_t(s == 0 ? 0 : high << 4 | low)});
        ScanBits bits(&out);
        if (s == 0) {
            for (std::uint64_t b = 0; b < blocks; ++b) bits.put(0, 1);
        } else {
            std::uint64_t left = blocks;
            for (; left >= 32767; left -= 32767) {
                bits.put(0, 1);
                bits.put(16383, 14);
            }
            // The rest in runs of 32.
            for (; left >= 32; left -= 32) {
                bits.put(2, 2);
                bits.put(0, 5);
            }
            EXPECT_EQ(left, 0u) << "blocks a multiple of 32";
        }
        bits.finish();
    }
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

// A little-endian TIFF directory of 8-bit pixels in strips of equal rows,
// the strips' offsets and byte counts just after it where there are
// several, then the bytes given, where the strips follow one another.
// With odd_tag, one more entry of that tag in a type no TIFF has.
Bytes tiff_of_strips(std::uint32_t width, std::uint32_t height, std::uint16_t samples,
                     std::uint16_t compression, const std::vector<std::uint32_t>& strip_bytes,
                     const Bytes& data, std::uint16_t odd_tag = 0) {
    struct Entry {
        std::uint16_t tag;
        std::uint16_t type;
        std::uint32_t count;
        std::uint32_t value;
    };
    const std::uint32_t strips = std::uint32_t(strip_bytes.size());
    const std::uint32_t entries = odd_tag == 0 ? 9 : 10;
    const std::uint32_t arrays_at = 8 + 2 + entries * 12 + 4;
    // Eight bytes a strip: an offset and a byte count (with one strip, room
    // left unused).
    const std::uint32_t data_at = arrays_at + 8 * strips;
    const Entry list[10] = {
        {TIFFTAG_IMAGEWIDTH, TIFF_LONG, 1, width},
        {TIFFTAG_IMAGELENGTH, TIFF_LONG, 1, height},
        {TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, 1, 8},
        {TIFFTAG_COMPRESSION, TIFF_SHORT, 1, compression},
        {TIFFTAG_PHOTOMETRIC, TIFF_SHORT, 1, samples == 3 ? 2u : 1u},
        {TIFFTAG_STRIPOFFSETS, TIFF_LONG, strips, strips == 1 ? data_at : arrays_at},
        {TIFFTAG_SAMPLESPERPIXEL, TIFF_SHORT, 1, samples},
        {TIFFTAG_ROWSPERSTRIP, TIFF_LONG, 1, height / strips},
        {TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, strips, strips == 1 ? strip_bytes[0] : arrays_at + 4 * strips},
        {odd_tag, 0xFFFF, 1, 0},
    };
    Bytes out = {'I', 'I', 42, 0};
    put_u32_little(&out, 8);
    put_u16_little(&out, entries);
    for (std::uint32_t i = 0; i < entries; ++i) {
        const Entry& e = list[i];
        put_u16_little(&out, e.tag);
        put_u16_little(&out, e.type);
        put_u32_little(&out, e.count);
        if (e.type == TIFF_SHORT) {
            put_u16_little(&out, e.value);
            put_u16_little(&out, 0);
        } else {
            put_u32_little(&out, e.value);
        }
    }
    put_u32_little(&out, 0);
    if (strips == 1) {
        out.insert(out.end(), 8, 0);
    } else {
        std::uint32_t at = data_at;
        for (const std::uint32_t bytes : strip_bytes) {
            put_u32_little(&out, at);
            at += bytes;
        }
        for (const std::uint32_t bytes : strip_bytes) put_u32_little(&out, bytes);
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// One strip said to be strip_bytes long, of which the file holds data_bytes.
Bytes tiff_header(std::uint32_t width, std::uint32_t height, std::uint16_t samples,
                  std::uint16_t compression, std::uint32_t strip_bytes, std::uint32_t data_bytes) {
    return tiff_of_strips(width, height, samples, compression, {strip_bytes}, Bytes(data_bytes, 0x55));
}

// Two strips of PackBits of a grey picture with three samples more, which
// only libtiff's reader of whole pictures reads: the first strip whole
// (runs of 128 bytes), the second cut short.
Bytes tiff_of_a_broken_second_strip(std::uint16_t odd_tag = 0) {
    Bytes runs;
    for (int i = 0; i < 64 * 24 * 4 / 128; ++i) runs.insert(runs.end(), {0x81, 0x60});
    const std::uint32_t first = std::uint32_t(runs.size());
    // A literal run of 128 bytes, 127 of them there.
    runs.push_back(0x7F);
    runs.insert(runs.end(), 127, 0x40);
    return tiff_of_strips(64, 48, 4, COMPRESSION_PACKBITS, {first, 128}, runs, odd_tag);
}

// A grey 64 x 48 TIFF in two deflated strips, each a stored block of 24
// rows of zeros; the second holds only the first 100 of its 1536 bytes.
Bytes tiff_of_a_cut_deflated_strip() {
    const Bytes stored = {0x78, 0x01, 0x01, 0x00, 0x06, 0xFF, 0xF9};
    Bytes data = stored;
    data.insert(data.end(), 1536, 0);
    data.insert(data.end(), {0x06, 0x00, 0x00, 0x01});  // Adler-32 of 1536 zeros
    const std::uint32_t first = std::uint32_t(data.size());
    data.insert(data.end(), stored.begin(), stored.end());
    data.insert(data.end(), 100, 0);
    return tiff_of_strips(64, 48, 1, COMPRESSION_ADOBE_DEFLATE, {first, std::uint32_t(stored.size() + 100)},
                          data);
}

// A lossy WebP whose frame header claims width x height, its first
// partition said to be 900 bytes, in a chunk of chunk_bytes of which the
// file holds data_bytes.
Bytes lossy_webp_header(std::uint32_t width, std::uint32_t height, std::uint32_t chunk_bytes,
                        std::uint32_t data_bytes) {
    Bytes out = {'R', 'I', 'F', 'F'};
    put_u32_little(&out, 4 + 8 + chunk_bytes);
    out.insert(out.end(), {'W', 'E', 'B', 'P', 'V', 'P', '8', ' '});
    put_u32_little(&out, chunk_bytes);
    // Key frame, version 0, shown, then the partition's size.
    const std::uint32_t tag = 0u | (1u << 4) | (900u << 5);
    out.insert(out.end(), {std::uint8_t(tag), std::uint8_t(tag >> 8), std::uint8_t(tag >> 16)});
    out.insert(out.end(), {0x9D, 0x01, 0x2A});
    put_u16_little(&out, width);
    put_u16_little(&out, height);
    out.insert(out.end(), data_bytes - 10, 0);
    return out;
}

// Bits into bytes, least significant first, as VP8L reads them.
class LosslessBits {
public:
    void put(std::uint32_t bits, int count) {
        for (int i = 0; i < count; ++i, ++used_) {
            if (used_ % 8 == 0) bytes.push_back(0);
            if ((bits >> i) & 1u) bytes.back() |= std::uint8_t(1u << (used_ % 8));
        }
    }
    Bytes bytes;

private:
    std::size_t used_ = 0;
};

// A lossless WebP of one colour, 31 bytes whatever its size: every prefix
// code has a single symbol, so that a pixel takes no bits at all.
Bytes one_colour_lossless_webp(std::uint32_t width, std::uint32_t height, std::uint8_t red,
                               std::uint8_t green, std::uint8_t blue) {
    LosslessBits bits;
    bits.put(0x2F, 8);
    bits.put(width - 1, 14);
    bits.put(height - 1, 14);
    bits.put(0, 1);  // no alpha
    bits.put(0, 3);  // version
    bits.put(0, 1);  // no transform
    bits.put(0, 1);  // no colour cache
    bits.put(0, 1);  // one set of prefix codes for the whole picture
    // Green, red, blue, alpha, distance: one symbol each.
    for (const std::uint32_t symbol : {std::uint32_t{green}, std::uint32_t{red}, std::uint32_t{blue}, 255u}) {
        bits.put(1, 1);
        bits.put(0, 1);
        bits.put(1, 1);
        bits.put(symbol, 8);
    }
    bits.put(1, 1);
    bits.put(0, 1);
    bits.put(0, 1);
    bits.put(0, 1);
    Bytes chunk = bits.bytes;
    if (chunk.size() % 2 != 0) chunk.push_back(0);
    Bytes out = {'R', 'I', 'F', 'F'};
    put_u32_little(&out, std::uint32_t(4 + 8 + chunk.size()));
    out.insert(out.end(), {'W', 'E', 'B', 'P', 'V', 'P', '8', 'L'});
    put_u32_little(&out, std::uint32_t(bits.bytes.size()));
    out.insert(out.end(), chunk.begin(), chunk.end());
    return out;
}

// A lossless WebP's header claiming width x height, and zeros where its
// prefix codes belong, which do not make any.
Bytes lossless_webp_header(std::uint32_t width, std::uint32_t height) {
    LosslessBits bits;
    bits.put(0x2F, 8);
    bits.put(width - 1, 14);
    bits.put(height - 1, 14);
    bits.put(0, 4);  // no alpha, version 0
    Bytes chunk = bits.bytes;
    chunk.resize(30, 0);
    Bytes out = {'R', 'I', 'F', 'F'};
    put_u32_little(&out, std::uint32_t(4 + 8 + chunk.size()));
    out.insert(out.end(), {'W', 'E', 'B', 'P', 'V', 'P', '8', 'L'});
    put_u32_little(&out, std::uint32_t(chunk.size()));
    out.insert(out.end(), chunk.begin(), chunk.end());
    return out;
}

// A stream of the bytes given, then, when endless, of zeros without end,
// counting what was read of it.
struct Endless {
    Bytes file;
    bool endless;
    std::uint64_t served = 0;
};

ssize_t read_endless(void* cookie, char* buffer, std::size_t size) {
    Endless* e = static_cast<Endless*>(cookie);
    std::size_t n = 0;
    if (e->served < e->file.size()) {
        n = std::min<std::size_t>(size, e->file.size() - e->served);
        std::memcpy(buffer, e->file.data() + e->served, n);
    } else if (e->endless) {
        n = size;
        std::memset(buffer, 0, n);
    }
    e->served += n;
    return static_cast<ssize_t>(n);
}

enum class Way { memory, file, stream };

struct Hostile {
    const char* what;
    Bytes file;
    // The refusal's words after "Error: NAME: ", or null where the picture
    // converts to width x height.
    const char* refusal;
    std::int32_t width;
    std::int32_t height;
    // The largest heap block the read may ask for.
    std::size_t most_heap;
    bool endless = false;  // read as a stream that never ends
};

constexpr std::size_t kMiB = std::size_t{1} << 20;

void expect_read(const Hostile& h, Way way) {
    SCOPED_TRACE(std::string(h.what) + (way == Way::memory ? ", from memory" : way == Way::file ? ", from a file" : ", from a stream"));
    TempDir dir;
    const std::string path = dir.file("hostile");
    testing::write_file(path, h.file);
    Endless source{h.file, h.endless};
    Picture picture;
    std::string message;
    testing::reset_heap_counters();
    const auto start = std::chrono::steady_clock::now();
    bool read = false;
    const char* label = path.c_str();
    if (way == Way::memory) {
        read = decode_picture(h.file.data(), h.file.size(), label, ReadLimits{}, &picture, &message);
    } else if (way == Way::file) {
        read = read_picture_file(label, ReadLimits{}, &picture, &message);
    } else {
        std::FILE* stream = fopencookie(&source, "rb", cookie_io_functions_t{read_endless, nullptr, nullptr, nullptr});
        ASSERT_NE(stream, nullptr);
        label = "standard input";
        read = read_picture_stream(stream, label, ReadLimits{}, &picture, &message);
        std::fclose(stream);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Loose: tens of seconds even under the sanitizers, where these took
    // seconds each before in a release build.
    EXPECT_LT(seconds, 30.0);
    EXPECT_LE(testing::largest_heap_request(), h.most_heap);
    if (h.refusal == nullptr) {
        EXPECT_TRUE(read) << message;
        EXPECT_EQ(picture.width, h.width);
        EXPECT_EQ(picture.height, h.height);
        return;
    }
    EXPECT_FALSE(read);
    EXPECT_EQ(message.rfind("Error: " + std::string(label) + ": ", 0), 0u) << message;
    EXPECT_NE(message.find(h.refusal), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    // The name once, and no row numbered 4294967295.
    EXPECT_EQ(message.find(label, message.find(label) + 1), std::string::npos) << message;
    EXPECT_EQ(message.find("4294967295"), std::string::npos) << message;
    if (h.endless) {
        EXPECT_LT(source.served, 20 * kMiB);
    }
}

TEST(HostileFiles, RefusedInOneLineOrConvertedAtThePicturesCost) {
    testing::TiffPicture small;
    small.width = 64;
    small.height = 48;
    small.samples.assign(64 * 48 * 3, 90);
    const Bytes tiff = testing::make_tiff(small);
    Bytes tiff_and_zeros = tiff;
    tiff_and_zeros.insert(tiff_and_zeros.end(), kMiB, 0);
    const std::size_t big_raster = std::size_t{4000} * 3 * 4000;
    const std::vector<Hostile> table = {
        {"progressive JPEG of 8192 x 8192 in 499 scans", progressive_jpeg(8192, 8192, 499),
         "JPEG of 8192 x 8192 pixels in 499 scans needs 523239424 decodes of an 8 x 8 block", 0, 0, kMiB},
        {"progressive JPEG of 8192 x 8192 in 883 scans", progressive_jpeg(8192, 8192, 883),
         "in 883 scans needs", 0, 0, kMiB},
        {"progressive JPEG of 256 x 256 in 499 scans", progressive_jpeg(256, 256, 499), nullptr, 256,
         256, kMiB},
        {"TIFF header of 14001 x 14000, its strip past the end", tiff_header(14001, 14000, 1, 1, 196014000, 0),
         "TIFF data cannot be decoded (the file is cut short: its strips reach to byte 196014130, and it has 130)", 0, 0, kMiB},
        {"TIFF header of 14000 x 14000, 100 bytes of a strip", tiff_header(14000, 14000, 3, 1, 100, 100),
         "TIFF data cannot be decoded (the file is cut short: its strips reach to byte 588000130", 0, 0, kMiB},
        {"TIFF header of 14001 x 14000, 900 bytes deflated", tiff_header(14001, 14000, 3, 8, 900, 900),
         "TIFF claims 14001 x 14000 pixels, more than its 900 bytes of strip data can hold", 0, 0, kMiB},
        // Every strip would fail to decode: no scheme 0 exists.
        {"TIFF header of 14001 x 14000 in a compression scheme of none", tiff_header(14001, 14000, 3, 0, 4000, 4000),
         "TIFF pictures compressed with scheme 0 are not supported", 0, 0, kMiB},
        // Read by libtiff's own reader of whole pictures: the strip that fails
        // stops it.
        {"TIFF of 64 x 48 read whole, its second strip broken", tiff_of_a_broken_second_strip(),
         "TIFF data cannot be decoded (Not enough data for scanline 24)", 0, 0, kMiB},
        // libtiff leaves such a tag out, calling it an error: not the reason.
        {"TIFF of 64 x 48, its second strip broken, a tag of no known type",
         tiff_of_a_broken_second_strip(65000), "TIFF data cannot be decoded (Not enough data for scanline 24)",
         0, 0, kMiB},
        // zlib gives no words of its own for data that stops short.
        {"TIFF of 64 x 48, its second deflated strip cut", tiff_of_a_cut_deflated_strip(),
         "TIFF data cannot be decoded (ZLib error: the compressed data ends early)", 0, 0, kMiB},
        // A stream is read as far as other pages might reach.
        {"TIFF of 64 x 48 and a megabyte of zeros", tiff_and_zeros, nullptr, 64, 48, 4 * kMiB},
        {"TIFF of 64 x 48 on a stream of endless zeros", tiff, "the data goes on past", 0, 0, 17 * kMiB, true},
        {"lossy WebP of 14001 x 14000 in 958 bytes", lossy_webp_header(14001, 14000, 938, 938),
         "WebP claims 14001 x 14000 pixels, more than its 938 bytes of lossy data can hold", 0, 0, kMiB},
        {"lossy WebP of 14001 x 14000, its frame past the end", lossy_webp_header(14001, 14000, 200000, 200),
         "WebP data cannot be decoded (the file is cut short", 0, 0, kMiB},
        // Lossless data can be a few bytes whatever the size (as below): its
        // raster is reserved, but not touched before the data is found broken.
        {"lossless WebP header of 14001 x 14000, no prefix codes", lossless_webp_header(14001, 14000),
         "WebP data cannot be decoded (bitstream error)", 0, 0, std::size_t{42004} * 14000},
        {"lossless WebP of one colour, 4000 x 4000", one_colour_lossless_webp(4000, 4000, 200, 120, 40),
         nullptr, 4000, 4000, big_raster + 4000 * 4},
        {"RIFF file cut short after 8 bytes", Bytes{'R', 'I', 'F', 'F', 0x20, 0, 0, 0},
         "the file is cut short after 8 bytes: a RIFF file (as WebP pictures are)", 0, 0, kMiB},
        {"RIFF file of sound", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'},
         "a RIFF file of kind \"WAVE\", not a WebP picture", 0, 0, kMiB},
    };
    for (const Hostile& h : table) {
        EXPECT_LT(h.file.size(), kMiB + 64 * 1024) << h.what;
        for (const Way way : {Way::memory, Way::file, Way::stream}) {
            if (h.endless && way != Way::stream) continue;
            expect_read(h, way);
        }
    }
    // Of a file, only the first page is read.
    Picture picture;
    std::string message;
    {
        TempDir dir;
        const std::string path = dir.file("trailing.tif");
        testing::write_file(path, tiff_and_zeros);
        testing::reset_heap_counters();
        ASSERT_TRUE(read_picture_file(path.c_str(), ReadLimits{}, &picture, &message)) << message;
        EXPECT_LE(testing::largest_heap_request(), 64 * 1024u) << "no more than the first bytes read";
    }
    // The one colour, every pixel of it.
    const Bytes flat = one_colour_lossless_webp(4000, 4000, 200, 120, 40);
    ASSERT_TRUE(decode_picture(flat.data(), flat.size(), "in", ReadLimits{}, &picture, &message)) << message;
    EXPECT_LT(flat.size(), 40u);
    const std::uint8_t* row = picture.pixels.get() + std::size_t{3999} * picture.stride;
    EXPECT_EQ((Bytes(row, row + 3)), (Bytes{40, 120, 200}));
    // Mid grey, as the coefficients say, from the valid JPEG of many scans.
    const Bytes grey = progressive_jpeg(256, 256, 499);
    ASSERT_TRUE(decode_picture(grey.data(), grey.size(), "in", ReadLimits{}, &picture, &message)) << message;
    EXPECT_EQ(picture.pixels.get()[0], 128);
    EXPECT_EQ(picture.pixels.get()[std::size_t{255} * picture.stride + 3 * 255], 128);
}

}  // namespace
}  // namespace posterink
