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
// run at once. A conversion's output is only ever put in place whole, so
// stopping a run, however abruptly, leaves every output either complete or
// as it was, and running it again with --keep-existing finishes the job.
#include "batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <optional>
#include <system_error>
#include <thread>

#include "batch_plan.h"
#include "batch_report.h"
#include "conversion_child.h"
#include "exit_status.h"
#include "interruption.h"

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

// A file, or a link to one, is there; a folder or a dangling link is not.
bool is_file(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

int default_job_count() {
    long cores = static_cast<long>(std::thread::hardware_concurrency());
    if (cores <= 0) cores = sysconf(_SC_NPROCESSORS_ONLN);
    return static_cast<int>(std::clamp(cores, 1L, static_cast<long>(kMaxJobs)));
}

int run_batch(const BatchRequest& request) {
    const BatchPlan plan = plan_batch(request.outdir, request.inputs, request.format);
    if (plan.refusal) {
        std::fprintf(stderr, "%s\n", plan.refusal->c_str());
        return kExitUsage;
    }

    std::vector<std::size_t> queue;
    for (std::size_t i = 0; i < request.inputs.size(); ++i) {
        if (!request.keep_existing || !is_file(plan.outputs[i])) queue.push_back(i);
    }
    const std::size_t total = request.inputs.size();
    std::optional<std::size_t> skipped;
    if (request.keep_existing) skipped = total - queue.size();

    // Caught before the first child starts, so that none is missed.
    Interruption interruption;
    ConversionChildren children(own_program(request.argv0), request.conversion_options);
    BatchReport report(total, isatty(STDERR_FILENO) == 1, skipped);
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t k; interruption.signal() == 0 && (k = next++) < queue.size();) {
            const std::size_t i = queue[k];
            const ChildOutcome outcome = children.convert(request.inputs[i], plan.outputs[i]);
            // A conversion stopped by one of the signals that stop a run was
            // not done rather than failed: its output was never put in place.
            // Ctrl-C reaches the children straight from the terminal, often
            // before this process has seen it, so this cannot wait for that.
            if (stops_a_run(outcome.stopped_by)) continue;
            report.finished(request.inputs[i], outcome);
        }
    };

    // This thread watches for signals while the workers start children and
    // wait for them. Each worker holds a count, and so does this thread until
    // all are started: the last one out wakes the watch.
    std::atomic<std::size_t> holding{1};
    const auto worker = [&] {
        work();
        if (--holding == 0) interruption.notify();
    };
    const std::size_t workers = std::min(queue.size(), static_cast<std::size_t>(request.jobs));
    std::vector<std::thread> threads;
    for (std::size_t w = 0; w < workers; ++w) {
        ++holding;
        try {
            threads.emplace_back(worker);
        } catch (const std::system_error&) {
            --holding;
            break;  // fewer workers than asked for still finish the job
        }
    }
    if (--holding == 0) interruption.notify();
    if (threads.empty()) {
        // Without a worker the conversions run here: a signal sent to this
        // process alone then stops the run only once the running one ends.
        work();
    } else {
        for (int sig; (sig = interruption.wait()) != 0;) children.pass_on(sig);
    }
    for (std::thread& thread : threads) thread.join();

    const int sig = interruption.signal();
    report.summarise(sig != 0);
    if (sig != 0) return 128 + sig;
    return report.failed() == 0 && report.not_done() == 0 ? kExitOk : kExitFailed;
}

}  // namespace posterink::cli
