#include "image/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace posterink {

namespace {

// Links followed before giving up, as the kernel does for a path.
constexpr int kMaxLinks = 40;
// Tries at a free hidden name before giving up.
constexpr int kNameAttempts = 64;
// Letters of a hidden name after "." NAME ".".
constexpr std::size_t kSuffix = 6;
constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// How long a hidden new file must have gone unwritten before a later run
// takes it for one that a killed process left behind: a run that writes its
// new file at all writes it within seconds, and a live one holds a lock on it.
constexpr time_t kStaleSeconds = 60 * 60;

// A folder is only ever used to make, link, rename and remove names in, which
// needs neither read permission on it nor, where the system has it, an open
// file behind the descriptor.
#if defined(O_PATH)
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#elif defined(O_SEARCH)
constexpr int kFolderFlags = O_SEARCH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// errno as it was on entry, whatever the calls in between do to it.
class KeepErrno {
public:
    KeepErrno() : saved_(errno) {}
    ~KeepErrno() { errno = saved_; }
    KeepErrno(const KeepErrno&) = delete;
    KeepErrno& operator=(const KeepErrno&) = delete;

private:
    int saved_;
};

bool copy_text(char* to, std::size_t size, const char* from, std::size_t length) {
    if (length >= size) return false;
    std::memcpy(to, from, length);
    to[length] = '\0';
    return true;
}

// Follows symbolic links from path to the file they end at, which need not
// exist. Sets *target (PATH_MAX bytes) and *info (when it exists). Returns
// false when the chain cannot be followed here (too long, too deep, or a
// folder on the way that cannot be read); the caller then opens path itself
// and lets the system report what is wrong.
bool resolve_links(const char* path, char* target, struct stat* info, bool* exists) {
    if (!copy_text(target, PATH_MAX, path, std::strlen(path))) return false;
    for (int depth = 0; depth <= kMaxLinks; ++depth) {
        if (lstat(target, info) != 0) {
            *exists = false;
            return errno == ENOENT;
        }
        if (!S_ISLNK(info->st_mode)) {
            *exists = true;
            return true;
        }
        char link[PATH_MAX];
        const ssize_t n = readlink(target, link, sizeof link);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof link) return false;
        if (link[0] == '/') {
            if (!copy_text(target, PATH_MAX, link, static_cast<std::size_t>(n))) return false;
            continue;
        }
        // A relative link is read from the folder that holds it.
        const char* slash = std::strrchr(target, '/');
        const std::size_t keep = slash == nullptr ? 0 : static_cast<std::size_t>(slash - target) + 1;
        if (keep + static_cast<std::size_t>(n) >= PATH_MAX) return false;
        std::memcpy(target + keep, link, static_cast<std::size_t>(n));
        target[keep + static_cast<std::size_t>(n)] = '\0';
    }
    return false;
}

// Whether the name the links were followed to is the file that path opens.
// Linux's /proc/self/fd/N and /dev/stdout read as links to names that say
// what an open file was once called ("/memfd:x (deleted)", a file renamed or
// removed since); the file itself is only reached through the link, so it is
// written through it.
bool target_is_path(const char* path, const struct stat& target, bool exists) {
    struct stat opened {};
    if (stat(path, &opened) != 0) return !exists;
    return exists && opened.st_dev == target.st_dev && opened.st_ino == target.st_ino;
}

// Opens the folder of target and stores the file name in name.
int open_folder(const char* target, char* name) {
    const char* slash = std::strrchr(target, '/');
    const char* base = slash == nullptr ? target : slash + 1;
    if (!copy_text(name, kOutputNameBytes, base, std::strlen(base)) || name[0] == '\0') return -1;
    if (slash == nullptr) return open(".", kFolderFlags);
    if (slash == target) return open("/", kFolderFlags);
    char folder[PATH_MAX];
    if (!copy_text(folder, sizeof folder, target, static_cast<std::size_t>(slash - target))) {
        return -1;
    }
    return open(folder, kFolderFlags);
}

