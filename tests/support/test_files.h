// Temporary folders, whole-file reads and writes, and capture of stderr.
#ifndef POSTERINK_TESTS_TEST_FILES_H
#define POSTERINK_TESTS_TEST_FILES_H

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/bmp_fixture.h"

namespace posterink::testing {

// A fresh folder under the system's temporary directory, removed with all it
// holds when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void write_file(const std::string& path, const Bytes& bytes);
Bytes read_file(const std::string& path);  // empty if it cannot be read
bool file_exists(const std::string& path);

// Sends everything written to the stderr descriptor into a temporary file
// until finish() hands it back (or the object goes).
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    std::string finish();

private:
    int saved_fd_ = -1;
    std::FILE* sink_ = nullptr;
};

}  // namespace posterink::testing

// Skips the rest of a test, saying why, where what it needs cannot be had
// here (no mount as an ordinary user, say). Where the environment sets
// POSTERINK_NO_SKIPS, as continuous integration does, it fails instead.
#define POSTERINK_SKIP_OR_FAIL(why)                                  \
    do {                                                             \
        if (std::getenv("POSTERINK_NO_SKIPS") != nullptr) FAIL() << (why); \
        GTEST_SKIP() << (why);                                       \
    } while (0)

#endif
