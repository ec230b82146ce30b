// The Windows form of test_files.cpp: no mkdtemp, and the C runtime's own
// descriptor calls.
#include "support/test_files.h"

#include <io.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <cstdint>
#include <stdexcept>

namespace posterink::testing {

namespace {

// Names are UTF-8, as the library takes them; the wide API opens them.
std::filesystem::path windows_name(const std::string& path) {
    return std::filesystem::u8path(path);
}

}  // namespace

TempDir::TempDir() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    // When two folders are asked for within one tick, the attempt number tells them apart:
    // create_directory returns false for a folder that is already there.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate =
            base / ("posterink-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                    std::to_string(GetTickCount64()) + "-" + std::to_string(attempt));
        if (std::filesystem::create_directory(candidate)) {
            // Stored with forward slashes and as UTF-8, so that file() can append to it and
            // windows_name() can read it back.
            path_ = candidate.generic_u8string();
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(windows_name(path_), ignored);
}

void write_file(const std::string& path, const Bytes& bytes) {
    std::FILE* out = _wfopen(windows_name(path).c_str(), L"wb");
    if (out == nullptr) throw std::runtime_error("cannot write " + path);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // fclose stands first in the condition so that the file is closed even after a short write. It
    // also flushes, and may be the first call to report a full disk.
    if (std::fclose(out) != 0 || !written) throw std::runtime_error("cannot write " + path);
}

Bytes read_file(const std::string& path) {
    Bytes bytes;
    std::FILE* in = _wfopen(windows_name(path).c_str(), L"rb");
    if (in == nullptr) return bytes;
    // c is an int so that a byte of 0xFF, read as 255, is not taken for EOF.
    for (int c; (c = std::fgetc(in)) != EOF;) bytes.push_back(static_cast<std::uint8_t>(c));
    std::fclose(in);
    return bytes;
}

bool file_exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(windows_name(path), ignored);
}

StderrCapture::StderrCapture() {
    std::fflush(stderr);
    sink_ = std::tmpfile();
    if (sink_ == nullptr) throw std::runtime_error("tmpfile failed");
    saved_fd_ = _dup(_fileno(stderr));
    _dup2(_fileno(sink_), _fileno(stderr));
}

std::string StderrCapture::finish() {
    if (saved_fd_ < 0) return {};
    // This must run while stderr still points at the sink, or the last buffered text would go to
    // the restored stderr.
    std::fflush(stderr);
    _dup2(saved_fd_, _fileno(stderr));
    _close(saved_fd_);
    saved_fd_ = -1;
    std::string text;
    // Writes through the duplicated descriptor moved the shared file position, so reading has to
    // start with a rewind.
    std::rewind(sink_);
    for (int c; (c = std::fgetc(sink_)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(sink_);
    sink_ = nullptr;
    return text;
}

StderrCapture::~StderrCapture() { finish(); }

}  // namespace posterink::testing
