#include "overwrite.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "image/shown_name.h"
#include "formats/mark.h"

namespace posterink::cli {

namespace {

// A line typed at the terminal: "y" or "yes", in any case.
bool answered_yes() {
    char answer[64] = "";
    if (std::fgets(answer, sizeof answer, stdin) == nullptr) return false;
    std::size_t n = std::strcspn(answer, "\r\n");
    answer[n] = '\0';
    for (char* c = answer; *c != '\0'; ++c) {
        if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
    }
    return std::strcmp(answer, "y") == 0 || std::strcmp(answer, "yes") == 0;
}

// "*.jpg" for photo.jpg: the pictures of the input's kind in its folder.
std::string pattern_of(const std::string& input) {
    const std::size_t slash = input.find_last_of('/');
    const std::size_t dot = input.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
        dot == (slash == std::string::npos ? 0 : slash + 1)) {
        return "*";
    }
    return "*" + input.substr(dot);
}

// What would be lost, and the form that converts several pictures: the
// words after the output's name.
std::string what_would_be_lost(const std::string& input, const std::string& kind) {
    return "exists and looks like an input, not a poster (" + kind +
           ", not made by posterink): the poster of " + shown_name(input) +
           " would replace it. posterink INPUT OUTPUT converts one picture into one file; "
           "to convert several: posterink -o FOLDER " + pattern_of(input);
}

}  // namespace

bool looks_like_an_input(const std::string& input, const std::string& output) {
    const formats::ExistingFile existing = formats::inspect_existing_file(output.c_str());
    if (existing.kind.empty() || existing.marked) return false;
    if (existing.kind != "BMP") return true;
    return input != "-" && formats::inspect_existing_file(input.c_str()).kind == "BMP";
}

bool may_write_output(const std::string& input, const std::string& output, bool overwrite,
                      std::string* message) {
    if (overwrite || output == "-") return true;
    struct stat out {};
    if (stat(output.c_str(), &out) != 0 || !S_ISREG(out.st_mode)) return true;
    struct stat in {};
    if (input != "-" && stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev &&
        in.st_ino == out.st_ino) {
        return true;
    }
    const bool photograph = looks_like_an_input(input, output);
    const std::string kind =
        photograph ? formats::inspect_existing_file(output.c_str()).kind : std::string();
    // Standard input holds the picture when INPUT is "-": no answer can come
    // from it.
    if (input != "-" && isatty(STDIN_FILENO) && isatty(STDERR_FILENO)) {
        if (photograph) {
            const std::string name = shown_name(output);
            std::fprintf(stderr, "%s %s.\nReplace the picture %s, which is then lost? [y/N] ",
                         name.c_str(), what_would_be_lost(input, kind).c_str(), name.c_str());
        } else {
            std::fprintf(stderr, "%s exists; replace it? [y/N] ", shown_name(output).c_str());
        }
        std::fflush(stderr);
        if (answered_yes()) return true;
        *message = "Error: " + shown_name(output) + ": kept as it was";
        return false;
    }
    // -y only where replacing is the likely intent: an earlier poster.
    if (photograph) {
        *message = "Error: " + shown_name(output) + ": " + what_would_be_lost(input, kind);
        return false;
    }
    *message = "Error: " + shown_name(output) + ": exists; -y (--overwrite) replaces it";
    return false;
}

}  // namespace posterink::cli