// In a folder with the sticky bit (such as /tmp) only the file's owner, the
// folder's owner and the superuser may replace a name; anyone else who may
// write the file has to write it where it is.
bool may_replace(int folder, const struct stat& file) {
    struct stat info {};
    if (fstat(folder, &info) != 0) return false;
    if ((info.st_mode & S_ISVTX) == 0) return true;
    const uid_t self = geteuid();
    return self == 0 || self == file.st_uid || self == info.st_uid;
}

// The bytes of the output's name a hidden name keeps: all, unless the whole
// would not fit a file name.
std::size_t kept_name_bytes(const char* name) {
    const std::size_t room = kOutputNameBytes - 1 - 2 - kSuffix;  // the two dots and the letters
    const std::size_t length = std::strlen(name);
    return length > room ? room : length;
}

// A hidden name beside the output: "." NAME "." and six letters, with NAME
// shortened where the whole would not fit a file name.
void make_temporary_name(OutputFile* file, int attempt) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t bits = static_cast<std::uint64_t>(now.tv_nsec) ^
                         (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
                         (static_cast<std::uint64_t>(getpid()) << 20) ^
                         (static_cast<std::uint64_t>(attempt) * 0x9E3779B97F4A7C15u);
    // A few rounds of a 64-bit mixer so that neighbouring attempts differ in
    // every letter.
    bits ^= bits >> 33;
    bits *= 0xFF51AFD7ED558CCDu;
    bits ^= bits >> 33;
    bits *= 0xC4CEB9FE1A85EC53u;
    bits ^= bits >> 33;

    const std::size_t keep = kept_name_bytes(file->name);
    char* out = file->temporary;
    *out++ = '.';
    std::memcpy(out, file->name, keep);
    out += keep;
    *out++ = '.';
    for (std::size_t i = 0; i < kSuffix; ++i) {
        *out++ = kLetters[bits % (sizeof kLetters - 1)];
        bits /= sizeof kLetters - 1;
    }
    *out = '\0';
}

