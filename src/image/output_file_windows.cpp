// Windows: the new file beside the output, flushed to the disk, then moved
// over the output's name by MoveFileExW. ReplaceFileW would keep the old
// file's security descriptor too, but some of its failures (an error moving
// the new file in, without a backup name) leave the output's name empty, which
// an output must never be.
#include "image/output_file.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cwchar>

#include "image/windows_path.h"

namespace posterink {

namespace {

// Tries at a free hidden name before giving up.
constexpr int kNameAttempts = 64;
constexpr std::size_t kSuffix = 6;

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/' || c == L':'; }

// Whether the existing name is a file on a disk, as opposed to a device (NUL,
// CON, a serial port) or a pipe, which can only be written where they are.
bool is_disk_file(const wchar_t* path) {
    const HANDLE h = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool disk = GetFileType(h) == FILE_TYPE_DISK;
    CloseHandle(h);
    return disk;
}

// The file a symbolic link or junction ends at, so that the link stays a link
// and its target gets the new bytes, as on POSIX systems; null if it cannot
// be found.
wchar_t* final_path(const wchar_t* path) {
    const HANDLE h = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    const DWORD units = GetFinalPathNameByHandleW(h, nullptr, 0, FILE_NAME_NORMALIZED);
    wchar_t* target = nullptr;
    if (units != 0) {
        target = static_cast<wchar_t*>(std::malloc((units + 1) * sizeof(wchar_t)));
        if (target != nullptr &&
            GetFinalPathNameByHandleW(h, target, units + 1, FILE_NAME_NORMALIZED) == 0) {
            std::free(target);
            target = nullptr;
        }
    }
    CloseHandle(h);
    return target;
}

wchar_t* copy_path(const wchar_t* path) {
    const std::size_t units = std::wcslen(path) + 1;
    auto* copy = static_cast<wchar_t*>(std::malloc(units * sizeof(wchar_t)));
    if (copy != nullptr) std::wmemcpy(copy, path, units);
    return copy;
}

std::uint64_t mix(std::uint64_t bits) {
    bits ^= bits >> 33;
    bits *= 0xFF51AFD7ED558CCDu;
    bits ^= bits >> 33;
    bits *= 0xC4CEB9FE1A85EC53u;
    bits ^= bits >> 33;
    return bits;
}

// FOLDER "." NAME "." and six letters, in a new malloc block.
wchar_t* temporary_name(const wchar_t* target, int attempt) {
    const std::size_t length = std::wcslen(target);
    std::size_t base = length;
    while (base > 0 && !is_separator(target[base - 1])) --base;
    wchar_t* name =
        static_cast<wchar_t*>(std::malloc((length + 2 + kSuffix + 1) * sizeof(wchar_t)));
    if (name == nullptr) return nullptr;
    LARGE_INTEGER ticks{};
    QueryPerformanceCounter(&ticks);
    std::uint64_t bits = mix(static_cast<std::uint64_t>(ticks.QuadPart) ^
                             (static_cast<std::uint64_t>(GetCurrentProcessId()) << 20) ^
                             (static_cast<std::uint64_t>(attempt) * 0x9E3779B97F4A7C15u));
    constexpr wchar_t kLetters[] =
        L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    constexpr std::size_t kLetterCount = sizeof kLetters / sizeof kLetters[0] - 1;
    wchar_t* out = name;
    std::wmemcpy(out, target, base);
    out += base;
    *out++ = L'.';
    std::wmemcpy(out, target + base, length - base);
    out += length - base;
    *out++ = L'.';
    for (std::size_t i = 0; i < kSuffix; ++i) {
        *out++ = kLetters[bits % kLetterCount];
        bits /= kLetterCount;
    }
    *out = L'\0';
    return name;
}

void forget_names(OutputFile* file) {
    std::free(file->target);
    std::free(file->temporary);
    file->target = nullptr;
    file->temporary = nullptr;
}

void remove_new_file(OutputFile* file) {
    const int saved = errno;
    if (file->temporary != nullptr) DeleteFileW(file->temporary);
    forget_names(file);
    errno = saved;
}

bool open_directly(OutputFile* file, const wchar_t* path) {
    forget_names(file);
    file->stream = _wfopen(path, L"wb");
    if (file->stream == nullptr) file->refusal = OutputRefusal::cannot_open;
    return file->stream != nullptr;
}

bool refuse(OutputFile* file, OutputRefusal why, int error) {
    forget_names(file);
    file->refusal = why;
    errno = error;
    return false;
}

// errno for the reason CreateFileW gave.
int errno_of(DWORD error) {
    switch (error) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
            return EACCES;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_FILE_NOT_FOUND:
            return ENOENT;
        default:
            return EIO;
    }
}

// A new file under a fresh hidden name beside the target, or
// INVALID_HANDLE_VALUE.
HANDLE create_new_file(OutputFile* file) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::free(file->temporary);
        file->temporary = temporary_name(file->target, attempt);
        if (file->temporary == nullptr) return INVALID_HANDLE_VALUE;
        const HANDLE h = CreateFileW(file->temporary, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) return h;
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    std::free(file->temporary);
    file->temporary = nullptr;
    return INVALID_HANDLE_VALUE;
}

}  // namespace

