// Windows: outputs replaced whole or not at all through MoveFileExW, under
// names the ANSI code page cannot spell. A full disk is shown by
// .ci/windows.sh, which gives Wine a drive too small for the picture.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "bmp/bmp24.h"
#include "image/output_file.h"
#include "support/bmp_fixture.h"
#include "support/test_files.h"

namespace posterink {
namespace {

using testing::Bytes;
using testing::TempDir;

// The folder is opened from UTF-8 and the names come back as UTF-8, so names outside the ANSI code
// page compare exactly. Testing the whole set against one expected name also catches a temporary
// file left beside the output.
std::set<std::string> names_in(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(folder))) {
        names.insert(entry.path().filename().u8string());
    }
    return names;
}

// The W calls of Windows take UTF-16, while the tests hold their paths as UTF-8.
std::wstring wide(const std::string& utf8) { return std::filesystem::u8path(utf8).wstring(); }

// The terminating zero stays out of the file. True means that the stream took the whole text,
// which may still sit in its buffer until the file is closed.
bool write_text(OutputFile* file, const char* text) {
    return std::fwrite(text, 1, std::strlen(text), file->stream) == std::strlen(text);
}

// An astral character (U+1F3A8) and letters outside every ANSI code page.
const char kUnicodeName[] = "\xce\xb1\xce\xb2 \xe6\xbc\xa2 \xf0\x9f\x8e\xa8.bmp";

TEST(OutputFileWindows, ReplacesWholeUnderUnicodeNamesAndLeavesNothingBeside) {
    TempDir dir;
    const std::string path = dir.file(kUnicodeName);
    for (const char* old : {static_cast<const char*>(nullptr), "old bytes, longer than the new"}) {
        SCOPED_TRACE(old != nullptr ? "replacing a file" : "a new file");
        // The old text is longer than "new", so writing over it in place without truncating would
        // leave a tail that the comparison below shows.
        if (old != nullptr) testing::write_file(path, Bytes(old, old + std::strlen(old)));
        OutputFile file;
        ASSERT_TRUE(open_output(&file, path.c_str()));
        ASSERT_NE(file.temporary, nullptr) << "written directly";
        ASSERT_TRUE(write_text(&file, "new"));
        ASSERT_TRUE(commit_output(&file));
        EXPECT_EQ(testing::read_file(path), (Bytes{'n', 'e', 'w'}));
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{kUnicodeName});
    }
}

TEST(OutputFileWindows, DiscardedOrUnmovableOutputLeavesTheOldFile) {
    TempDir dir;
    const std::string path = dir.file(kUnicodeName);
    const Bytes old = {'o', 'l', 'd'};
    testing::write_file(path, old);

    OutputFile discarded;
    ASSERT_TRUE(open_output(&discarded, path.c_str()));
    ASSERT_TRUE(write_text(&discarded, "half"));
    // The four bytes of "half" went to the stream, yet neither they nor the file that held them
    // may show in the folder afterwards.
    discard_output(&discarded);
    EXPECT_EQ(testing::read_file(path), old);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{kUnicodeName});

    // Another program holding the file open without letting it be deleted
    // makes the move fail at the very end, after every byte was written.
    const HANDLE held = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    OutputFile unmovable;
    // The held target stops neither the opening nor the writing. commit_output is the first to
    // meet it and has to report false.
    ASSERT_TRUE(open_output(&unmovable, path.c_str()));
    ASSERT_TRUE(write_text(&unmovable, "complete"));
    EXPECT_FALSE(commit_output(&unmovable));
    CloseHandle(held);
    EXPECT_EQ(testing::read_file(path), old);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{kUnicodeName});
}

TEST(OutputFileWindows, SaveFailuresNameThePathAndKeepWhatWasThere) {
    TempDir dir;
    const std::string read_only = dir.file("read-only.bmp");
    const Bytes old = {'o', 'l', 'd'};
    testing::write_file(read_only, old);
    ASSERT_NE(SetFileAttributesW(wide(read_only).c_str(), FILE_ATTRIBUTE_READONLY), 0);
    const std::string missing_folder = dir.file("no such folder/out.bmp");
    // One 24-bit pixel takes 3 bytes and its row is padded to 4, the stride passed below.
    const Bytes pixels(4, 7);
    // Three ways to fail at opening: a target that may not be replaced, a folder given as the
    // file, and a parent folder that does not exist. Each has to return 0 and print the same line
    // with its own path.
    for (const std::string& path : {read_only, dir.path(), missing_folder}) {
        SCOPED_TRACE(path);
        testing::StderrCapture capture;
        EXPECT_EQ(save_bmp24(path.c_str(), 1, 1, 4, pixels.data()), 0);
        EXPECT_EQ(capture.finish(), "Error: cannot open output " + path + "\n");
    }
    EXPECT_EQ(testing::read_file(read_only), old);
    // Windows refuses to delete a read-only file, so the attribute is cleared before the folder is
    // done with.
    SetFileAttributesW(wide(read_only).c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"read-only.bmp"});
}

TEST(OutputFileWindows, DevicesAreWrittenWhereTheyAre) {
    OutputFile file;
    // A device cannot be replaced by a move, so there is no temporary file and the bytes go
    // straight to it.
    ASSERT_TRUE(open_output(&file, "NUL"));
    EXPECT_EQ(file.temporary, nullptr);
    ASSERT_TRUE(write_text(&file, "nothing"));
    EXPECT_TRUE(commit_output(&file));
}

}  // namespace
}  // namespace posterink
