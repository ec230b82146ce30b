// The command line of posterink, read through one table of options.
//
// Every option has a long name (--jobs) and may have a one-letter one (-j).
// A value follows as the next word or in the same one: --jobs 4, --jobs=4,
// -j 4, -j4. Each value is checked as it is read, before anything else is
// done. Adding an option is one row in the table of options.cpp and the
// function that checks its value and stores it in CommandLine.
#ifndef POSTERINK_CLI_OPTIONS_H
#define POSTERINK_CLI_OPTIONS_H

#include <optional>
#include <string>
#include <vector>

#include "formats/picture.h"
#include "look_options.h"

namespace posterink::cli {

struct CommandLine {
    std::vector<std::string> files;
    std::optional<std::string> outdir;
    std::optional<int> jobs;
    bool keep_existing = false;
    bool overwrite = false;
    std::optional<PictureFormat> format;
    int quality = kDefaultJpegQuality;
    ReadLimits limits;
    LookChoice look;
    bool help = false;
    bool help_all = false;  // --help all: the whole text, not the first screen
    bool version = false;
    // The options that shape each conversion, as "--name=value" words, for
    // the conversions a batch run starts.
    std::vector<std::string> conversion_options;
};

struct ParsedCommandLine {
    CommandLine line;
    // Set when the command line is wrong: the problem in words, without
    // "posterink: " and the newline.
    std::optional<std::string> problem;
};

// The problem with an output whose name has an extension of no format known
// here, in words: "the output 'x.gif' has no known picture extension (...)".
std::string unknown_extension(const std::string& output);

// Reads argv[1] on. Stops at --help (or "--help all") or --version, which
// are then set. The look's options are the library's (posterink_look_parse_words).
ParsedCommandLine parse_command_line(int argc, const char* const* argv);

}  // namespace posterink::cli

#endif
