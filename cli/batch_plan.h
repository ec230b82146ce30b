// The checks a batch run makes before it writes anything, and the name of
// each output.
#ifndef POSTERINK_CLI_BATCH_PLAN_H
#define POSTERINK_CLI_BATCH_PLAN_H

#include <optional>
#include <string>
#include <vector>

#include "formats/picture.h"

namespace posterink::cli {

struct BatchPlan {
    // One output per input: the input's file name inside the output folder,
    // its extension replaced by the format's when one is given.
    std::vector<std::string> outputs;
    // Set when the run must not start; a whole message without the newline.
    std::optional<std::string> refusal;
};

// Refuses an output folder that is missing or cannot be written, an input
// without a file name (standard input included), two outputs with the same
// file name, an output whose extension is no format's (without a format
// given), and any output that would overwrite an input (told apart by device
// and inode, so other spellings of a folder and links are caught).
BatchPlan plan_batch(const std::string& outdir, const std::vector<std::string>& inputs,
                     std::optional<PictureFormat> format);

}  // namespace posterink::cli

#endif
