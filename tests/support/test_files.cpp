/*
 * Gives tests a folder of their own on disk, file helpers that work on whole byte arrays, and the
 * text that code under test wrote to stderr. Paths travel as UTF-8 strings and become filesystem
 * paths in name() just before use. The stderr capture works on the descriptor: it keeps a
 * duplicate of the old one, points stderr at a temporary file, and finish() undoes that before it
 * reads the text back.
 */
#include "support/test_files.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#endif

namespace posterink::testing {

namespace {

// Names are UTF-8, as the library takes them; on Windows the path holds them
// as UTF-16 for the wide file API.
std::filesystem::path name(const std::string& path) { return std::filesystem::u8path(path); }

}  // namespace

#ifdef _WIN32
// Windows has no mkdtemp: names are tried until one is new.
TempDir::TempDir() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate =
            base / ("posterink-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                    std::to_string(GetTickCount64()) + "-" + std::to_string(attempt));
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate.generic_u8string();
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}
#else
TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "posterink-test-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so it needs a writable buffer, and pattern then names
    // the folder it made.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}
#endif

TempDir::~TempDir() {
    // The error code overload keeps a failed removal from throwing out of a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(name(path_), ignored);
}

void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(name(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes read_file(const std::string& path) {
    std::ifstream in(name(path), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool file_exists(const std::string& path) { return std::filesystem::exists(name(path)); }

StderrCapture::StderrCapture() {
    // Text still buffered belongs to the old stderr and must leave before the descriptor changes.
    std::fflush(stderr);
    sink_ = std::tmpfile();
    if (sink_ == nullptr) throw std::runtime_error("tmpfile failed");
    saved_fd_ = dup(fileno(stderr));
    dup2(fileno(sink_), fileno(stderr));
}

std::string StderrCapture::finish() {
    // A second call, such as the destructor's after an explicit finish(), returns an empty string.
    if (saved_fd_ < 0) return {};
    std::fflush(stderr);
    dup2(saved_fd_, fileno(stderr));
    close(saved_fd_);
    saved_fd_ = -1;
    std::string text;
    std::rewind(sink_);
    for (int c; (c = std::fgetc(sink_)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(sink_);
    sink_ = nullptr;
    return text;
}

StderrCapture::~StderrCapture() { finish(); }

}  // namespace posterink::testing