bool open_output(OutputFile* file, const char* path, const OutputRules& rules) {
    *file = OutputFile{};
    file->rules = rules;
    const WindowsPath wide = windows_path(path);
    if (!wide) return refuse(file, OutputRefusal::cannot_open, path == nullptr ? EINVAL : ENOENT);

    const DWORD attributes = GetFileAttributesW(wide.get());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (!exists) {
        const DWORD error = GetLastError();
        // Anything but a plain missing name (a device, a name the system
        // refuses) is left to the direct open to report.
        if (error != ERROR_FILE_NOT_FOUND) return open_directly(file, wide.get());
    } else if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        // Refused here, as Windows refuses to open it for writing: a process
        // that may write anyway (Wine's, run by the superuser) must not
        // overwrite it in place.
        return refuse(file, OutputRefusal::cannot_open, EACCES);
    } else if (rules.name_only && ((attributes & (FILE_ATTRIBUTE_DIRECTORY |
                                                  FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
                                   !is_disk_file(wide.get()))) {
        return refuse(file, OutputRefusal::not_a_file, EEXIST);
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || !is_disk_file(wide.get())) {
        // A folder is refused by the direct open as fopen refuses it; a
        // device is written where it is.
        return open_directly(file, wide.get());
    }

    file->target = exists && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0
                       ? final_path(wide.get())
                       : copy_path(wide.get());
    if (file->target == nullptr) return refuse(file, OutputRefusal::cannot_open, ENOMEM);
    const HANDLE h = create_new_file(file);
    if (h == INVALID_HANDLE_VALUE) {
        // An existing file is never written in place: without a new file
        // beside it, it stays as it was.
        const int error = errno_of(GetLastError());
        return refuse(file, exists ? OutputRefusal::no_new_file : OutputRefusal::cannot_open,
                      error);
    }

    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        remove_new_file(file);
        return false;
    }
    file->stream = _fdopen(fd, "wb");
    if (file->stream == nullptr) {
        _close(fd);
        remove_new_file(file);
        return false;
    }
    return true;
}

bool commit_output(OutputFile* file) {
    std::FILE* stream = file->stream;
    file->stream = nullptr;
    if (stream == nullptr) return false;
    if (file->temporary == nullptr) {
        // A direct output: a full disk may only show once the buffered bytes
        // are pushed out, so the flush and the close decide success too.
        const bool flushed = std::fflush(stream) == 0;
        return (std::fclose(stream) == 0) && flushed;
    }

    // On the disk before it takes the output's name, so that a crash of the
    // machine cannot leave a name that points at a file of missing blocks.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    bool ok = std::fflush(stream) == 0 && FlushFileBuffers(handle) != 0;
    ok = (std::fclose(stream) == 0) && ok;
    if (ok && file->rules.before_placing != nullptr) file->rules.before_placing();
    ok = ok && MoveFileExW(file->temporary, file->target,
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok) {
        remove_new_file(file);
        return false;
    }
    forget_names(file);
    return true;
}

// The new file is written through its stream only.
int new_file_descriptor(const OutputFile*) { return -1; }

void discard_output(OutputFile* file) {
    if (file->stream != nullptr) std::fclose(file->stream);
    file->stream = nullptr;
    remove_new_file(file);
}

}  // namespace posterink
