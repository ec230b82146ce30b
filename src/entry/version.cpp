// What a program can ask at run time about the library it linked.
#include <cstdio>

#include "filters/bilateral/bilateral.h"
#include "filters/bilateral/certified.h"
#include "filters/bilateral/path_choice.h"
#include "filters/edge_mask.h"
#include "filters/instruction_sets.h"
#include "posterink.h"

namespace {

// Composes its text once, in the constructor, into its own buffer, so the text lives exactly as
// long as the object.
struct Described {
    char text[160];
    Described() {
        using namespace posterink;
        const InstructionSet cap = instruction_set_cap();
        // The fixed words of the capped form take 31 characters, which leaves 32 for the set's
        // name before snprintf cuts it.
        char capped[64] = "no cap";
        if (cap != InstructionSet::kUncapped) {
            std::snprintf(capped, sizeof capped, "capped at %s by POSTERINK_MAX_ISA",
                          instruction_set_name(cap));
        }
        std::snprintf(text, sizeof text, "smoothing %s (exact kernel %s), rows %s; %s",
                      certified_target_name(), bilateral_path_name(fastest_exact_path()),
                      luma_target_name(), capped);
    }
};

}  // namespace

extern "C" const char* posterink_version(void) { return POSTERINK_VERSION_STRING; }

extern "C" int posterink_api_level(void) { return POSTERINK_API_LEVEL; }

extern "C" const char* posterink_instruction_sets(void) {
    // Built on the first call, with concurrent first calls waiting for it; later calls return the
    // same pointer, which the caller must not free.
    static const Described described;
    return described.text;
}
