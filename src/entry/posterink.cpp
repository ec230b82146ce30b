// The exported conversion: load, the chain of filters, save.
#include "posterink.h"

#include <cstdint>
#include <cstdio>

#include "bmp/bmp24.h"
#include "entry/path_narrow.h"
#include "entry/pipeline.h"
#include "image/heap.h"

extern "C" int PosterInk(const wchar_t* input, const wchar_t* output) {
    using namespace posterink;

    const NarrowPath input_path = path_to_narrow(input);
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t stride = 0;
    const HeapPtr<std::uint8_t> source(
        load_bmp24(input_path.name(), &width, &height, &stride, input_path.shown()));
    if (!source) return POSTERINK_FAILURE;

    // The look is fixed: callers choose only the files.
    const PipelineResult result =
        run_pipeline(source.get(), width, height, stride, LookParameters{});
    if (!result.pixels) {
        std::fprintf(stderr, "%s\n", result.failure);
        return POSTERINK_FAILURE;
    }

    // The output name is converted only now, after all the filtering.
    const NarrowPath output_path = path_to_narrow(output);
    const int saved = save_bmp24(output_path.name(), width, height, stride, result.pixels.get(),
                                 output_path.shown());
    return saved == 1 ? POSTERINK_SUCCESS : POSTERINK_FAILURE;
}
