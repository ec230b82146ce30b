// Outputs are replaced whole or not at all: a write that fails or a process
// killed part-way leaves what was at the output's name (for a conversion of a
// file onto itself, the input) byte for byte, and no stray file beside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bmp/bmp24.h"
#include "posterink.h"
#include "support/bmp_fixture.h"
#include "support/run_process.h"
#include "support/test_files.h"

namespace posterink {
namespace {

using testing::Bytes;
using testing::TempDir;

constexpr uid_t kRunnerId = testing::kOrdinaryUserId;

std::set<std::string> names_in(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// The files a run may touch belong to whoever it runs as.
void give_to_runner(const std::string& path) {
    if (geteuid() == 0) {
        ASSERT_EQ(lchown(path.c_str(), kRunnerId, kRunnerId), 0) << path;
    }
}

struct ChildRun {
    enum class Limit { none, fail_writes, kill };
    Limit limit = Limit::none;
    rlim_t file_size = 0;  // bytes any file may grow to under a limit
    bool without_proc = false;  // /proc hidden, so that new files have names
};

// Hides /proc from this process alone (a mount namespace of its own), as a
// system without it has; only the superuser may.
bool hide_proc() {
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("none", "/proc", "tmpfs", 0, "size=4k") == 0;
}

// Whether a child can hide /proc: not inside a chroot, whose root is no
// mount point to make private.
bool proc_can_be_hidden() {
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) _exit(hide_proc() ? 0 : 1);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct ChildResult {
    bool succeeded = false;
    int killed_by = 0;  // the signal that ended the child, or 0
    std::string messages;
};

// Runs convert in a child process, as an ordinary user, with its standard
// error kept. Under a limit a write past file_size fails with EFBIG, or the
// process is killed there with SIGKILL: a failure or a death exactly part-way
// through a file, on any file system.
ChildResult run_in_child(const ChildRun& run, const std::function<bool()>& convert) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        dup2(fds[1], STDERR_FILENO);
        close(fds[0]);
        close(fds[1]);
        if (run.without_proc && !hide_proc()) _exit(122);
        if (geteuid() == 0 && (setgid(kRunnerId) != 0 || setuid(kRunnerId) != 0)) _exit(120);
        if (run.limit != ChildRun::Limit::none) {
            struct sigaction action {};
            action.sa_handler = run.limit == ChildRun::Limit::kill
                                    ? +[](int) { kill(getpid(), SIGKILL); }
                                    : SIG_IGN;
            sigaction(SIGXFSZ, &action, nullptr);
            const rlimit limit{run.file_size, run.file_size};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(121);
        }
        const bool ok = convert();
        std::fflush(stderr);
        _exit(ok ? 0 : 1);
    }
    close(fds[1]);
    ChildResult result;
    char buffer[512];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0) result.messages.append(buffer, static_cast<std::size_t>(n));
        if (n < 0 && errno != EINTR) break;
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) result.killed_by = WTERMSIG(status);
    EXPECT_TRUE(WIFSIGNALED(status) || WEXITSTATUS(status) <= 1) << "child setup failed";
    result.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

std::wstring wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// A picture whose pixel block needs many writes, and the one to write.
constexpr std::int32_t kWidth = 300;
constexpr std::int32_t kHeight = 200;
constexpr std::size_t kBlock = 900 * kHeight;

bool save_picture(const std::string& path, std::int32_t width = kWidth,
                  std::int32_t height = kHeight) {
    const Bytes px = testing::pattern_pixels(width, height, 4);
    return save_bmp24(path.c_str(), width, height, testing::stride_of(width), px.data()) == 1;
}

