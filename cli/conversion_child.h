// Runs one conversion in a child process: this same program in its
// single-file form, with the child's standard error kept for the caller.
#ifndef POSTERINK_CLI_CONVERSION_CHILD_H
#define POSTERINK_CLI_CONVERSION_CHILD_H

#include <string>

namespace posterink::cli {

struct ChildOutcome {
    bool converted = false;
    // Everything the child printed on standard error, as whole lines; when the
    // child could not be started or did not exit normally, a line saying so.
    std::string messages;
};

// program is the path of the posterink executable; safe to call from several
// threads at once.
ChildOutcome convert_in_child(const std::string& program, const std::string& input,
                              const std::string& output);

}  // namespace posterink::cli

#endif
