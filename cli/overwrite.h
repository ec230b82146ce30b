// No photograph replaced by mistake: a single conversion replaces a file
// that is already at its output's name only when asked to, as ffmpeg does,
// and says what would be lost when that file looks like an input rather
// than a poster (`posterink *.jpg` in a folder of two photographs).
#ifndef POSTERINK_CLI_OVERWRITE_H
#define POSTERINK_CLI_OVERWRITE_H

#include <string>

namespace posterink::cli {

// Whether the existing file at output looks like an input rather than a
// poster: a picture posterink did not write. posterink marks the PNG, JPEG
// and WebP files it writes, and writes no other kind but BMP, which has no
// room for a mark; so an unmarked picture is not one of its posters, except
// an unmarked BMP, which is taken for one unless input is a BMP too (a
// picture of the same kind as the input).
bool looks_like_an_input(const std::string& input, const std::string& output);

// Whether the conversion of input into output may go on. It may when the
// output is standard output, does not exist yet, is no regular file (a
// device or a pipe, written directly), is the input itself (a conversion in
// place), or overwrite (-y) was given. Otherwise, with standard input and
// standard error on a terminal, it asks there "OUTPUT exists; replace it?
// [y/N] " (for a file that looks like an input, first what would be lost
// and how to convert several pictures) and goes on at "y" or "yes"; off a
// terminal, or at any other answer, *message says why it stops.
bool may_write_output(const std::string& input, const std::string& output, bool overwrite,
                      std::string* message);

}  // namespace posterink::cli

#endif
