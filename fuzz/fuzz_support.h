// What the fuzz targets share: in-memory files that the library opens by name,
// a capture of what it prints, and the one way a target reports a broken rule.
#ifndef POSTERINK_FUZZ_FUZZ_SUPPORT_H
#define POSTERINK_FUZZ_FUZZ_SUPPORT_H

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace posterink::fuzz {

using Bytes = std::vector<std::uint8_t>;

// Aborts, which libFuzzer records as a crash together with the input.
[[noreturn]] inline void broken(const char* rule) {
    std::fprintf(stderr, "fuzz check failed: %s\n", rule);
    std::abort();
}

inline void require(bool holds, const char* rule) {
    if (!holds) broken(rule);
}

// An anonymous file in memory, reachable by the name /proc/self/fd/N, so that
// every run works on fresh contents without touching the disk or racing other
// fuzzing processes.
class MemoryFile {
public:
    explicit MemoryFile(const char* label) : fd_(memfd_create(label, 0)) {
        require(fd_ >= 0, "memfd_create");
        path_ = "/proc/self/fd/" + std::to_string(fd_);
        wide_path_.assign(path_.begin(), path_.end());
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    ~MemoryFile() { close(fd_); }

    void replace(const std::uint8_t* data, std::size_t size) const {
        require(ftruncate(fd_, 0) == 0, "ftruncate");
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
            require(n > 0, "pwrite");
            done += static_cast<std::size_t>(n);
        }
    }

    Bytes contents() const {
        struct stat st {};
        require(fstat(fd_, &st) == 0, "fstat");
        Bytes out(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(done));
            require(n > 0, "pread");
            done += static_cast<std::size_t>(n);
        }
        return out;
    }

    const char* path() const { return path_.c_str(); }
    const wchar_t* wide_path() const { return wide_path_.c_str(); }

private:
    int fd_;
    std::string path_;
    std::wstring wide_path_;
};

// Collects what is printed through the stderr stream while alive. The library
// prints through stdio, which glibc lets a program point elsewhere by assigning
// stderr; sanitizer and libFuzzer reports use the descriptor and still show.
class StderrCapture {
public:
    StderrCapture() : saved_(stderr), sink_(open_memstream(&text_, &size_)) {
        require(sink_ != nullptr, "open_memstream");
        stderr = sink_;
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    ~StderrCapture() { finish(); }

    std::string finish() {
        if (sink_ != nullptr) {
            stderr = saved_;
            std::fclose(sink_);
            sink_ = nullptr;
            captured_.assign(text_, size_);
            std::free(text_);
            text_ = nullptr;
        }
        return captured_;
    }

private:
    std::FILE* saved_;
    char* text_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* sink_;
    std::string captured_;
};

// The loader's messages for a file that opened but was refused.
inline bool is_loader_refusal(const std::string& message) {
    static const char* const kMessages[] = {
        "Error: read file header\n",
        "Error: read info header\n",
        "Error: not a BMP file\n",
        "Error: only 24-bit uncompressed BMP supported\n",
        "Error: unsupported BMP dimensions\n",
        "Error: seek pixel data\n",
        "Error: OOM reading BMP\n",
        "Error: read pixel data\n",
    };
    for (const char* m : kMessages) {
        if (message == m) return true;
    }
    return false;
}

inline std::uint32_t get_u32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
           (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

inline std::int32_t get_i32(const std::uint8_t* at) {
    return static_cast<std::int32_t>(get_u32(at));
}

}  // namespace posterink::fuzz

#endif
