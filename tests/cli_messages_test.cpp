// The tool as a new user meets it: every failure is one line that names the
// file and the cause, a wrong command line says what is wrong before the
// usage, and a file already at the output's name is replaced only when asked.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/bmp_fixture.h"
#include "support/run_on_terminal.h"
#include "support/run_process.h"
#include "support/test_files.h"

namespace posterink {
namespace {

using testing::Bytes;
using testing::ProcessResult;
using testing::TempDir;

// Checks what a user reads when the tool refuses or fails, and when it may replace an existing
// file. The message tests provoke one failure at a time and compare the error text, using
// ReadOnlyFolder for an output that cannot be created. The overwrite tests start from the two
// bitmaps of Photographs and compare the second one's bytes before and after a run. They cover
// runs without a terminal, runs on one where the question is answered, and the cases that never
// ask.
ProcessResult posterink(std::vector<std::string> args) { return testing::run_posterink(std::move(args)); }

// A folder nothing can be written into: a read-only file system for root,
// whom permissions do not stop, and a folder without write permission for
// anyone else. Empty when neither can be had.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const TempDir& dir) : path_(dir.file("read-only")) {
        std::filesystem::create_directory(path_);
        if (geteuid() == 0) {
            // The first argument is only a label, since tmpfs has no device behind it. Mounting
            // can be refused even to root, for instance in a container, and the path is then
            // cleared to tell the test.
            mounted_ = mount("posterink-test", path_.c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0;
            reason_ = "Read-only file system";
            if (!mounted_) path_.clear();
        } else {
            chmod(path_.c_str(), 0555);
            reason_ = "Permission denied";
        }
    }
    // Undoes the setup while the folder still exists: locals are destroyed in reverse order, so
    // this runs before the destructor of the TempDir declared ahead of it. The unmount comes first
    // so that chmod reaches the folder underneath.
    ~ReadOnlyFolder() {
        if (mounted_) umount(path_.c_str());
        if (!path_.empty()) chmod(path_.c_str(), 0755);
    }
    // A copy would unmount and restore the same folder a second time.
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
    const std::string& path() const { return path_; }
    const std::string& reason() const { return reason_; }

private:
    std::string path_;
    // The system's text for the error expected from opening a file here, which differs between a
    // read-only mount and a missing permission.
    std::string reason_;
    bool mounted_ = false;
};

TEST(CliMessages, EachFailureNamesTheFileAndTheCauseInOneLine) {
    TempDir dir;
    const std::string sample = dir.file("sample.bmp");
    testing::write_file(sample, testing::make_bmp(6, 5));
    std::filesystem::create_directory(dir.file("photos"));
    testing::write_file(dir.file("empty.jpg"), {});
    testing::write_file(dir.file("x.png"), Bytes{0x3f, 0x8a, 0x11, 0x00, 0xc4, 0x7e, 0x52, 0x09, 0x99, 0x01});
    testing::write_file(dir.file("note.png"), Bytes{'h', 'e', 'l', 'l', 'o', '!'});
    testing::write_file(dir.file("two\nlines.png"), Bytes{'h', 'e', 'l', 'l', 'o', '!'});
    testing::write_file(dir.file("it's.bmp"), testing::make_bmp(2, 2));
    ReadOnlyFolder read_only(dir);
    ASSERT_FALSE(read_only.path().empty()) << "no read-only folder could be made";

    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string message;
    };
    const std::string not_a_picture = ": not a picture of a kind this tool reads (it begins with ";
    const Case cases[] = {
        {{dir.file("photos"), dir.file("p.png")}, 1, "Error: " + dir.file("photos") +
         ": is a folder, not a picture; to convert the pictures in it: posterink -o OUTDIR " +
         dir.file("photos") + "/*"},
        {{dir.file("empty.jpg"), dir.file("p.png")}, 1, "Error: " + dir.file("empty.jpg") + ": the file is empty"},
        {{dir.file("x.png"), dir.file("p.png")}, 1,
         "Error: " + dir.file("x.png") + not_a_picture + "3f 8a 11 00 c4 7e 52 09 ...)"},
        {{dir.file("note.png"), dir.file("p.png")}, 1, "Error: " + dir.file("note.png") + not_a_picture + "\"hello!\")"},
        {{dir.file("none.jpg"), dir.file("p.png")}, 1,
         "Error: cannot open input " + dir.file("none.jpg") + ": No such file or directory"},
        {{sample, dir.file("out/x.png")}, 1,
         "Error: cannot open output " + dir.file("out/x.png") + ": No such file or directory"},
        {{sample, read_only.path() + "/x.png"}, 1,
         "Error: cannot open output " + read_only.path() + "/x.png: " + read_only.reason()},
        {{"-f", "png", sample, "/dev/full"}, 1, "Error: /dev/full: cannot write: No space left on device"},
        // A name with control characters is quoted and escaped: the message
        // stays one line, and nothing of the name reaches a terminal raw.
        {{dir.file("two\nlines.png"), dir.file("p.png")}, 1,
         "Error: '" + dir.file("two\\nlines.png") + "'" + not_a_picture + "\"hello!\")"},
        {{dir.file("none\x1b[2J.jpg"), dir.file("p.png")}, 1,
         "Error: cannot open input '" + dir.file("none\\x1b[2J.jpg") + "': No such file or directory"},
        {{sample, dir.file("out/\r.png")}, 1,
         "Error: cannot open output '" + dir.file("out/\\r.png") + "': No such file or directory"},
        {{sample, dir.file("it's.bmp")}, 1, "Error: " + dir.file("it's.bmp") + ": exists; -y (--overwrite) replaces it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const ProcessResult r = posterink(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(r.err, c.message + "\n");
        EXPECT_FALSE(testing::file_exists(dir.file("p.png")));
    }
}

TEST(CliMessages, AWrongCommandLineSaysWhatIsWrongBeforeTheUsage) {
    const struct {
        // None of these files exists; the names are counted before any of them is opened.
        std::vector<std::string> args;
        std::string problem;
    } cases[] = {
        {{}, "posterink: no INPUT and OUTPUT given"},
        {{"a.jpg"}, "posterink: no OUTPUT given after the INPUT"},
        {{"a.jpg", "b.jpg", "c.jpg"},
         "posterink: 3 file names given: a conversion takes one INPUT and one OUTPUT (-o OUTDIR converts many)"},
    };
    for (const auto& c : cases) {
        const ProcessResult r = posterink(c.args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.problem);
        // The leading newline requires the usage to start on a line after the problem.
        EXPECT_NE(r.err.find("\nusage: posterink"), std::string::npos) << r.err;
    }
}

struct Photographs {
    TempDir dir;
    std::string first = dir.file("first.bmp");
    std::string second = dir.file("second.bmp");
    Bytes second_bytes = testing::make_bmp(7, 4, 99);
    Photographs() {
        testing::write_file(first, testing::make_bmp(6, 5, 1));
        testing::write_file(second, second_bytes);
    }
    // What the tool says of the second, a picture of the first's kind.
    std::string would_be_lost() const {
        return "exists and looks like an input, not a poster (BMP, not made by posterink): "
               "the poster of " + first + " would replace it. posterink INPUT OUTPUT converts "
               "one picture into one file; to convert several: posterink -o FOLDER *.bmp";
    }
};

TEST(Overwrite, AnExistingOutputIsKeptUnlessAskedToReplaceIt) {
    // "posterink *.bmp" in a folder of two photographs: the second is a
    // picture of the first's kind, and the line says how to convert both,
    // not how to replace it.
    Photographs p;
    ProcessResult r = posterink({p.first, p.second});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Error: " + p.second + ": " + p.would_be_lost() + "\n");
    EXPECT_EQ(testing::read_file(p.second), p.second_bytes);

    // A file that is no picture is kept too, and -y named.
    const Bytes notes = {'n', 'o', 't', 'e', 's', '\n'};
    testing::write_file(p.dir.file("notes.bmp"), notes);
    r = posterink({p.first, p.dir.file("notes.bmp")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Error: " + p.dir.file("notes.bmp") + ": exists; -y (--overwrite) replaces it\n");
    EXPECT_EQ(testing::read_file(p.dir.file("notes.bmp")), notes);

    for (const char* yes : {"-y", "--overwrite"}) {
        testing::write_file(p.second, p.second_bytes);
        r = posterink({yes, p.first, p.second});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(testing::read_file(p.second), p.second_bytes);
    }
}

TEST(Overwrite, OnATerminalTheToolAsksFirst) {
    const struct {
        const char* typed;
        bool replaced;
    } answers[] = {{"y\n", true}, {"yes\n", true}, {"n\n", false}, {"\n", false}, {"maybe\n", false}};
    for (const auto& a : answers) {
        SCOPED_TRACE(a.typed);
        Photographs p;
        const ProcessResult r = testing::run_on_terminal({POSTERINK_CLI, p.first, p.second}, a.typed);
        // The question names the photograph, what would be lost and how to
        // convert several.
        const std::string prompt = p.second + " " + p.would_be_lost() + ".\nReplace the picture " +
                                   p.second + ", which is then lost? [y/N] ";
        EXPECT_EQ(r.err.rfind(prompt, 0), 0u) << r.err;
        if (a.replaced) {
            EXPECT_EQ(r.exit_code, 0);
            EXPECT_EQ(r.err, prompt);
            EXPECT_NE(testing::read_file(p.second), p.second_bytes);
        } else {
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_EQ(r.err, prompt + "Error: " + p.second + ": kept as it was\n");
            EXPECT_EQ(testing::read_file(p.second), p.second_bytes);
        }
    }
}

TEST(Overwrite, ConversionsInPlaceIntoDevicesAndBatchRunsDoNotAsk) {
    Photographs p;
    const Bytes before = testing::read_file(p.first);
    // Input and output are the same file, which exists, yet the run goes ahead without -y.
    ProcessResult r = posterink({p.first, p.first});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(testing::read_file(p.first), before);

    r = posterink({p.first, "/dev/null"});
    EXPECT_EQ(r.exit_code, 0) << r.err;

    // The batch finds a file already at its output's name and replaces it without being asked to.
    std::filesystem::create_directory(p.dir.file("posters"));
    testing::write_file(p.dir.file("posters/second.bmp"), p.second_bytes);
    r = posterink({"-o", p.dir.file("posters"), p.second});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(testing::read_file(p.dir.file("posters/second.bmp")), p.second_bytes);
}

}  // namespace
}  // namespace posterink
