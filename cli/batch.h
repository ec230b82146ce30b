// posterink -o OUTDIR INPUT...: many conversions, several at a time.
#ifndef POSTERINK_CLI_BATCH_H
#define POSTERINK_CLI_BATCH_H

#include <string>
#include <vector>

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
};

// Converts every input into the output folder under its own file name and
// returns the exit status: 0 if all were converted, 1 if any failed, 2 if the
// run was refused before anything was written.
int run_batch(const BatchRequest& request);

}  // namespace posterink::cli

#endif
