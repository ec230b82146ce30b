// No photograph replaced by mistake: a single conversion replaces a file
// that is already at its output's name only when asked to, as ffmpeg does.
#ifndef POSTERINK_CLI_OVERWRITE_H
#define POSTERINK_CLI_OVERWRITE_H

#include <string>

namespace posterink::cli {

// Whether the conversion of input into output may go on. It may when the
// output is standard output, does not exist yet, is no regular file (a
// device or a pipe, written directly), is the input itself (a conversion in
// place), or overwrite (-y) was given. Otherwise, with standard input and
// standard error on a terminal, it asks there "OUTPUT exists; replace it?
// [y/N] " and goes on at "y" or "yes"; off a terminal, or at any other
// answer, *message says why it stops.
bool may_write_output(const std::string& input, const std::string& output, bool overwrite,
                      std::string* message);

}  // namespace posterink::cli

#endif