// Whether entry is a hidden name make_temporary_name could give for name.
bool is_hidden_name_of(const char* entry, const char* name) {
    const std::size_t keep = kept_name_bytes(name);
    if (std::strlen(entry) != keep + 2 + kSuffix || entry[0] != '.' ||
        std::memcmp(entry + 1, name, keep) != 0 || entry[keep + 1] != '.') {
        return false;
    }
    const char* letters = entry + keep + 2;
    return std::strspn(letters, kLetters) == kSuffix;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the hidden new files of this output's name that killed processes
// left behind, where new files have names (a process that lives through a
// failure removes its own). Only a regular file of this user's, unwritten for
// kStaleSeconds and locked by no process, is taken: every process making one
// locks it (lock_new_file) until it is closed, just before it takes the
// output's name, so a live one is never removed, however long it runs or is
// stopped. A folder that cannot be listed is left as it is.
void remove_stale_new_files(int folder, const char* name) {
    const KeepErrno keep;
    const int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* dir = fdopendir(listing);
    if (dir == nullptr) {
        close(listing);
        return;
    }
    const uid_t self = geteuid();
    const time_t now = std::time(nullptr);
    const auto stale = [&](const struct stat& info) {
        return S_ISREG(info.st_mode) && info.st_uid == self && now - info.st_mtime >= kStaleSeconds;
    };
    while (const dirent* entry = readdir(dir)) {
        if (!is_hidden_name_of(entry->d_name, name)) continue;
        struct stat seen {};
        if (fstatat(folder, entry->d_name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !stale(seen)) continue;
        const int fd = openat(folder, entry->d_name,
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        // Locked, and still the file at that name, before it goes.
        struct stat opened {};
        struct stat again {};
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &opened) == 0 && stale(opened) &&
            fstatat(folder, entry->d_name, &again, AT_SYMLINK_NOFOLLOW) == 0 &&
            same_file(opened, again) && same_file(opened, seen)) {
            unlinkat(folder, entry->d_name, 0);
        }
        close(fd);
    }
    closedir(dir);
}

// A lock held on a new file for as long as this process has it open, which
// tells later runs that it is not left behind. Where the file system has no
// locks, the file's age alone tells.
void lock_new_file(int fd) {
    const KeepErrno keep;
    flock(fd, LOCK_EX | LOCK_NB);
}

// A new file in the folder: unnamed where the system has them, else under a
// fresh hidden name. Returns its descriptor, or -1.
int create_new_file(OutputFile* file) {
#ifdef O_TMPFILE
    // Linking an unnamed file in goes through its /proc name, so use one only
    // where that exists.
    if (access("/proc/self/fd", X_OK) == 0) {
        const int fd = openat(file->folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // It may yet be linked in under a hidden name (link_unnamed).
            lock_new_file(fd);
            file->unnamed = true;
            return fd;
        }
        // EISDIR or EOPNOTSUPP where the system or the file system has no
        // unnamed files; anything else (EACCES, EROFS) a named file meets too.
    }
#endif
    remove_stale_new_files(file->folder, file->name);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        make_temporary_name(file, attempt);
        const int fd = openat(file->folder, file->temporary,
                              O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            lock_new_file(fd);
            file->named = true;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

// The replaced file's owner, group and permission bits. Only the superuser
// may give a file away and only to a group it belongs to may a process give
// one, so failing to keep the owner is no failure: the new file is then this
// process's, as a file it creates always is. The permission bits must hold,
// or the new file could be readable where the old one was not.
bool keep_access(int fd, const struct stat& old) {
    if (fchown(fd, old.st_uid, old.st_gid) != 0) {
        // Kept as this process's own, see above.
    }
    return fchmod(fd, old.st_mode & 0777) == 0;
}

void close_folder(OutputFile* file) {
    if (file->folder >= 0) close(file->folder);
    file->folder = -1;
}

void remove_new_file(OutputFile* file) {
    const KeepErrno keep;
    if (file->named) unlinkat(file->folder, file->temporary, 0);
    file->named = false;
    file->unnamed = false;
    close_folder(file);
}

bool refuse_output(OutputFile* file, OutputRefusal refusal, int error) {
    file->refusal = refusal;
    errno = error;
    return false;
}

// A device, a pipe, a terminal, or an open file whose name is gone
// (regular_allowed): written where it is. Opened without truncating, so that
// a regular file put at the name meanwhile is refused, not cut.
bool open_directly(OutputFile* file, const char* path, bool regular_allowed) {
    const int fd = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return refuse_output(file, OutputRefusal::cannot_open, errno);
    struct stat info {};
    if (fstat(fd, &info) != 0 || (S_ISREG(info.st_mode) && !regular_allowed)) {
        close(fd);
        return refuse_output(file, OutputRefusal::no_new_file, EEXIST);
    }
    if (S_ISREG(info.st_mode) && ftruncate(fd, 0) != 0) {
        const int error = errno;
        close(fd);
        return refuse_output(file, OutputRefusal::cannot_open, error);
    }
    file->stream = fdopen(fd, "wb");
    if (file->stream == nullptr) {
        const int error = errno;
        close(fd);
        return refuse_output(file, OutputRefusal::cannot_open, error);
    }
    return true;
}

// Under name_only: the name's folder and file name as given, with what is
// there now (a link is not followed).
bool look_at_name(const char* path, char* target, struct stat* info, bool* exists) {
    if (!copy_text(target, PATH_MAX, path, std::strlen(path))) return false;
    if (lstat(path, info) == 0) {
        *exists = true;
        return true;
    }
    *exists = false;
    return errno == ENOENT;
}

// Gives an unnamed file the output's name if nothing took it meanwhile
// (returns true with *done set), or else a hidden name beside it.
bool link_unnamed(OutputFile* file, bool* done) {
    char proc_name[64];
    std::snprintf(proc_name, sizeof proc_name, "/proc/self/fd/%d", fileno(file->stream));
    if (linkat(AT_FDCWD, proc_name, file->folder, file->name, AT_SYMLINK_FOLLOW) == 0) {
        file->unnamed = false;
        *done = true;
        return true;
    }
    if (errno != EEXIST) return false;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        make_temporary_name(file, attempt);
        if (linkat(AT_FDCWD, proc_name, file->folder, file->temporary, AT_SYMLINK_FOLLOW) == 0) {
            file->unnamed = false;
            file->named = true;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

}  // namespace

bool open_output(OutputFile* file, const char* path, const OutputRules& rules) {
    *file = OutputFile{};
    file->rules = rules;
    if (path == nullptr) return refuse_output(file, OutputRefusal::cannot_open, EINVAL);

    char target[PATH_MAX];
    struct stat info {};
    bool exists = false;
    if (rules.name_only) {
        if (!look_at_name(path, target, &info, &exists)) {
            return refuse_output(file, OutputRefusal::cannot_open, errno);
        }
        // The link itself is replaced, so nothing about its target matters.
        if (exists && S_ISLNK(info.st_mode)) exists = false;
        if (exists && !S_ISREG(info.st_mode)) {
            return refuse_output(file, OutputRefusal::not_a_file, EEXIST);
        }
    } else {
        if (!resolve_links(path, target, &info, &exists)) return open_directly(file, path, false);
        if (!target_is_path(path, info, exists)) return open_directly(file, path, true);
        if (exists && !S_ISREG(info.st_mode)) return open_directly(file, path, false);
    }
    // A file this process may not write is refused as opening it would be,
    // although its folder would let a new file take its name.
    if (exists && faccessat(AT_FDCWD, target, W_OK, AT_EACCESS) != 0) {
        return refuse_output(file, OutputRefusal::cannot_open, errno);
    }
    // From here on an existing file is only ever replaced by a new one.
    const OutputRefusal no_new = exists ? OutputRefusal::no_new_file : OutputRefusal::cannot_open;

    file->folder = open_folder(target, file->name);
    if (file->folder < 0) return refuse_output(file, no_new, errno);
    if (exists && !may_replace(file->folder, info)) {
        close_folder(file);
        return refuse_output(file, no_new, EPERM);
    }
    const int fd = create_new_file(file);
    if (fd < 0 || (exists && !keep_access(fd, info))) {
        const int error = errno;
        if (fd >= 0) close(fd);
        remove_new_file(file);
        return refuse_output(file, no_new, error);
    }
    file->stream = fdopen(fd, "wb");
    if (file->stream == nullptr) {
        const int error = errno;
        close(fd);
        remove_new_file(file);
        return refuse_output(file, OutputRefusal::cannot_open, error);
    }
    return true;
}

bool commit_output(OutputFile* file) {
    std::FILE* stream = file->stream;
    file->stream = nullptr;
    if (stream == nullptr) return false;
    if (file->folder < 0) {
        // A direct output: a full disk may only show once the buffered bytes
        // are pushed out, so the flush and the close decide success too.
        const bool flushed = std::fflush(stream) == 0;
        return (std::fclose(stream) == 0) && flushed;
    }

    // Synced before it takes the output's name, so that a crash of the
    // machine cannot leave a name that points at a file of missing blocks.
    file->stream = stream;
    bool done = false;
    bool ok = std::fflush(stream) == 0 && fsync(fileno(stream)) == 0;
    if (ok && file->rules.before_placing != nullptr) file->rules.before_placing();
    if (ok && file->unnamed) ok = link_unnamed(file, &done);
    file->stream = nullptr;
    ok = (std::fclose(stream) == 0) && ok;
    if (ok && !done) ok = renameat(file->folder, file->temporary, file->folder, file->name) == 0;
    if (!ok) {
        // Linked under the output's name but not closed cleanly: the name
        // held nothing before, and must not hold a doubtful file now.
        if (done) unlinkat(file->folder, file->name, 0);
        remove_new_file(file);
        return false;
    }
    file->named = false;
    close_folder(file);
    return true;
}

int new_file_descriptor(const OutputFile* file) {
    if (file->stream == nullptr || file->folder < 0) return -1;
    return fileno(file->stream);
}

void discard_output(OutputFile* file) {
    if (file->stream != nullptr) std::fclose(file->stream);
    file->stream = nullptr;
    remove_new_file(file);
}

}  // namespace posterink
