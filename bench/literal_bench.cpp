// The conversion written as its formulas read (literal_posterink.c), file to
// file on one thread: the baseline BM_PosterInk is compared with.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_util.h"
#include "literal_posterink.h"
#include "photo.h"

namespace posterink::bench {
namespace {

void BM_LiteralProgram(benchmark::State& state) {
    const Photo& p = photo_for(state);
    ScratchDir dir;
    const std::string in = dir.file("in.bmp");
    const std::string out = dir.file("out.bmp");
    write_photo(in, p);
    for (auto _ : state) {
        if (literal_posterink(in.c_str(), out.c_str()) != 999) {
            state.SkipWithError("the conversion failed");
            return;
        }
    }
    count_pixels(state, p);
}

// Seconds a picture: the two smaller sizes only.
BENCHMARK(BM_LiteralProgram)
    ->Args({640, 480})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace posterink::bench
