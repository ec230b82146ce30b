// posterink_make_samples DIR: writes small bitmap files into DIR, the ones the
// loader accepts named ok-*.bmp and the ones it refuses named bad-*.bmp. They
// seed the fuzzers and drive the memory checks of the command-line tool.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/bmp_fixture.h"

namespace {

using posterink::testing::BmpFields;
using posterink::testing::Bytes;
using posterink::testing::make_bmp;
using posterink::testing::pattern_pixels;
using posterink::testing::prefix;
using posterink::testing::with_dimensions;
using posterink::testing::with_format;
using posterink::testing::with_u32;
using posterink::testing::put_u32;

struct Sample {
    std::string name;
    Bytes bytes;
};

Bytes with_info_size(std::uint32_t info_size) {
    BmpFields f;
    f.width = 5;
    f.height = 3;
    f.info_size = info_size;
    return make_bmp(f, pattern_pixels(5, 3, 7));
}

// A 256-byte gap (where a colour table would sit) between headers and pixels.
Bytes with_gap() {
    BmpFields f;
    f.width = 4;
    f.height = 4;
    f.off_bits = 54 + 256;
    return make_bmp(f, pattern_pixels(4, 4, 8));
}

// Pixels read from offset 20, header bytes included: legal, if odd.
Bytes with_offset_in_header() {
    Bytes file = make_bmp(2, 2, 3);
    put_u32(file, 10, 20);
    return file;
}

std::vector<Sample> samples() {
    const Bytes good = make_bmp(3, 2);
    std::vector<Sample> out = {
        {"ok-1x1", make_bmp(1, 1)},
        {"ok-2x2", make_bmp(2, 2)},
        {"ok-3x2", good},
        {"ok-5x3", make_bmp(5, 3)},
        {"ok-17x9", make_bmp(17, 9)},
        {"ok-1x40", make_bmp(1, 40)},
        {"ok-40x1", make_bmp(40, 1)},
        {"ok-64x64", make_bmp(64, 64)},
        {"ok-108-byte-info-header", with_info_size(108)},
        {"ok-124-byte-info-header", with_info_size(124)},
        {"ok-gap-before-pixels", with_gap()},
        {"ok-offset-inside-header", with_offset_in_header()},
        {"ok-trailing-bytes", [&] {
             Bytes file = good;
             file.insert(file.end(), 9, 0xEE);
             return file;
         }()},
        {"bad-empty", {}},
        {"bad-10-bytes", prefix(good, 10)},
        {"bad-14-bytes", prefix(good, 14)},
        {"bad-53-bytes", prefix(good, 53)},
        {"bad-signature", with_format(0x424D, 24, 0)},
        {"bad-8-bit", with_format(0x4D42, 8, 0)},
        {"bad-32-bit", with_format(0x4D42, 32, 0)},
        {"bad-compressed", with_format(0x4D42, 24, 1)},
        {"bad-width-0", with_dimensions(0, 2)},
        {"bad-negative-width", with_dimensions(-3, 2)},
        {"bad-top-down", with_dimensions(3, -2)},
        {"bad-height-0", with_dimensions(3, 0)},
        {"bad-block-2gib", with_dimensions(1, 1 << 29)},
        {"bad-row-over-2gib", with_dimensions(715827883, 1)},
        {"bad-largest-dimensions", with_dimensions(INT32_MAX, INT32_MAX)},
        {"bad-largest-block-absent", with_dimensions(1, (1 << 29) - 1)},
        {"bad-huge-claim", with_dimensions(20000, 20000)},
        {"bad-pixels-one-byte-short", prefix(good, good.size() - 1)},
        {"bad-offset-beyond-end", with_u32(good, 10, 200)},
        {"bad-offset-2gib", with_u32(good, 10, 0x80000000u)},
        {"bad-offset-4gib", with_u32(good, 10, 0xFFFFFFFFu)},
    };
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: posterink_make_samples DIR\n");
        return 2;
    }
    for (const Sample& s : samples()) {
        const std::string path = std::string(argv[1]) + "/" + s.name + ".bmp";
        std::FILE* file = std::fopen(path.c_str(), "wb");
        const bool written =
            file != nullptr && (s.bytes.empty() ||
                                std::fwrite(s.bytes.data(), s.bytes.size(), 1, file) == 1);
        if (file == nullptr || std::fclose(file) != 0 || !written) {
            std::fprintf(stderr, "posterink_make_samples: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
