// Each conversion runs in a child process: this program again, in its
// single-file form, making one plain PosterInk call. The library reports a
// failure by printing a line to the process's standard error from inside the
// call. Conversions on threads of one process would share that one
// descriptor: a line such as "Error: read pixel data" could not be told to
// belong to one input rather than another. A child's standard error is a pipe
// of its own, so every message arrives already tied to its input, and the
// parent alone writes to the terminal, one whole report at a time. A
// conversion that crashes takes only its own file with it.
//
// Worker threads only start children and wait for them; up to the job count
// run at once.
#include "batch.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <system_error>
#include <thread>

#include "batch_plan.h"
#include "batch_report.h"
#include "conversion_child.h"
#include "exit_status.h"

namespace posterink::cli {

namespace {

// The children must run this very program, wherever it was found.
std::string own_program(const std::string& argv0) {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof path) {
        return std::string(path, static_cast<std::size_t>(n));
    }
    return argv0;
}

}  // namespace

int default_job_count() {
    long cores = static_cast<long>(std::thread::hardware_concurrency());
    if (cores <= 0) cores = sysconf(_SC_NPROCESSORS_ONLN);
    return static_cast<int>(std::clamp(cores, 1L, static_cast<long>(kMaxJobs)));
}

int run_batch(const BatchRequest& request) {
    const BatchPlan plan = plan_batch(request.outdir, request.inputs);
    if (plan.refusal) {
        std::fprintf(stderr, "%s\n", plan.refusal->c_str());
        return kExitUsage;
    }

    const std::string program = own_program(request.argv0);
    const std::size_t total = request.inputs.size();
    BatchReport report(total, isatty(STDERR_FILENO) == 1);
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i; (i = next++) < total;) {
            report.finished(request.inputs[i],
                            convert_in_child(program, request.inputs[i], plan.outputs[i]));
        }
    };

    const std::size_t workers = std::min(total, static_cast<std::size_t>(request.jobs));
    std::vector<std::thread> threads;
    for (std::size_t w = 0; w < workers; ++w) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer workers than asked for still finish the job
        }
    }
    if (threads.empty()) work();
    for (std::thread& thread : threads) thread.join();

    report.summarise();
    return report.failed() == 0 ? kExitOk : kExitFailed;
}

}  // namespace posterink::cli
