// posterink: the command-line face of the library. This file only reads the
// command line and hands it to one of the two forms.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "batch.h"
#include "conversion_child.h"
#include "exit_status.h"
#include "interruption.h"
#include "posterink.h"
#include "utf8.h"

namespace {

using posterink::cli::kExitFailed;
using posterink::cli::kExitOk;
using posterink::cli::kExitUsage;

const char kUsage[] = "usage: posterink [--] INPUT.bmp OUTPUT.bmp\n"
                      "       posterink [-j N] [--keep-existing] -o OUTDIR [--] INPUT.bmp...\n"
                      "       posterink --help | --version\n";

const char kHelp[] =
    "Turns a 24-bit uncompressed BMP picture into a flat-colour, ink-outlined\n"
    "rendering of the same size, written as a 24-bit BMP.\n"
    "\n"
    "The picture is smoothed with an edge-preserving (bilateral) filter of radius 3,\n"
    "each colour channel is reduced to 8 levels, and the outlines that a Sobel\n"
    "operator finds on the brightness of the original (threshold 100, thickened by\n"
    "one pixel) are darkened by 80. INPUT and OUTPUT may be the same file.\n"
    "\n"
    "OUTPUT is replaced whole or not at all: the picture goes into a new file\n"
    "beside it, which takes OUTPUT's name only once complete. A failure, Ctrl-C\n"
    "or a killed process leaves OUTPUT as it was (and so an INPUT converted onto\n"
    "itself). Devices and pipes are written directly.\n"
    "\n"
    "With -o, every INPUT is converted into the folder OUTDIR under its own file\n"
    "name, up to N at a time. Each failure is reported as \"INPUT: Error: ...\";\n"
    "on a terminal a progress line is kept up to date, and a last line sums up:\n"
    "\"posterink: C of T converted, F failed\". Before anything is written the\n"
    "run is refused (exit status 2) if OUTDIR is missing or cannot be written,\n"
    "if two inputs have the same file name, or if an output would overwrite an\n"
    "input (an input in OUTDIR itself, however the folder is spelt).\n"
    "\n"
    "Ctrl-C (SIGINT), SIGTERM or SIGHUP stops a run with -o: no further\n"
    "conversion starts, the running ones are stopped, and the last line says\n"
    "\"posterink: interrupted: C of T converted, F failed, N not done\". Every\n"
    "file in OUTDIR is then complete; the same command with --keep-existing\n"
    "added converts only the inputs whose output is not there yet, and sums up\n"
    "\"posterink: C of T converted, F failed, S skipped (already there)\".\n"
    "\n"
    "Options:\n"
    "  -o OUTDIR      convert every INPUT into the folder OUTDIR\n"
    "  -j N           with -o: run up to N conversions at once, 1 to 1024\n"
    "                 (default: the number of processor cores)\n"
    "  --keep-existing\n"
    "                 with -o: skip every INPUT whose output is already in OUTDIR\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "  --             end of options (for file names that begin with '-')\n"
    "\n"
    "Exit status:\n"
    "  0  the output file was written completely (with -o: every one was)\n"
    "  1  the conversion failed (one \"Error: ...\" line says why; with -o: at\n"
    "     least one did, or was stopped by a signal)\n"
    "  2  the command line was wrong, or with -o the run was refused\n"
    "  129  with -o: stopped by SIGHUP (128 + the signal's number)\n"
    "  130  with -o: stopped by SIGINT (Ctrl-C)\n"
    "  143  with -o: stopped by SIGTERM\n"
    "\n"
    "Messages on standard error:\n"
    "  Error: cannot open input PATH           the input does not exist or cannot be read\n"
    "  Error: read file header                 the input is shorter than 14 bytes\n"
    "  Error: read info header                 the input is shorter than 54 bytes\n"
    "  Error: not a BMP file                   the input does not start with \"BM\"\n"
    "  Error: only 24-bit uncompressed BMP supported\n"
    "                                          another bit depth, or compressed data\n"
    "  Error: unsupported BMP dimensions       width or height zero or negative (top-down\n"
    "                                          rows included), or over 2 GiB of pixel data\n"
    "  Error: seek pixel data                  the pixel data offset cannot be reached\n"
    "  Error: read pixel data                  the file ends before its pixel data does\n"
    "  Error: OOM reading BMP                  no memory for the picture\n"
    "  Error: OOM in smoothing                 no memory for the smoothed picture\n"
    "  Error: OOM in edges                     no memory for the outline planes\n"
    "  Error: cannot open output PATH          the output cannot be created\n"
    "  Error: write file header                the output could not be written (a\n"
    "  Error: write info header                  full disk, for example); what was\n"
    "  Error: write pixel data                   there before is left as it was\n"
    "  Error: argument is not valid UTF-8      a file name is not UTF-8 text\n";

bool is_option(const char* arg) { return arg[0] == '-' && arg[1] != '\0'; }

int usage_error(const std::string& problem) {
    std::fprintf(stderr, "posterink: %s\n%s", problem.c_str(), kUsage);
    return kExitUsage;
}

// A whole number from 1 to kMaxJobs, digits only.
std::optional<int> parse_jobs(const std::string& text) {
    if (text.empty()) return std::nullopt;
    constexpr int kTooMany = posterink::cli::kMaxJobs + 1;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = std::min(value * 10 + (c - '0'), kTooMany);
    }
    if (value < 1 || value == kTooMany) return std::nullopt;
    return value;
}

