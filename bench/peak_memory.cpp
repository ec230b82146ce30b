// Peak memory of whole conversions: runs the command-line tool on photographs
// of each benchmark size and compares its peak resident size, less that of a
// run that converts nothing, with what the conversion must hold at once.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "photo.h"

namespace {

// Peak resident kilobytes of one run of the tool, or -1.
long peak_kib(const char* a, const char* b) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        // The child's messages are of no interest here.
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        execl(POSTERINK_CLI, POSTERINK_CLI, a, b, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return -1;
    return usage.ru_maxrss;
}

}  // namespace

int main() {
    using posterink::bench::photo;
    const posterink::bench::ScratchDir dir;
    const long idle = peak_kib("--version", nullptr);
    std::printf("peak of a run converting nothing: %ld KiB\n\n", idle);
    std::printf("%-11s %12s %12s %12s %10s\n", "size", "peak KiB", "less idle", "expected",
                "over MiB");
    const std::int32_t sizes[][2] = {{640, 480}, {1920, 1080}, {4000, 3000}};
    for (const auto& s : sizes) {
        const posterink::bench::Photo& p = photo(s[0], s[1]);
        const std::string in = dir.file("in.bmp");
        const std::string out = dir.file("out.bmp");
        posterink::bench::write_photo(in, p);
        const long peak = peak_kib(in.c_str(), out.c_str());
        // Two rasters, three planes (luma, mask, dilation scratch) and the
        // weight tables (7 x 7 spatial, 3 * 255^2 + 1 colour weights).
        const double raster = static_cast<double>(p.height) * p.stride;
        const double plane = static_cast<double>(p.width) * p.height;
        const double tables = (49.0 + 3 * 255 * 255 + 1) * sizeof(double);
        const double expected_kib = (2 * raster + 3 * plane + tables) / 1024.0;
        std::printf("%4dx%-6d %12ld %12ld %12.0f %10.2f\n", p.width, p.height, peak, peak - idle,
                    expected_kib, (static_cast<double>(peak - idle) - expected_kib) / 1024.0);
    }
    return 0;
}
