// posterink: the command-line face of the library.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "posterink.h"
#include "utf8.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char kUsage[] = "usage: posterink [--] INPUT.bmp OUTPUT.bmp\n"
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
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "  --             end of options (for file names that begin with '-')\n"
    "\n"
    "Exit status:\n"
    "  0  the output file was written completely\n"
    "  1  the conversion failed (one \"Error: ...\" line says why)\n"
    "  2  the command line was wrong\n"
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
    "  Error: write file header                the output could not be written\n"
    "  Error: write info header                  (a full disk, for example)\n"
    "  Error: write pixel data\n"
    "  Error: argument is not valid UTF-8      a file name is not UTF-8 text\n";

bool is_option(const char* arg) { return arg[0] == '-' && arg[1] != '\0'; }

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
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
            } else {
                std::fprintf(stderr, "posterink: unknown option '%s'\n%s", arg, kUsage);
                return kExitUsage;
            }
        } else {
            files.emplace_back(arg);
        }
    }
    if (files.size() != 2) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }

    std::vector<std::wstring> wide;
    for (const std::string& file : files) {
        auto decoded = posterink::cli::utf8_to_wide(file);
        if (!decoded) {
            std::fputs("Error: argument is not valid UTF-8\n", stderr);
            return kExitFailed;
        }
        wide.push_back(std::move(*decoded));
    }
    return PosterInk(wide[0].c_str(), wide[1].c_str()) == POSTERINK_SUCCESS ? kExitOk : kExitFailed;
}