int convert_one(const std::string& input, const std::string& output) {
    std::vector<std::wstring> wide;
    for (const std::string& file : {input, output}) {
        auto decoded = posterink::cli::utf8_to_wide(file);
        if (!decoded) {
            std::fputs("Error: argument is not valid UTF-8\n", stderr);
            return kExitFailed;
        }
        wide.push_back(std::move(*decoded));
    }
    const bool converted = PosterInk(wide[0].c_str(), wide[1].c_str()) == POSTERINK_SUCCESS;
    // The output is in place, or the failure reported: done either way.
    posterink::cli::hold_stop_signals();
    return converted ? kExitOk : kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
    if (!posterink::cli::follow_batch_parent()) {
        std::fputs("posterink: the batch run that started this conversion has ended\n", stderr);
        return kExitFailed;
    }
    std::vector<std::string> files;
    std::optional<std::string> outdir;
    std::optional<std::string> jobs;
    bool keep_existing = false;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!options_done && is_option(arg)) {
            if (std::strcmp(arg, "--") == 0) {
                options_done = true;
            } else if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
                std::fputs(kUsage, stdout);
                std::fputs("\n", stdout);
                std::fputs(kHelp, stdout);
                return kExitOk;
            } else if (std::strcmp(arg, "-V") == 0 || std::strcmp(arg, "--version") == 0) {
                std::puts("posterink " POSTERINK_VERSION_STRING);
                return kExitOk;
            } else if (std::strcmp(arg, "--keep-existing") == 0) {
                keep_existing = true;
            } else if (arg[1] == 'o' || arg[1] == 'j') {
                // The value may follow in the same word (-j4) or the next.
                std::optional<std::string>& slot = arg[1] == 'o' ? outdir : jobs;
                const std::string flag = std::string("-") + arg[1];
                if (slot) return usage_error("option '" + flag + "' given twice");
                if (arg[2] != '\0') {
                    slot = std::string(arg + 2);
                } else if (i + 1 < argc) {
                    slot = std::string(argv[++i]);
                } else {
                    return usage_error("option '" + flag + "' needs a value");
                }
            } else {
                return usage_error(std::string("unknown option '") + arg + "'");
            }
        } else {
            files.emplace_back(arg);
        }
    }

    if (!outdir) {
        if (jobs) return usage_error("option '-j' works only with '-o OUTDIR'");
        if (keep_existing) return usage_error("option '--keep-existing' works only with '-o OUTDIR'");
        if (files.size() != 2) {
            std::fputs(kUsage, stderr);
            return kExitUsage;
        }
        return convert_one(files[0], files[1]);
    }

    posterink::cli::BatchRequest request;
    request.argv0 = argv[0];
    request.outdir = *outdir;
    request.inputs = std::move(files);
    request.keep_existing = keep_existing;
    if (request.inputs.empty()) return usage_error("no input files");
    if (jobs) {
        const std::optional<int> count = parse_jobs(*jobs);
        if (!count) {
            return usage_error("'-j' wants a number of conversions from 1 to " +
                               std::to_string(posterink::cli::kMaxJobs) + ", not '" + *jobs + "'");
        }
        request.jobs = *count;
    } else {
        request.jobs = posterink::cli::default_job_count();
    }
    return posterink::cli::run_batch(request);
}
