// posterink -o OUTDIR INPUT...: many conversions, several at a time.
#ifndef POSTERINK_CLI_BATCH_H
#define POSTERINK_CLI_BATCH_H

#include <optional>
#include <string>
#include <vector>

#include "formats/picture.h"

namespace posterink::cli {

// More simultaneous conversions than this would only cost memory: each one
// holds two copies of its picture.
constexpr int kMaxJobs = 1024;

// The number of processor cores, at least 1 and at most kMaxJobs.
int default_job_count();

struct BatchRequest {
    std::string argv0;  // how this program was started, in case its own file cannot be found
    std::string outdir;
    std::vector<std::string> inputs;
    int jobs = 1;
    bool keep_existing = false;  // skip each input whose output is already a file
    // Given with -f: every output gets this format and its extension.
    std::optional<PictureFormat> format;
    std::vector<std::string> conversion_options;  // passed on to every conversion
};

// Converts every input into the output folder under its own file name (with
// the extension of request.format when that is set) and
// returns the exit status: 0 if all were converted (or skipped), 1 if any
// failed or was stopped by a signal of its own, 2 if the
// run was refused before anything was written, 128 + the signal's number if
// SIGINT, SIGTERM or SIGHUP stopped it. Such a signal stops the run from
// starting conversions and is passed on to those running; the run waits for
// them and sums up what was done.
int run_batch(const BatchRequest& request);

}  // namespace posterink::cli

#endif
