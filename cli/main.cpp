// posterink: the command-line face of the library. This file hands the
// command line to one of the two forms; a single conversion reads the
// picture in any format the tool knows, runs the library's chain of filters
// on it and writes it in the format the output asks for.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "batch.h"
#include "conversion_child.h"
#include "exit_status.h"
#include "formats/picture.h"
#include "interruption.h"
#include "look_options.h"
#include "options.h"
#include "posterink.h"
#include "utf8.h"

namespace {

using posterink::cli::kExitFailed;
using posterink::cli::kExitOk;
using posterink::cli::kExitUsage;

const char kUsage[] =
    "usage: posterink [LOOK...] [-t N] [-f FORMAT] [--quality Q] [--] INPUT OUTPUT\n"
    "       posterink [LOOK...] [-t N] [-f FORMAT] [--quality Q] [-j N] [--keep-existing]\n"
    "                 -o OUTDIR [--] INPUT...\n"
    "       posterink --help | --version\n";

const char kHelp[] =
    "Turns a picture into a flat-colour, ink-outlined rendering of the same size.\n"
    "\n"
    "INPUT may be a BMP (every common kind: 1-, 4-, 8-, 16-, 24- and 32-bit,\n"
    "rows bottom-up or top-down, RLE8 and RLE4), a PNG or a JPEG; the format\n"
    "is told by the file's content, not its name. Transparent pixels are\n"
    "composited over white, and a JPEG is turned upright by its EXIF\n"
    "orientation. OUTPUT is written as a BMP (24-bit), PNG (8-bit RGB) or JPEG\n"
    "after its extension: .bmp, .png, .jpg or .jpeg (a name without one is a\n"
    "BMP); -f names the format instead. \"-\" as INPUT reads standard input,\n"
    "\"-\" as OUTPUT writes standard output (a BMP unless -f says otherwise).\n"
    "\n"
    "The picture is smoothed with an edge-preserving (bilateral) filter of radius 3,\n"
    "each colour channel is reduced to 8 levels, and the outlines that a Sobel\n"
    "operator finds on the brightness of the original (threshold 100, thickened by\n"
    "one pixel) are darkened by 80: the library's look, which the LOOK options\n"
    "below change. INPUT and OUTPUT may be the same file.\n"
    "\n"
    "One picture is cut into bands of rows converted on threads of their own, one\n"
    "per processor core unless -t says otherwise; the result is the same byte for\n"
    "byte whatever the number. With -o each conversion takes one thread (the\n"
    "conversions themselves run side by side) unless -t says otherwise.\n"
    "\n"
    "OUTPUT is replaced whole or not at all: the picture goes into a new file\n"
    "beside it, which takes OUTPUT's name only once complete. A failure, Ctrl-C\n"
    "or a killed process leaves OUTPUT as it was (and so an INPUT converted onto\n"
    "itself). Devices and pipes are written directly.\n"
    "\n"
    "With -o, every INPUT is converted into the folder OUTDIR under its own file\n"
    "name (with -f, its extension becomes the format's: .bmp, .png or .jpg),\n"
    "up to N at a time. Each failure is reported as \"INPUT: Error: ...\";\n"
    "on a terminal a progress line is kept up to date, and a last line sums up:\n"
    "\"posterink: C of T converted, F failed\". Before anything is written the\n"
    "run is refused (exit status 2) if OUTDIR is missing or cannot be written,\n"
    "if two outputs would have the same file name, if an output's extension is\n"
    "not one of a format, or if an output would overwrite an input (an input in\n"
    "OUTDIR itself, however the folder is spelt).\n"
    "\n"
    "Ctrl-C (SIGINT), SIGTERM or SIGHUP stops a run with -o: no further\n"
    "conversion starts, the running ones are stopped (one already writing its\n"
    "output finishes it first), and the last line says\n"
    "\"posterink: interrupted: C of T converted, F failed, N not done\". Every\n"
    "file in OUTDIR is then complete; the same command with --keep-existing\n"
    "added converts only the inputs whose output is not there yet, and sums up\n"
    "\"posterink: C of T converted, F failed, S skipped (already there)\".\n"
    "\n"
    "Options take their value as the next word or after '=' (--jobs=4), and\n"
    "one-letter options in the same word too (-j4).\n"
    "\n"
    "Options:\n"
    "  --levels N     LOOK: levels per colour channel, 2 to 256 (default 8)\n"
    "  --smooth R     LOOK: smoothing window radius, 0 to 15 (default 3); 0 turns\n"
    "                 the smoothing off\n"
    "  --sigma-space S\n"
    "                 LOOK: the smoothing's spread in pixels, above 0 and at most\n"
    "                 1000 (default 3)\n"
    "  --sigma-color C\n"
    "                 LOOK: the smoothing's spread in colour, above 0 and at most\n"
    "                 1000 (default 30); smaller keeps more detail\n"
    "  --edge-threshold T\n"
    "                 LOOK: outline the pixels where the Sobel magnitude of the\n"
    "                 original's brightness is above T, 0 to 1442 (default 100)\n"
    "  --outline W    LOOK: thicken the outlines by W pixels each way, 0 to 50\n"
    "                 (default 1)\n"
    "  --no-outline   LOOK: no outlines at all\n"
    "  --darken A     LOOK: lower each channel under the outlines by A, 0 to 255\n"
    "                 (default 80)\n"
    "  --scale-with-size\n"
    "                 LOOK: above one megapixel, grow the smoothing radius (to 15\n"
    "                 at most), its spread in pixels and the outline width by the\n"
    "                 square root of the picture's megapixels, so that a large\n"
    "                 photograph looks as it would at one megapixel (and takes\n"
    "                 longer: the window grows)\n"
    "  -t, --threads N\n"
    "                 threads for one picture, 1 to 1024 (default: the number of\n"
    "                 processor cores; with -o, 1 for each conversion)\n"
    "  -f, --format FORMAT\n"
    "                 write OUTPUT as bmp, png or jpg (jpeg), whatever its name\n"
    "  --quality Q    JPEG quality of the output, 1 to 100 (default: 92)\n"
    "  -o, --output OUTDIR\n"
    "                 convert every INPUT into the folder OUTDIR\n"
    "  -j, --jobs N   with -o: run up to N conversions at once, 1 to 1024\n"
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
    "  2  the command line was wrong (an unknown OUTPUT extension included), or\n"
    "     with -o the run was refused\n"
    "  129  with -o: stopped by SIGHUP (128 + the signal's number)\n"
    "  130  with -o: stopped by SIGINT (Ctrl-C)\n"
    "  143  with -o: stopped by SIGTERM\n"
    "\n"
    "Messages on standard error:\n"
    "  Error: cannot open input PATH           the input does not exist or cannot be read\n"
    "  Error: read file header                 the input is shorter than 14 bytes\n"
    "  Error: read info header                 the input is shorter than 54 bytes\n"
    "  Error: not a BMP file                   the input is no picture format known here\n"
    "  Error: unsupported BMP dimensions       a 24-bit BMP's width zero or negative,\n"
    "                                          or over 2 GiB of pixel data\n"
    "  Error: seek pixel data                  the pixel data offset cannot be reached\n"
    "  Error: read pixel data                  the file ends before its pixel data does\n"
    "  Error: OOM reading BMP                  no memory for the picture\n"
    "  Error: INPUT: FORMAT pictures are not supported (BMP, PNG and JPEG are)\n"
    "                                          a GIF, TIFF, WebP, HEIC, ... picture\n"
    "  Error: INPUT: PROBLEM                   a PNG, a JPEG or a BMP of another kind\n"
    "                                          that cannot be read: cut short, corrupt,\n"
    "                                          too large, or of a kind not supported\n"
    "  Error: OOM in smoothing                 no memory for the smoothed picture\n"
    "  Error: OOM in edges                     no memory for the outline planes\n"
    "  Error: cannot open output PATH          the output cannot be created\n"
    "  Error: encode PNG: PROBLEM              the PNG or JPEG encoder failed (no\n"
    "  Error: encode JPEG: PROBLEM               memory, for example)\n"
    "  Error: write file header                the output could not be written (a\n"
    "  Error: write info header                  full disk, for example); what was\n"
    "  Error: write pixel data                   there before is left as it was\n"
    "  Error: argument is not valid UTF-8      a file name is not UTF-8 text\n";

int usage_error(const std::string& problem) {
    std::fprintf(stderr, "posterink: %s\n%s", problem.c_str(), kUsage);
    return kExitUsage;
}

using posterink::PictureFormat;

// Reads, converts and writes one picture. Every check of the command line
// has been made.
int convert_one(const std::string& input, const std::string& output, PictureFormat format,
                int quality, const posterink::cli::LookChoice& choice) {
    posterink::Picture source;
    const bool read = input == "-"
                          ? posterink::read_picture_stream(stdin, "standard input", &source)
                          : posterink::read_picture_file(input.c_str(), &source);
    if (!read) return kExitFailed;

    // One picture takes every core unless told otherwise.
    const posterink_look look =
        posterink::cli::public_look(posterink::cli::look_for_size(choice, source.width, source.height));
    posterink_options options;
    posterink_options_default(&options);
    options.threads = choice.threads.value_or(posterink::cli::default_job_count());
    // In place, on the rows as the readers give them (bottom-up, a bitmap's
    // stride): the picture read becomes the poster, with no copy of either.
    std::uint8_t* const top =
        source.pixels.get() + static_cast<std::ptrdiff_t>(source.height - 1) * source.stride;
    posterink_error error;
    if (posterink_render(top, source.width, source.height, -source.stride, POSTERINK_LAYOUT_BGR,
                         top, -source.stride, POSTERINK_LAYOUT_BGR, &look, &options,
                         &error) != POSTERINK_OK) {
        std::fprintf(stderr, "Error: %s\n", error.message);
        return kExitFailed;
    }

    // A batch run counts a conversion by how it ends, and its output is in
    // place the moment the writer renames it: from here on a stop signal
    // waits until this process has said so, so that an output in place is
    // never counted as not done.
    if (posterink::cli::started_by_batch_run()) posterink::cli::hold_stop_signals();
    const bool written =
        output == "-"
            ? posterink::write_picture_stream(stdout, format, quality, source.width, source.height,
                                              source.stride, source.pixels.get(), options.threads)
            : posterink::write_picture_file(output.c_str(), format, quality, source.width,
                                            source.height, source.stride, source.pixels.get(),
                                            options.threads);
    // The output is in place, or the failure reported: done either way.
    posterink::cli::hold_stop_signals();
    return written ? kExitOk : kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
    if (!posterink::cli::follow_batch_parent()) {
        std::fputs("posterink: the batch run that started this conversion has ended\n", stderr);
        return kExitFailed;
    }
    posterink::cli::ParsedCommandLine parsed = posterink::cli::parse_command_line(argc, argv);
    if (parsed.problem) return usage_error(*parsed.problem);
    posterink::cli::CommandLine& line = parsed.line;
    if (line.help) {
        std::fputs(kUsage, stdout);
        std::fputs("\n", stdout);
        std::fputs(kHelp, stdout);
        std::printf("\nThis posterink reads and writes %s.\n", posterink::formats_built());
        return kExitOk;
    }
    if (line.version) {
        std::puts("posterink " POSTERINK_VERSION_STRING);
        return kExitOk;
    }

    if (!line.outdir) {
        if (line.jobs) return usage_error("option '-j' works only with '-o OUTDIR'");
        if (line.keep_existing) return usage_error("option '--keep-existing' works only with '-o OUTDIR'");
        if (line.files.size() != 2) {
            std::fputs(kUsage, stderr);
            return kExitUsage;
        }
        for (const std::string& file : line.files) {
            if (!posterink::cli::utf8_to_wide(file)) {
                std::fputs("Error: argument is not valid UTF-8\n", stderr);
                return kExitFailed;
            }
        }
        const std::string& output = line.files[1];
        PictureFormat format = PictureFormat::bmp;
        if (line.format) {
            format = *line.format;
        } else if (output != "-" && !posterink::format_from_name(output.c_str(), &format)) {
            return usage_error(posterink::cli::unknown_extension(output));
        }
        return convert_one(line.files[0], output, format, line.quality, line.look);
    }

    posterink::cli::BatchRequest request;
    request.argv0 = argv[0];
    request.outdir = *line.outdir;
    request.inputs = std::move(line.files);
    request.keep_existing = line.keep_existing;
    request.format = line.format;
    request.conversion_options = std::move(line.conversion_options);
    // Conversions run side by side: one thread each unless told otherwise,
    // so that jobs and threads do not multiply beyond the cores.
    request.conversion_options.push_back("--threads=" +
                                         std::to_string(line.look.threads.value_or(1)));
    if (request.inputs.empty()) return usage_error("no input files");
    request.jobs = line.jobs ? *line.jobs : posterink::cli::default_job_count();
    return posterink::cli::run_batch(request);
}