TEST(OutputFile, FailuresAndKillsLeaveWhatWasThere) {
    using Limit = ChildRun::Limit;
    const std::string kPixels = "Error: write pixel data\n";
    struct Case {
        const char* what;
        bool same_file;  // a conversion of the old file onto itself
        bool old_file;   // something at the output's name before
        mode_t folder_mode;
        mode_t file_mode;
        ChildRun run;
        std::string message;  // "OPEN" for "Error: cannot open output PATH"
    };
    const std::vector<Case> cases = {
        {"write fails half-way through the pixels, over a file", false, true, 0755, 0644,
         {Limit::fail_writes, 54 + kBlock / 2}, kPixels},
        {"write fails half-way through the pixels, new file", false, false, 0755, 0644,
         {Limit::fail_writes, 54 + kBlock / 2}, kPixels},
        {"write fails in the header", false, true, 0755, 0644, {Limit::fail_writes, 20}, kPixels},
        {"the last byte fails only when flushed", false, true, 0755, 0644,
         {Limit::fail_writes, 54 + kBlock - 1}, kPixels},
        {"same-file conversion whose write fails", true, true, 0755, 0644,
         {Limit::fail_writes, 54 + kBlock / 2}, kPixels},
        {"killed half-way through the pixels", false, true, 0755, 0644,
         {Limit::kill, 54 + kBlock / 2}, ""},
        {"same-file conversion killed half-way", true, true, 0755, 0644,
         {Limit::kill, 54 + kBlock / 3}, ""},
        {"read-only folder", false, false, 0555, 0644, {}, "OPEN"},
        // Never written in place where no new file can be made beside it.
        {"writable file in a read-only folder", false, true, 0555, 0644, {}, "OPEN"},
        {"same-file conversion in a read-only folder", true, true, 0555, 0644, {}, "OPEN"},
        {"read-only file in a writable folder", false, true, 0755, 0444, {}, "OPEN"},
        {"read-only file in a read-only folder", false, true, 0555, 0444, {}, "OPEN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        chmod(dir.path().c_str(), 0755);
        const std::string folder = dir.file("out");
        const std::string path = folder + "/picture.bmp";
        std::filesystem::create_directory(folder);
        give_to_runner(folder);
        // The old file is a valid picture of the same size, so that only its
        // bytes tell it from the new one.
        const Bytes old = testing::make_bmp(kWidth, kHeight, 77);
        if (c.old_file) {
            testing::write_file(path, old);
            give_to_runner(path);
            chmod(path.c_str(), c.file_mode);
        }
        chmod(folder.c_str(), c.folder_mode);
        const std::set<std::string> before = names_in(folder);

        const ChildResult r = run_in_child(c.run, [&] {
            if (c.same_file) return PosterInk(wide(path).c_str(), wide(path).c_str()) == 999;
            return save_picture(path);
        });
        chmod(folder.c_str(), 0755);

        EXPECT_FALSE(r.succeeded);
        if (c.run.limit == Limit::kill) {
            EXPECT_EQ(r.killed_by, SIGKILL);
        } else {
            EXPECT_EQ(r.killed_by, 0);
            EXPECT_EQ(r.messages, c.message == "OPEN" ? "Error: cannot open output " + path + "\n"
                                                      : c.message);
        }
        EXPECT_EQ(testing::read_file(path), c.old_file ? old : Bytes{});
        EXPECT_EQ(testing::file_exists(path), c.old_file);
#ifdef O_TMPFILE
        EXPECT_EQ(names_in(folder), before);
#else
        // A hidden new file beside the output is removed on every failure
        // the process lives through, but not when it is killed.
        if (c.run.limit != Limit::kill) EXPECT_EQ(names_in(folder), before);
#endif
    }
}

// Where /proc is missing new files have names, and a process killed while
// writing leaves its own behind: a later run into the folder removes those of
// its output's name once they have gone unwritten for an hour, and nothing
// else (another output's, another user's, a locked one, one only like them).
TEST(OutputFile, HiddenFilesThatKilledRunsLeftAreRemovedOnceOld) {
    if (geteuid() != 0) POSTERINK_SKIP_OR_FAIL("hiding /proc needs the superuser");
    if (!proc_can_be_hidden()) POSTERINK_SKIP_OR_FAIL("/proc cannot be hidden here (in a chroot, say)");
    TempDir dir;
    chmod(dir.path().c_str(), 0755);
    const std::string folder = dir.file("out");
    const std::string path = folder + "/picture.bmp";
    std::filesystem::create_directory(folder);
    give_to_runner(folder);
    testing::write_file(path, testing::make_bmp(kWidth, kHeight, 77));
    give_to_runner(path);

    ChildRun killed{ChildRun::Limit::kill, 54 + kBlock / 2};
    killed.without_proc = true;
    ASSERT_EQ(run_in_child(killed, [&] { return save_picture(path); }).killed_by, SIGKILL);
    std::set<std::string> left = names_in(folder);
    left.erase("picture.bmp");
    ASSERT_EQ(left.size(), 1u) << "a killed run leaves its named new file";
    const std::string litter = *left.begin();
    ASSERT_EQ(litter.rfind(".picture.bmp.", 0), 0u) << litter;

    enum class Kind { file, link, folder };
    const struct {
        const char* name;
        Kind kind;
        bool old;
        bool runners;
        bool locked;
        bool removed;
    } planted[] = {
        {".picture.bmp.aB3dE9", Kind::file, true, true, false, true},
        {".picture.bmp.fresh1", Kind::file, false, true, false, false},
        {".picture.bmp.locked", Kind::file, true, true, true, false},
        {".picture.bmp.roots1", Kind::file, true, false, false, false},
        {".picture.bmp.link01", Kind::link, true, true, false, false},
        {".picture.bmp.fold01", Kind::folder, true, true, false, false},
        {".other.bmp.aB3dE9", Kind::file, true, true, false, false},
        {".picture.bmp.aB3dE", Kind::file, true, true, false, false},
        {".picture.bmp.aB3dE9x", Kind::file, true, true, false, false},
        {".picture.bmp.aB-dE9", Kind::file, true, true, false, false},
        {"picture.bmp.aB3dE9", Kind::file, true, true, false, false},
    };
    const timespec hours_ago[2] = {{std::time(nullptr) - 7200, 0}, {std::time(nullptr) - 7200, 0}};
    std::vector<int> locks;
    std::set<std::string> expected = {"picture.bmp"};
    for (const auto& p : planted) {
        const std::string at = folder + "/" + p.name;
        if (p.kind == Kind::file) testing::write_file(at, Bytes(10, 'x'));
        if (p.kind == Kind::link) {
            ASSERT_EQ(symlink("picture.bmp", at.c_str()), 0);
        }
        if (p.kind == Kind::folder) std::filesystem::create_directory(at);
        if (p.runners) give_to_runner(at);
        if (p.old) {
            ASSERT_EQ(utimensat(AT_FDCWD, at.c_str(), hours_ago, AT_SYMLINK_NOFOLLOW), 0);
        }
        if (p.locked) {
            locks.push_back(open(at.c_str(), O_RDONLY));
            ASSERT_EQ(flock(locks.back(), LOCK_EX), 0);
        }
        if (!p.removed) expected.insert(p.name);
    }
    ChildRun run;
    run.without_proc = true;
    for (const bool aged : {false, true}) {
        SCOPED_TRACE(aged ? "the killed run's file aged" : "the killed run's file fresh");
        if (aged) {
            ASSERT_EQ(utimensat(AT_FDCWD, (folder + "/" + litter).c_str(), hours_ago, 0), 0);
        } else {
            expected.insert(litter);
        }
        const ChildResult r = run_in_child(run, [&] { return save_picture(path); });
        EXPECT_TRUE(r.succeeded) << r.messages;
        EXPECT_EQ(names_in(folder), expected);
        EXPECT_EQ(testing::read_file(path).size(), 54 + kBlock);
        expected.erase(litter);
    }
    for (const int fd : locks) close(fd);
}

// A small tmpfs on a fresh folder, owned by the runner, for the life of the
// object; only the superuser may mount one.
class SmallFileSystem {
public:
    SmallFileSystem(const std::string& at, const std::string& options) : at_(at) {
        std::filesystem::create_directory(at);
        const std::string all = options + ",mode=0755,uid=" + std::to_string(kRunnerId) +
                                ",gid=" + std::to_string(kRunnerId);
        mounted_ = mount("tmpfs", at.c_str(), "tmpfs", 0, all.c_str()) == 0;
    }
    ~SmallFileSystem() {
        if (mounted_) umount2(at_.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::string at_;
    bool mounted_ = false;
};

// Takes every free inode of the folder's file system with empty files.
void use_every_inode(const std::string& folder) {
    for (int i = 0;; ++i) {
        const std::string name = folder + "/filler-" + std::to_string(i);
        const int fd = open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
        if (fd < 0) break;
        close(fd);
        ASSERT_LT(i, 100000);
    }
}

// Where no new file can be made beside an existing output, or the disk
// fills while the new one is written, the conversion fails with one line
// and the old file, or the input converted onto itself, stays byte for byte,
// with no stray file beside it: the tool and the library alike, run as an
// ordinary user.
TEST(OutputFile, NoRoomBesideAnOldFileLeavesItWhole) {
    if (!testing::can_run_unprivileged()) {
        POSTERINK_SKIP_OR_FAIL("no setpriv to run as an ordinary user: the cases were skipped");
    }
    enum class Place { no_free_inode, full_disk, read_only_folder };
    struct Situation {
        const char* what;
        Place place;
        std::string tool_line;    // the tool's line, PATH for the output's path
        std::string line;         // the library's line
    };
    const std::string kOpen = "Error: cannot open output ";
    const Situation situations[] = {
        {"no free inode", Place::no_free_inode,
         "Error: cannot make a new file beside PATH: No space left on device", kOpen},
        {"the disk fills while replacing", Place::full_disk,
         "Error: PATH: cannot write: No space left on device", "Error: write pixel data"},
        {"a writable file in a read-only folder", Place::read_only_folder,
         "Error: cannot make a new file beside PATH: Permission denied", kOpen},
    };
    const Bytes old = testing::make_bmp(kWidth, kHeight, 77);
    for (const Situation& s : situations) {
        for (const bool same_file : {false, true}) {
            for (const bool tool : {true, false}) {
                SCOPED_TRACE(std::string(s.what) + (same_file ? ", same file" : "") +
                             (tool ? ", posterink" : ", PosterInk"));
                TempDir dir;
                chmod(dir.path().c_str(), 0755);
                const std::string input = dir.file("input.bmp");
                testing::write_file(input, testing::make_bmp(kWidth, kHeight, 5));
                const std::string folder = dir.file("out");
                std::unique_ptr<SmallFileSystem> fs;
                if (s.place == Place::read_only_folder) {
                    std::filesystem::create_directory(folder);
                    give_to_runner(folder);
                } else {
                    // The old picture takes most of the room, so that a new
                    // one of the same size cannot fit beside it.
                    fs = std::make_unique<SmallFileSystem>(
                        folder, s.place == Place::no_free_inode ? "size=4m,nr_inodes=16" : "size=256k");
                    if (!fs->mounted()) {
                        POSTERINK_SKIP_OR_FAIL(
                            "cannot mount a small tmpfs (it takes the superuser): the no-free-inode "
                            "and full-disk cases were skipped");
                    }
                }
                const std::string path = folder + "/picture.bmp";
                testing::write_file(path, old);
                give_to_runner(path);
                if (s.place == Place::no_free_inode) use_every_inode(folder);
                if (s.place == Place::read_only_folder) chmod(folder.c_str(), 0555);
                const std::set<std::string> before = names_in(folder);

                const std::string from = same_file ? path : input;
                std::string messages;
                bool succeeded = false;
                if (tool) {
                    // -y: replacing is what was asked for. On one thread the
                    // poster is written once complete, on several band by
                    // band as the rows are finished; each must leave the
                    // old file as it was for the next.
                    for (const char* threads : {"15", "1"}) {
                        const testing::ProcessResult r =
                            testing::run_posterink_unprivileged({"-y", "-t", threads, from, path});
                        succeeded = succeeded || r.exit_code == 0;
                        EXPECT_EQ(r.exit_code, 1) << "-t " << threads;
                        if (messages.empty() || messages == r.err) {
                            messages = r.err;
                        } else {
                            ADD_FAILURE() << "-t " << threads << " said " << r.err;
                        }
                    }
                } else {
                    const ChildResult r = run_in_child(
                        {}, [&] { return PosterInk(wide(from).c_str(), wide(path).c_str()) == 999; });
                    succeeded = r.succeeded;
                    messages = r.messages;
                }
                chmod(folder.c_str(), 0755);
                EXPECT_FALSE(succeeded);
                std::string expected = s.line + (s.line == kOpen ? path : "");
                if (tool) {
                    expected = s.tool_line;
                    expected.replace(expected.find("PATH"), 4, path);
                }
                EXPECT_EQ(messages, expected + "\n");
                EXPECT_EQ(testing::read_file(path), old);
                EXPECT_EQ(names_in(folder), before);
            }
        }
    }
}

struct FileState {
    bool is_link = false;
    mode_t mode = 0;
    Bytes bytes;
};

FileState state_of(const std::string& path) {
    FileState s;
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0) s.is_link = S_ISLNK(info.st_mode);
    if (stat(path.c_str(), &info) == 0) s.mode = info.st_mode & 07777;
    s.bytes = testing::read_file(path);
    return s;
}

TEST(OutputFile, ReplacedWholeKeepingModeAndLinks) {
    TempDir dir;
    const std::string expected_path = dir.file("expected.bmp");
    ASSERT_TRUE(save_picture(expected_path));
    const Bytes expected = testing::read_file(expected_path);
    const Bytes old = testing::make_bmp(5, 5);
    namespace fs = std::filesystem;
    const mode_t saved_umask = umask(022);

    struct Case {
        const char* what;
        std::function<void(const std::string& out)> setup;
        std::string written;  // where the new picture must be, relative to the folder
        mode_t mode;          // its permission bits
        bool stays_link;      // the output's name is still a symbolic link
    };
    const std::vector<Case> cases = {
        {"a new file gets 0666 less the umask", [](const std::string&) {}, "out.bmp", 0644, false},
        {"a replaced file keeps 0640",
         [&](const std::string& out) {
             testing::write_file(out, old);
             chmod(out.c_str(), 0640);
         },
         "out.bmp", 0640, false},
        {"a replaced file keeps 0600",
         [&](const std::string& out) {
             testing::write_file(out, old);
             chmod(out.c_str(), 0600);
         },
         "out.bmp", 0600, false},
        {"a link is followed to its file in another folder",
         [&](const std::string& out) {
             fs::create_directory(fs::path(out).parent_path() / "elsewhere");
             testing::write_file(fs::path(out).parent_path() / "elsewhere" / "real.bmp", old);
             chmod((fs::path(out).parent_path() / "elsewhere" / "real.bmp").c_str(), 0604);
             fs::create_symlink("elsewhere/real.bmp", out);
         },
         "elsewhere/real.bmp", 0604, true},
        {"a chain of links, the last absolute",
         [&](const std::string& out) {
             testing::write_file(out + ".real", old);
             fs::create_symlink(out + ".real", out + ".hop");
             fs::create_symlink("out.bmp.hop", out);
         },
         "out.bmp.real", 0644, true},
        {"a dangling link makes the file it names",
         [&](const std::string& out) { fs::create_symlink("made.bmp", out); }, "made.bmp", 0644,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        const std::string out = folder.file("out.bmp");
        c.setup(out);
        std::set<std::string> before = names_in(folder.path());
        before.insert(fs::path(c.written).begin()->string());

        ASSERT_TRUE(save_picture(out));
        const FileState written = state_of(folder.file(c.written));
        EXPECT_EQ(written.bytes, expected);
        EXPECT_EQ(written.mode, c.mode);
        EXPECT_EQ(state_of(out).is_link, c.stays_link);
        EXPECT_EQ(names_in(folder.path()), before);
    }
    umask(saved_umask);
}

// Devices, pipes and open files without a name take the bytes where they
// are, with the usual messages.
TEST(OutputFile, WrittenDirectlyWhereNoNewFileCanTakeTheName) {
    TempDir dir;
    ASSERT_TRUE(save_picture(dir.file("expected.bmp")));
    const Bytes expected = testing::read_file(dir.file("expected.bmp"));

    testing::StderrCapture to_null;
    EXPECT_TRUE(save_picture("/dev/null"));
    EXPECT_EQ(to_null.finish(), "");

    // A named pipe, read as it is written.
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Bytes through_pipe;
    std::thread reader([&] { through_pipe = testing::read_file(fifo); });
    EXPECT_TRUE(save_picture(fifo));
    reader.join();
    EXPECT_EQ(through_pipe, expected);

    // An open file whose name is gone, written through its /proc name.
    if (testing::file_exists("/proc/self/fd")) {
        std::FILE* unnamed = std::tmpfile();
        ASSERT_NE(unnamed, nullptr);
        const std::string name = "/proc/self/fd/" + std::to_string(fileno(unnamed));
        EXPECT_TRUE(save_picture(name));
        EXPECT_EQ(testing::read_file(name), expected);
        std::fclose(unnamed);
    }
}

}  // namespace
}  // namespace posterink
