// Photographs of chosen sizes for the benchmarks: the bundled sample scaled up
// bilinearly, so the pictures have the smooth areas and edges of a real photo.
#ifndef POSTERINK_BENCH_PHOTO_H
#define POSTERINK_BENCH_PHOTO_H

#include <cstdint>
#include <string>
#include <vector>

namespace posterink::bench {

struct Photo {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t stride = 0;
    std::vector<std::uint8_t> pixels;  // height * stride, padding zero
};

// The sample scaled to width x height; the same picture for the same size
// every time (cached per size within the process).
const Photo& photo(std::int32_t width, std::int32_t height);

// Writes the photo as a bitmap file; throws if it cannot.
void write_photo(const std::string& path, const Photo& p);

// A fresh folder under the system's temporary directory, removed with all it
// holds when the object goes.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace posterink::bench

#endif
