// posterink: the command-line face of the library. This file hands the
// command line to one of the two forms; a single conversion reads the
// picture in any format the tool knows, runs the library's chain of filters
// on it and writes it in the format the output asks for.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include <sys/stat.h>

#include "batch.h"
#include "conversion_child.h"
#include "exit_status.h"
#include "entry/pipeline.h"
#include "formats/bmp_bands.h"
#include "formats/picture.h"
#include "image/shown_name.h"
#include "interruption.h"
#include "look_options.h"
#include "options.h"
#include "overwrite.h"
#include "posterink.h"
#include "utf8.h"

namespace {

using posterink::cli::kExitFailed;
using posterink::cli::kExitOk;
using posterink::cli::kExitUsage;

// Shared by three callers: usage_error prints it after the problem, first_screen opens with it,
// and the long help prints it ahead of kHelp. It ends with a newline because each caller adds its
// own text after it or stops there. A new option for either form has to be added to that form's
// lines by hand.
const char kUsage[] =
    "usage: posterink [LOOK...] [-t N] [-f FORMAT] [--quality Q] [--max-pixels N]\n"
    "                 [-y] [--] INPUT OUTPUT\n"
    "       posterink [LOOK...] [-t N] [-f FORMAT] [--quality Q] [--max-pixels N]\n"
    "                 [-j N] [--keep-existing]\n"
    "                 -o OUTDIR [--] INPUT...\n"
    "       posterink --help [all] | --version\n";

// Printed whole by `--help all`, after kUsage and a blank line. The defaults and ranges in it (8
// levels, radius 3, 200000000 pixels) are typed out, whereas first_screen takes its numbers from
// the library's knob table. A changed default or a new knob therefore shows up on the short screen
// by itself but has to be edited here.
const char kHelp[] =
    "Turns a picture into a flat-colour, ink-outlined rendering of the same size.\n"
    "\n"
    "INPUT may be a BMP (every common kind: 1-, 4-, 8-, 16-, 24- and 32-bit,\n"
    "rows bottom-up or top-down, RLE8 and RLE4), a PNG, a JPEG (CMYK too), a\n"
    "WebP, a TIFF (the first page only), a HEIC, HEIF or AVIF; the format is\n"
    "told by the file's content, not its name. Transparent pixels are\n"
    "composited over white for the look, and a PNG's transparency is kept in a\n"
    "PNG output; a JPEG is turned upright by its EXIF orientation, and an\n"
    "embedded colour profile is converted to sRGB. OUTPUT is written as a BMP\n"
    "(24-bit), PNG (8-bit RGB, or RGBA with a PNG's transparency), JPEG or\n"
    "WebP, all sRGB, after its extension: .bmp, .png, .jpg, .jpeg or .webp\n"
    "(a name without one is a BMP); -f names the format instead. \"-\" as INPUT reads standard input,\n"
    "\"-\" as OUTPUT writes standard output (a BMP unless -f says otherwise).\n"
    "\n"
    "The picture is smoothed with an edge-preserving (bilateral) filter of radius 3,\n"
    "each colour channel is reduced to 8 levels, and the outlines that a Sobel\n"
    "operator finds on the brightness of the original (threshold 100, thickened by\n"
    "one pixel) are darkened by 80: the library's look, which the LOOK options\n"
    "below change. INPUT and OUTPUT may be the same file.\n"
    "\n"
    "An OUTPUT that already exists as a file, and is not INPUT itself, is\n"
    "replaced only with -y: on a terminal posterink asks first (\"OUTPUT exists;\n"
    "replace it? [y/N]\"), and elsewhere refuses with a line that names -y. When\n"
    "OUTPUT looks like an input rather than a poster (a picture posterink did not\n"
    "write: a PNG, JPEG or WebP without the mark posterink writes into its own, or\n"
    "a picture of INPUT's kind, as with `posterink *.jpg` in a folder of two\n"
    "photographs), the question and the refusal say that it would be lost, that\n"
    "this form converts one picture into one file, and that -o FOLDER converts\n"
    "several. posterink marks the PNG, JPEG and WebP files it writes (a text\n"
    "chunk, a comment, XMP: no pixel changes); a BMP has no room for a mark.\n"
    "Devices and pipes are written without asking; with -o, OUTDIR is the run's\n"
    "own, and its outputs are replaced without asking (--keep-existing keeps them).\n"
    "\n"
    "One picture is cut into bands of rows converted on threads of their own, one\n"
    "per processor core unless -t says otherwise; the result is the same byte for\n"
    "byte whatever the number. With -o each conversion takes one thread (the\n"
    "conversions themselves run side by side) unless -t says otherwise.\n"
    "\n"
    "OUTPUT is replaced whole or not at all: the picture goes into a new file\n"
    "beside it, which takes OUTPUT's name only once complete. A failure, Ctrl-C\n"
    "or a killed process leaves OUTPUT as it was (and so an INPUT converted onto\n"
    "itself). An existing OUTPUT is never written in place: where no new file\n"
    "can be made beside it (a full disk, no free inode, a folder that may not be\n"
    "written), the conversion fails before anything is written and OUTPUT stays\n"
    "as it was. Devices and pipes are written directly.\n"
    "\n"
    "A picture of more than 200000000 pixels (200 megapixels, --max-pixels\n"
    "changes the limit) is refused from its header, before any pixel is\n"
    "decoded, and so is one over 2 GiB of pixel data whatever the limit. No\n"
    "more of an input is read than the picture its header claims can use; a\n"
    "file or stream larger than that, or too small for it, is refused, and so\n"
    "is a picture whose conversion would need more memory than this process\n"
    "may have.\n"
    "\n"
    "With -o, every INPUT is converted into the folder OUTDIR under its own file\n"
    "name (with -f, its extension becomes the format's: .bmp, .png, .jpg or\n"
    ".webp),\n"
    "up to N at a time. Each failure is reported as \"Error: INPUT: ...\";\n"
    "on a terminal a progress line is kept up to date, and a last line sums up:\n"
    "\"posterink: C of T converted, F failed\". Before anything is written the\n"
    "run is refused (exit status 2) if OUTDIR is missing or cannot be written,\n"
    "if two outputs would have the same file name, if an output's extension is\n"
    "not one of a format, or if an output would overwrite an input (an input in\n"
    "OUTDIR itself, however the folder is spelt). Nothing is written outside\n"
    "OUTDIR: a symbolic link at an output's name is replaced by the output, never\n"
    "followed, and a pipe, a device or a folder there is refused for that input.\n"
    "\n"
    "Ctrl-C (SIGINT), SIGTERM or SIGHUP stops a run with -o: no further\n"
    "conversion starts, the running ones are stopped (one whose output is\n"
    "already complete puts it in place first), and the last line says\n"
    "\"posterink: interrupted: C of T converted, F failed, N not done; the same\n"
    "command with --keep-existing finishes the job\". Every file in OUTDIR is\n"
    "then complete; the same command with --keep-existing added converts only\n"
    "the inputs whose output is not there yet, and sums up\n"
    "\"posterink: C of T converted, F failed, S skipped (already there)\".\n"
    "\n"
    "Options take their value as the next word or after '=' (--jobs=4), and\n"
    "one-letter options in the same word too (-j4).\n"
    "\n"
    "Options:\n"
    "  --style NAME   LOOK: a named look, setting every LOOK option; options after\n"
    "                 it change it further (one before it is refused). classic:\n"
    "                 the library's look (the default); photo: for photographs,\n"
    "                 outlines of objects rather than texture, thin and smooth,\n"
    "                 16 colours of the picture's own; comic: 12 colours and\n"
    "                 heavy black lines; painted: 24 colours, wider smoothing,\n"
    "                 faint lines; bold, soft, flat: the library's look with\n"
    "                 fewer levels and wider lines, more levels and fewer\n"
    "                 lines, or wide smoothing and no lines\n"
    "  --levels N     LOOK: levels per colour channel, 2 to 256 (default 8)\n"
    "  --smooth-radius R, --smooth R\n"
    "                 LOOK: smoothing window radius, 0 to 15 (default 3); 0 turns\n"
    "                 the smoothing off\n"
    "  --sigma-space S\n"
    "                 LOOK: the smoothing's spread in pixels, above 0 and at most\n"
    "                 1000 (default 3)\n"
    "  --sigma-colour C, --sigma-color C\n"
    "                 LOOK: the smoothing's spread in colour, above 0 and at most\n"
    "                 1000 (default 30); smaller keeps more detail\n"
    "  --edge-threshold T\n"
    "                 LOOK: outline the pixels where the Sobel magnitude of the\n"
    "                 original's brightness is above T, 0 to 1442 (default 100);\n"
    "                 auto: the same as --auto-threshold\n"
    "  --auto-threshold, --no-auto-threshold\n"
    "                 LOOK: thresholds from the picture's own gradient instead of\n"
    "                 --edge-threshold (a number there turns it off again)\n"
    "  --edge-share P\n"
    "                 LOOK: with --auto-threshold, about the percent of the\n"
    "                 picture strong enough to start a line, 1 to 50 (default 10)\n"
    "  --edge-source original|smoothed, --edges-from original|smoothed\n"
    "                 LOOK: find the edges in the brightness of the original\n"
    "                 (the default) or of the smoothed picture, whose texture\n"
    "                 and noise are gone\n"
    "  --blur-edges, --no-blur-edges\n"
    "                 LOOK: blur that brightness a little (a Gaussian of sigma\n"
    "                 1.4) before its gradient, so fine texture makes no edges\n"
    "  --thin-edges, --no-thin-edges\n"
    "                 LOOK: thin connected lines (non-maximum suppression with\n"
    "                 hysteresis) instead of every pixel above the threshold\n"
    "  --outline, --no-outline\n"
    "                 LOOK: outlines drawn (the default) or none at all;\n"
    "                 --outline W (a whole number after it, or --outline=W), as\n"
    "                 in the tool's first versions, also sets --outline-width W\n"
    "  --outline-width W\n"
    "                 LOOK: thicken the outlines by W pixels each way, 0 to 50\n"
    "                 (default 1)\n"
    "  --brush square|round\n"
    "                 LOOK: thicken the outlines with a square (the default) or\n"
    "                 a disc\n"
    "  --smooth-outlines, --no-smooth-outlines\n"
    "                 LOOK: anti-aliased outlines, each pixel darkened by the\n"
    "                 share of it the line covers (with a round brush)\n"
    "  --darken A     LOOK: lower each channel under the outlines by A, 0 to 255\n"
    "                 (default 80)\n"
    "  --full-range, --no-full-range\n"
    "                 LOOK: levels spread from black to white, each value to the\n"
    "                 nearest, instead of the middles of equal steps\n"
    "  --colours N, --colors N, --palette-colours N, --palette-colors N\n"
    "                 LOOK: instead of levels, N colours of the picture's own,\n"
    "                 chosen in a perceptual colour space so that hues are kept\n"
    "                 (black and white among them where the picture has them),\n"
    "                 1 to 64; 0 turns it off (the default)\n"
    "  --palette RRGGBB,...\n"
    "                 LOOK: instead of levels, the nearest of these 1 to 64\n"
    "                 colours (hexadecimal, '#' allowed)\n"
    "  --scale-with-size\n"
    "                 LOOK: above one megapixel, grow the smoothing radius (to 15\n"
    "                 at most), its spread in pixels and the outline width by the\n"
    "                 square root of the picture's megapixels, so that a large\n"
    "                 photograph looks as it would at one megapixel (and takes\n"
    "                 longer: the window grows)\n"
    "  -t, --threads N\n"
    "                 threads for one picture, 0 to 1024; 0 is one per processor\n"
    "                 core, the default of a single conversion. With -o each\n"
    "                 conversion takes 1 unless -t says otherwise, and -t 0 gives\n"
    "                 each one a thread per core (-j of them at once)\n"
    "  -f, --format FORMAT\n"
    "                 write OUTPUT as bmp, png, jpg (jpeg) or webp, whatever its\n"
    "                 name\n"
    "  --quality Q    JPEG and WebP quality of the output, 1 to 100 (default: 92)\n"
    "  --max-pixels N\n"
    "                 refuse a picture of more than N pixels, 1 to 2000000000\n"
    "                 (default: 200000000)\n"
    "  -o, --output OUTDIR\n"
    "                 convert every INPUT into the folder OUTDIR\n"
    "  -j, --jobs N   with -o: run up to N conversions at once, 1 to 1024\n"
    "                 (default: the number of processor cores)\n"
    "  --keep-existing\n"
    "                 with -o: skip every INPUT whose output is already in OUTDIR\n"
    "  -y, --overwrite\n"
    "                 replace an OUTPUT that already exists without asking\n"
    "  -h, --help     show the first screen of help and exit; --help all: this\n"
    "                 whole text\n"
    "  -V, --version  show the version and the instruction sets the kernels run on\n"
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
    "  Error: cannot open input PATH: REASON   the input cannot be opened (REASON: No\n"
    "                                          such file or directory, Permission\n"
    "                                          denied, ...)\n"
    "  Error: INPUT: is a folder, not a picture; to convert the pictures in it: posterink -o OUTDIR INPUT/*\n"
    "  Error: INPUT: the file is empty\n"
    "  Error: INPUT: not a picture of a kind this tool reads (it begins with BYTES)\n"
    "                                          no format known here; BYTES are its\n"
    "                                          first 8, as text or in hexadecimal\n"
    "  Error: INPUT: the file ends inside its BMP header\n"
    "  Error: INPUT: the file ends before its pixel data does\n"
    "                                          a bitmap cut short\n"
    "  Error: INPUT: FORMAT pictures are not supported (BMP, PNG, ... are)\n"
    "                                          a GIF, QOI, JPEG XL, ... picture\n"
    "  Error: INPUT: FORMAT pictures need a posterink built with LIBRARY (Debian: PACKAGE)\n"
    "                                          a format this build left out\n"
    "  Error: INPUT: PROBLEM                   a PNG, JPEG, WebP, TIFF, HEIF or a BMP of\n"
    "                                          another kind\n"
    "                                          that cannot be read: cut short, corrupt,\n"
    "                                          too large, or of a kind not supported\n"
    "  Error: INPUT: OOM in smoothing          no memory for the smoothed picture\n"
    "  Error: INPUT: OOM in edges              no memory for the outline planes\n"
    "  Error: INPUT: KIND of W x H pixels is over the limit of N pixels (--max-pixels raises it)\n"
    "                                          more pixels than --max-pixels allows\n"
    "  Error: INPUT: a W x H picture needs about N MiB, more than the M MiB this process may use\n"
    "                                          the conversion would need more memory\n"
    "                                          than the machine has, or than ulimit\n"
    "                                          allows\n"
    "  Error: cannot open output PATH: REASON  the output cannot be created (REASON:\n"
    "                                          No such file or directory, Permission\n"
    "                                          denied, Read-only file system, ...)\n"
    "  Error: OUTPUT: exists; -y (--overwrite) replaces it\n"
    "                                          OUTPUT is a file already, and no\n"
    "                                          terminal to ask on\n"
    "  Error: OUTPUT: exists and looks like an input, not a poster: ...\n"
    "                                          OUTPUT is a picture posterink did not\n"
    "                                          make; the line says how to convert\n"
    "                                          several pictures (-o FOLDER)\n"
    "  Error: OUTPUT: kept as it was           the answer to \"replace it?\" was not y\n"
    "  Error: cannot make a new file beside PATH: REASON\n"
    "                                          PATH exists, and no new file can be\n"
    "                                          made in its folder (REASON: No space\n"
    "                                          left on device, Permission denied,\n"
    "                                          ...); PATH is left as it was\n"
    "  Error: PATH is not a regular file, and a batch run replaces only files\n"
    "                                          with -o: a pipe, a device or a folder\n"
    "                                          stands at an output's name\n"
    "  Error: encode PNG: PROBLEM              the PNG, JPEG or WebP encoder failed\n"
    "  Error: encode JPEG: PROBLEM               (no memory, for example)\n"
    "  Error: encode WebP: PROBLEM\n"
    "  Error: OUTPUT: cannot write: REASON     the output could not be written\n"
    "                                          (REASON: No space left on device,\n"
    "                                          ...); what was there before is left\n"
    "                                          as it was\n"
    "  Error: argument is not valid UTF-8      a file name is not UTF-8 text\n";

// A term and its meaning, the meaning wrapped at 79 columns under column 24.
std::string help_entry(const std::string& term, const std::string& meaning) {
    // The meaning starts after 24 characters and a line holds at most 79, which leaves 55
    // characters for the meaning on each line.
    constexpr std::size_t kColumn = 24;
    constexpr std::size_t kWidth = 79;
    std::string text = "  " + term;
    // At least two spaces must separate term and meaning, or the meaning starts on a line of its
    // own. "--style NAME" makes text 14 long, so 10 spaces follow. A term of 20 characters still
    // fits, since 22 + 2 is not above 24; one of 21 gives 25 and moves the meaning to the next
    // line.
    text += text.size() + 2 > kColumn ? "\n" + std::string(kColumn, ' ')
                                      : std::string(kColumn - text.size(), ' ');
    // The number of characters already on the current line. The value kColumn doubles as the sign
    // that no word stands on this line yet, which both tests in the loop rely on.
    std::size_t column = kColumn;
    std::size_t at = 0;
    // One word per turn, cut at single spaces. An empty meaning skips the loop and leaves the
    // padded term alone on its line.
    while (at < meaning.size()) {
        std::size_t end = meaning.find(' ', at);
        // The last word has no space after it, so it runs to the end of the text.
        if (end == std::string::npos) end = meaning.size();
        const std::string word = meaning.substr(at, end - at);
        // The 1 is the space that would go before the word. At column 70 a word of 8 characters
        // ends exactly at 79 and stays, while one of 9 would reach 80 and wraps. The first word of
        // a line is exempt: a word longer than 55 characters runs past the margin, where wrapping
        // it would only add an empty line.
        if (column > kColumn && column + 1 + word.size() > kWidth) {
            text += "\n" + std::string(kColumn, ' ');
            column = kColumn;
        } else if (column > kColumn) {
            // The space goes in front of a word that follows another one, so a wrapped line
            // neither ends with a blank nor starts one column too far right.
            text += ' ';
            ++column;
        }
        text += word;
        column += word.size();
        // Steps over the space just found. After the last word this is one past the end of the
        // text, which ends the loop.
        at = end + 1;
    }
    return text + "\n";
}

// %g drops trailing zeros, so a knob's 3.0 reads "3" and 0.5 stays "0.5". It keeps six significant
// digits and turns to an exponent from a million up (1e+06). Its longest output is far below the
// 32 characters of the buffer.
std::string number_shown(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The first screen of --help: what a newcomer needs, with the knobs the
// library's table marks as the ones people change first.
std::string first_screen() {
    // Built at run time, not stored as one constant, because the styles and knobs in the middle
    // come from the library: a style added there, or a knob marked primary, appears here without a
    // change to this function.
    std::string text = kUsage;
    text +=
        "\n"
        "Turns a picture (BMP, PNG, JPEG, WebP, TIFF, HEIC, HEIF, AVIF) into a\n"
        "flat-colour, ink-outlined poster of the same size, written in the format\n"
        "OUTPUT's extension names (.bmp, .png, .jpg, .webp).\n"
        "\n"
        "  posterink photo.jpg poster.png          one picture into one file\n"
        "  posterink -o posters *.jpg              several, into the folder posters\n"
        "  posterink --style comic photo.jpg comic.png\n"
        "\n"
        "The look (the knobs people change first):\n";
    // Joins the style names into running text: nothing before the first, " or " before the last,
    // ", " before the others, so three names a, b and c give "a, b or c".
    std::string styles;
    for (int i = 0; i < posterink_style_count(); ++i) {
        // The test for the first name comes before the test for the last, so a single style, which
        // is both, gets no " or " in front of it.
        styles += (i == 0 ? "" : i + 1 == posterink_style_count() ? " or " : ", ") +
                  std::string(posterink_style_name(i));
    }
    text += help_entry("--style NAME", "a named look: " + styles);
    for (int i = 0; i < posterink_knob_count(); ++i) {
        // The result is used without a null check, which rests on i staying below
        // posterink_knob_count(). The entries come out in the order of the library's table.
        const posterink_knob& k = *posterink_knob_info(i);
        // Knobs that are not primary are left to kHelp, which keeps this text to about one screen.
        if (!k.primary) continue;
        std::string term = k.option;
        std::string range;
        if (k.kind == POSTERINK_KNOB_BOOLEAN) {
            // The + 2 steps over the leading dashes of the option, so "--outline" becomes
            // "--outline, --no-outline". This needs the table to spell every boolean knob's option
            // with two dashes in front. A boolean takes no value, hence no " N" here.
            term += std::string(", --no-") + (k.option + 2);
            range = k.default_value != 0 ? "on by default" : "off by default";
        } else {
            term += " N";
            // Minimum, maximum and default are the library's own numbers; a knob with 2, 256 and 8
            // ends in "(2 to 256, default 8)".
            range = number_shown(k.minimum) + " to " + number_shown(k.maximum) + ", default " +
                    number_shown(k.default_value);
        }
        text += help_entry(term, std::string(k.description) + " (" + range + ")");
    }
    // From here on the text is fixed: these options belong to the tool and have no entry in the
    // knob table. One that is added or renamed in the command-line parser has to be changed here
    // and in kHelp.
    text +=
        "\n"
        "Options:\n"
        "  -o, --output OUTDIR     convert every INPUT into the folder OUTDIR\n"
        "  -j, --jobs N            with -o: up to N conversions at once (default: cores)\n"
        "  --keep-existing         with -o: skip the inputs already converted\n"
        "  -t, --threads N         threads for one picture; 0 (the default): one per core\n"
        "  -f, --format FORMAT     write bmp, png, jpg or webp, whatever OUTPUT's name\n"
        "  --quality Q             JPEG and WebP quality, 1 to 100 (default 92)\n"
        "  -y, --overwrite         replace an OUTPUT that exists without asking\n"
        "  -h, --help              this screen; --help all: every option and message\n"
        "  -V, --version           the version\n"
        "\n"
        "Every option, exit status and message: posterink --help all, man posterink,\n"
        "or docs/tool.md.\n";
    return text;
}

// What is wrong with a single conversion's file names.
std::string file_count_problem(std::size_t count) {
    // The caller comes here for any count but two, so what is left for the last message is three
    // or more, as when a shell expands *.jpg in the single form.
    if (count == 0) return "no INPUT and OUTPUT given";
    if (count == 1) return "no OUTPUT given after the INPUT";
    return std::to_string(count) +
           " file names given: a conversion takes one INPUT and one OUTPUT (-o OUTDIR converts many)";
}

// For mistakes in the command line, as opposed to a conversion that failed: the problem comes
// first, then the usage lines, on standard error so that a poster written to standard output is
// not mixed with them. It returns the exit status so that main can report and leave in one
// statement.
int usage_error(const std::string& problem) {
    std::fprintf(stderr, "posterink: %s\n%s", problem.c_str(), kUsage);
    return kExitUsage;
}

using posterink::PictureFormat;

// Prints the message as it is given, so whoever builds it supplies the "Error: " in front. Like
// usage_error, it returns the status to leave with.
int report_failure(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return kExitFailed;
}

// The chain on the picture read, each band of the poster written into the
// output's new file as soon as its rows are final, while later rows are
// still being smoothed; then the file is synced and put in place. The
// library's words for a failed render, with the picture they were about
// ("Error: photo.bmp: OOM in smoothing"), else the writer's.
bool render_into_bitmap(const std::string& input, const std::string& output,
                        const posterink::Picture& source, const posterink_look& look,
                        std::int32_t threads, posterink::OutputFile* file, std::string* message) {
    // The look is checked before the writer exists, so a bad value costs neither a render nor a
    // write. Each way out of this function either discards the output's new file or hands it to
    // finish_picture_output; a new early return has to do one of the two as well.
    posterink_error error;
    if (posterink_look_check(&look, &error) != POSTERINK_OK) {
        posterink::discard_output(file);
        *message = "Error: " + posterink::shown_name(input) + ": " + error.message;
        return false;
    }
    // The writer works on the new file's descriptor but does not end the file's life: file stays
    // with the caller's OutputFile, which is finished or discarded below. It is built with the
    // picture's own stride, since the poster has the same size as the source.
    posterink::BitmapRowsWriter writer(posterink::new_file_descriptor(file), source.width,
                                       source.height, source.stride);
    posterink::BandedRun run;
    run.threads = threads;
    run.deliver_early = true;
    // The lambda holds writer by reference, so writer has to be declared before the run and
    // outlive it. It returns nothing to the pipeline: a failed write cannot be told from here and
    // is asked for through writer.outcome() once the run is over.
    run.deliver = [&writer](posterink::ConstBgrRaster rows, std::int32_t y0, std::int32_t y1) {
        writer.write_rows(rows, y0, y1);
    };
    posterink::PipelineResult result;
    // Read further down only when result has no pixels; by then it has been set either from the
    // result or by one of the handlers.
    const char* failure = nullptr;
    // As in posterink_render: the threads' own bookkeeping may run out of memory.
    try {
        // The pixels go in as they lie in memory, with the positive stride. The poster comes back
        // in the result's own pixels, and source is passed as the input, unlike the in-place
        // render in convert_one. If this call throws, the assignment does not happen and result
        // stays as it was built, so a handler only has to name the failure.
        result = posterink::run_pipeline_in_bands(source.pixels.get(), source.width, source.height,
                                                  source.stride, look, run);
        failure = result.failure;
    } catch (const std::bad_alloc&) {
        failure = "OOM starting the threads";
    } catch (...) {
        failure = "the threads could not be started";
    }
    // Missing pixels are the one sign of failure tested, for a run that reported a failure and for
    // one that threw. The bands delivered before it may already be in the new file, so that file
    // is discarded and the output's old content stays.
    if (!result.pixels) {
        posterink::discard_output(file);
        // The array's size counts its closing zero byte, which must not take part in the
        // comparison.
        constexpr std::size_t prefix = sizeof posterink::kFailurePrefix - 1;
        // Skips the library's own prefix when the text begins with it, so that the picture's name
        // can stand between "Error: " and the reason without the prefix showing twice. A text that
        // begins otherwise is kept whole.
        if (std::strncmp(failure, posterink::kFailurePrefix, prefix) == 0) failure += prefix;
        *message = "Error: " + posterink::shown_name(input) + ": " + failure;
        return false;
    }
    // Zero means that every row was written; any other value is passed on as the reason. A
    // complete render with a failed write thus still ends as a failure, decided by
    // finish_picture_output, which also fills message.
    const int outcome = writer.outcome();
    return posterink::finish_picture_output(file, output.c_str(), outcome == 0, outcome, message);
}

// Reads, converts and writes one picture. Every check of the command line
// has been made.
int convert_one(const std::string& input, const std::string& output, PictureFormat format,
                int quality, const posterink::ReadLimits& limits,
                const posterink::cli::LookChoice& choice) {
    // One picture takes every core unless told otherwise, to be read,
    // converted and written.
    posterink_options options;
    // The defaults are filled in first so that the fields not set here hold valid values.
    posterink_options_default(&options);
    // An option that was not given and an explicit `-t 0` meet here as 0, and the next line turns
    // both into the number of cores. The reader, the chain and the writer below then all get the
    // same actual number: on 8 cores `-t 0` gives each of them 8, `-t 2` gives them 2.
    options.threads = choice.threads.value_or(0);
    if (options.threads == 0) options.threads = posterink::cli::default_job_count();
    // A copy, because the caller's limits are const and the thread count for decoding is known
    // only now.
    posterink::ReadLimits read_limits = limits;
    read_limits.decode_threads = options.threads;
    posterink::Picture source;
    std::string message;
    const bool read =
        input == "-"
            ? posterink::read_picture_stream(stdin, "standard input", read_limits, &source, &message)
            : posterink::read_picture_file(input.c_str(), read_limits, &source, &message);
    if (!read) {
        // A folder is looked for only after the read has failed, to add a hint to the reader's
        // message. If stat fails as well, as for a name that does not exist, the message goes out
        // unchanged.
        struct stat folder {};
        if (input != "-" && stat(input.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode)) {
            std::string pattern = input;
            while (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
            message += "; to convert the pictures in it: posterink -o OUTDIR " + pattern + "/*";
        }
        return report_failure(message);
    }

    // The look can be settled only now, because with scale_with_size it depends on the picture's
    // size: at 4 megapixels the lengths grow by sqrt(4) = 2, so an outline width of 1 becomes 2.
    const posterink_look look =
        posterink::cli::look_for_size(choice, source.width, source.height);

    // A batch run writes only into its output folder, never through a link
    // or into anything but a file, and counts a conversion by how it ends:
    // its output is in place the moment the writer renames it, so from just
    // before that a stop signal waits until this process has said so, and
    // an output in place is never counted as not done.
    posterink::OutputRules rules;
    if (posterink::cli::started_by_batch_run()) {
        rules.name_only = true;
        rules.before_placing = posterink::cli::hold_stop_signals;
    }
    // A bitmap file is opened first, so that its rows can go to the disk as
    // the chain finishes them.
    posterink::OutputFile file;
    // True for a bitmap going to a named output. Other formats leave file untouched and are opened
    // by write_picture_file after the render; standard output needs no opening. An output that
    // cannot be created is reported here, before the chain has run.
    const bool opened_first = format == PictureFormat::bmp && output != "-";
    if (opened_first && !posterink::open_picture_output(output.c_str(), rules, &file, &message)) {
        return report_failure(message);
    }
    bool written = false;
    // A descriptor of zero or more means there is a new file that can take bands as they finish.
    // It is negative when nothing was opened first, and an output opened first without a new file
    // also takes the branch below, which renders the whole picture before writing it.
    if (posterink::new_file_descriptor(&file) >= 0) {
        written = render_into_bitmap(input, output, source, look, options.threads, &file, &message);
    } else {
        // In place, on the rows as the readers give them (bottom-up, a
        // bitmap's stride): the picture read becomes the poster, with no copy
        // of either.
        std::uint8_t* const top =
            source.pixels.get() + static_cast<std::ptrdiff_t>(source.height - 1) * source.stride;
        posterink_error error;
        // Source and destination are the same address, stride and layout, so the poster overwrites
        // the picture and the original pixels are gone afterwards. Anything that needs them has to
        // run before this call. source.alpha is not passed, so the writers below still have the
        // transparency as it was read.
        if (posterink_render(top, source.width, source.height, -source.stride, POSTERINK_LAYOUT_BGR,
                             top, -source.stride, POSTERINK_LAYOUT_BGR, &look, &options,
                             &error) != POSTERINK_OK) {
            // Only an output opened first has anything to undo. The other two kinds are written
            // after the render, so a failure here leaves standard output empty and a named file
            // untouched.
            if (opened_first) posterink::discard_output(&file);
            // "Error: photo.jpg: OOM in smoothing": the library's words, with
            // the picture they were about.
            return report_failure("Error: " + posterink::shown_name(input) + ": " + error.message);
        }
        // The three writers get the same pixels, with the positive stride because they take the
        // rows as stored, bottom-up. They differ in where the bytes go: an output already open,
        // standard output, or a path still to be opened. Only the last takes rules, since the
        // first was opened under them and a stream has no name to be put in place.
        if (opened_first) {
            written = posterink::write_picture_output(&file, output.c_str(), format, quality,
                                                      source.width, source.height, source.stride,
                                                      source.pixels.get(), source.alpha.get(),
                                                      &message, options.threads);
        } else if (output == "-") {
            written = posterink::write_picture_stream(stdout, format, quality, source.width,
                                                      source.height, source.stride,
                                                      source.pixels.get(), source.alpha.get(),
                                                      &message, options.threads);
        } else {
            written = posterink::write_picture_file(output.c_str(), format, quality, source.width,
                                                    source.height, source.stride,
                                                    source.pixels.get(), source.alpha.get(), rules,
                                                    &message, options.threads);
        }
    }
    // The output is in place, or the failure reported: done either way.
    posterink::cli::hold_stop_signals();
    // With written false, message holds the words of whichever writer ran. Failures before the
    // writing stage have already returned above.
    return written ? kExitOk : report_failure(message);
}

}  // namespace

// The order of the steps matters: the check on the parent run, the parsing, help and version, then
// one of the two forms. Help and version come before the checks on file names, so they work with
// no files given. Nothing is read or written for a picture until every check of the command line
// has passed.
int main(int argc, char** argv) {
    // Comes before the command line is even parsed, so that a conversion whose batch run is
    // already gone ends without touching its output.
    if (!posterink::cli::follow_batch_parent()) {
        std::fputs("posterink: the batch run that started this conversion has ended\n", stderr);
        return kExitFailed;
    }
    // The reference points into parsed, which lives until main returns. The code below changes it
    // in place: it sets the memory limit for a single conversion and moves the file names and
    // options out for a batch.
    posterink::cli::ParsedCommandLine parsed = posterink::cli::parse_command_line(argc, argv);
    if (parsed.problem) return usage_error(*parsed.problem);
    posterink::cli::CommandLine& line = parsed.line;
    if (line.help && !line.help_all) {
        std::fputs(first_screen().c_str(), stdout);
        return kExitOk;
    }
    if (line.help) {
        std::fputs(kUsage, stdout);
        std::fputs("\n", stdout);
        std::fputs(kHelp, stdout);
        // The formats are asked of the library at run time, because they depend on what this build
        // was made with, which the fixed text of kHelp cannot tell.
        std::printf("\nThis posterink reads %s, and writes %s.\n", posterink::formats_read(),
                    posterink::formats_written());
        return kExitOk;
    }
    if (line.version) {
        std::puts("posterink " POSTERINK_VERSION_STRING);
        std::printf("instruction sets: %s\n", posterink_instruction_sets());
        return kExitOk;
    }

    // Without an output folder this is the single form. Options that mean something only to a
    // batch are refused with status 2, not ignored, so that a forgotten -o is noticed.
    if (!line.outdir) {
        if (line.jobs) return usage_error("option '-j' works only with '-o OUTDIR'");
        if (line.keep_existing) return usage_error("option '--keep-existing' works only with '-o OUTDIR'");
        if (line.files.size() != 2) return usage_error(file_count_problem(line.files.size()));
        for (const std::string& file : line.files) {
            // The converted text is thrown away; the call serves as a test that the name is valid
            // UTF-8. A bad name ends with status 1 and no usage lines, unlike the command-line
            // mistakes around it.
            if (!posterink::cli::utf8_to_wide(file)) {
                std::fputs("Error: argument is not valid UTF-8\n", stderr);
                return kExitFailed;
            }
        }
        const std::string& output = line.files[1];
        // Bitmap is what remains when neither -f nor a name decides, as for "-" without -f. An
        // explicit -f wins and the extension is then not looked at, so `-f png out.xyz` is
        // accepted, while `out.xyz` alone is refused with status 2.
        PictureFormat format = PictureFormat::bmp;
        if (line.format) {
            format = *line.format;
        } else if (output != "-" && !posterink::format_from_name(output.c_str(), &format)) {
            return usage_error(posterink::cli::unknown_extension(output));
        }
        // A batch run replaces only in its own output folder, where it has
        // said so: its conversions never ask.
        std::string refusal;
        // The order of the two tests counts: in a conversion started by a batch run the second is
        // not reached, so it cannot stop to ask. It is also the last check before the work, so a
        // question is not put for a command that would be refused anyway, and a "no" is known
        // before the picture is read.
        if (!posterink::cli::started_by_batch_run() &&
            !posterink::cli::may_write_output(line.files[0], output, line.overwrite, &refusal)) {
            return report_failure(refusal);
        }
        // A picture this process could not hold is refused from its header.
        line.limits.max_memory = posterink::memory_available();
        return convert_one(line.files[0], output, format, line.quality, line.limits, line.look);
    }

    // The batch form. The settings are gathered into one request, and the look and format are not
    // applied in this process: each conversion is a run of this tool that works them out for its
    // own picture.
    posterink::cli::BatchRequest request;
    request.argv0 = argv[0];
    request.outdir = *line.outdir;
    // The names are moved, not copied, so line.files must not be used after this; the check for an
    // empty list below looks at request.inputs instead.
    request.inputs = std::move(line.files);
    request.keep_existing = line.keep_existing;
    request.format = line.format;
    // These options travel as words of a command line, which is why the thread count is added
    // below as text. With `-t 0` the word is "--threads=0", and each conversion turns it into one
    // thread per core in convert_one: `-j 4 -t 0` on 8 cores may run 4 times 8 threads. Without -t
    // the word is "--threads=1".
    request.conversion_options = std::move(line.conversion_options);
    // Conversions run side by side: one thread each unless told otherwise,
    // so that jobs and threads do not multiply beyond the cores.
    request.conversion_options.push_back("--threads=" +
                                         std::to_string(line.look.threads.value_or(1)));
    // Checked before run_batch is called, so an empty list ends with the usage lines and status 2.
    if (request.inputs.empty()) return usage_error("no input files");
    // One conversion per core unless -j says otherwise; with the single thread each gets by
    // default, that comes to about one thread per core.
    request.jobs = line.jobs ? *line.jobs : posterink::cli::default_job_count();
    // The exit status of the whole run is run_batch's own, passed on unchanged.
    return posterink::cli::run_batch(request);
}
