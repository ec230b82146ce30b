#include "overwrite.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "image/shown_name.h"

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

}  // namespace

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
    // Standard input holds the picture when INPUT is "-": no answer can come
    // from it.
    if (input != "-" && isatty(STDIN_FILENO) && isatty(STDERR_FILENO)) {
        std::fprintf(stderr, "%s exists; replace it? [y/N] ", shown_name(output).c_str());
        std::fflush(stderr);
        if (answered_yes()) return true;
        *message = "Error: " + shown_name(output) + ": kept as it was";
        return false;
    }
    *message = "Error: " + shown_name(output) + ": exists; -y (--overwrite) replaces it";
    return false;
}

}  // namespace posterink::cli
