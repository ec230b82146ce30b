// The posterink command as a user runs it.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <utility>
#include <vector>

#include "support/bmp_fixture.h"
#include "support/run_process.h"
#include "support/test_files.h"

namespace posterink {
namespace {

using testing::ProcessResult;
using testing::TempDir;

ProcessResult posterink(std::vector<std::string> args) {
    return testing::run_posterink(std::move(args));
}

TEST(Cli, HelpAndVersion) {
    // --help fits a screen and says where the rest is; --help all is the
    // whole text.
    for (const char* flag : {"--help", "-h"}) {
        const ProcessResult r = posterink({flag});
        EXPECT_EQ(r.exit_code, 0);
        // rfind() with position 0 can match only at the very start, so this tests that the text
        // begins with the usage line.
        EXPECT_EQ(r.out.rfind("usage: posterink", 0), 0u) << r.out;
        EXPECT_LE(std::count(r.out.begin(), r.out.end(), '\n'), 60) << r.out;
        EXPECT_NE(r.out.find("posterink --help all"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("posterink -o "), std::string::npos) << r.out;
        // "Exit status" marks the long text: it must be missing here and present under "all",
        // which keeps the two from becoming the same.
        EXPECT_EQ(r.out.find("Exit status"), std::string::npos);
        EXPECT_EQ(r.err, "");
    }
    for (const std::vector<std::string>& all : {std::vector<std::string>{"--help", "all"},
                                                std::vector<std::string>{"-h", "all"},
                                                std::vector<std::string>{"--help=all"}}) {
        const ProcessResult r = posterink(all);
        EXPECT_EQ(r.exit_code, 0) << all[0];
        EXPECT_EQ(r.out.rfind("usage: posterink", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("Exit status"), std::string::npos) << all[0];
        EXPECT_GT(std::count(r.out.begin(), r.out.end(), '\n'), 200) << all[0];
        EXPECT_EQ(r.err, "");
    }
    for (const char* flag : {"--version", "-V"}) {
        const ProcessResult r = posterink({flag});
        EXPECT_EQ(r.exit_code, 0);
        // The version number is part of the expected text and has to change here with a release.
        // What follows "smoothing " depends on the processor and is left open.
        EXPECT_EQ(r.out.rfind("posterink 1.0.0.1\ninstruction sets: smoothing ", 0), 0u) << r.out;
    }
}

// POSTERINK_MAX_ISA caps every kernel, in either case, and --version names
// what runs under it; a value it does not name is ignored without a word.
// Every cap gives the same poster.
TEST(Cli, InstructionSetCapIsNamedAndChangesNoByte) {
    TempDir dir;
    testing::write_file(dir.file("in.bmp"), testing::make_bmp(90, 40));
    // Goes through env so that the cap is set for the child alone and the test's own environment
    // stays as it is. A cap of avx2 runs env POSTERINK_MAX_ISA=avx2, then the tool, then the
    // arguments given. The tool's path has to be passed here because env is the program that gets
    // started.
    const auto run = [](const std::string& cap, std::vector<std::string> args) {
        args.insert(args.begin(), {"/usr/bin/env", "POSTERINK_MAX_ISA=" + cap, POSTERINK_CLI});
        return testing::run_process(args);
    };
    // The variable is removed with -u, so a cap set in the shell that runs the tests cannot turn
    // "no cap" into something else.
    const ProcessResult free =
        testing::run_process({"/usr/bin/env", "-u", "POSTERINK_MAX_ISA", POSTERINK_CLI, "-V"});
    ASSERT_EQ(free.exit_code, 0);
    EXPECT_NE(free.out.find("; no cap\n"), std::string::npos) << free.out;
    ASSERT_EQ(posterink({dir.file("in.bmp"), dir.file("free.bmp")}).exit_code, 0);
    const testing::Bytes poster = testing::read_file(dir.file("free.bmp"));
    struct Case {
        const char* value;
        const char* named;
        const char* on_x86;  // what runs, on an x86 processor with SSE4
    };
    // The name is matched whole and without regard to case: "SSE4" is reported as sse4, while
    // "avx" and "sse4 " with its trailing space count as no cap. Each expected text runs from the
    // semicolon to the line break, so a report that merely contains the right name does not pass.
    const Case cases[] = {
        {"avx2", "; capped at avx2 by POSTERINK_MAX_ISA\n", ""},
        {"SSE4", "; capped at sse4 by POSTERINK_MAX_ISA\n", "SSE4 (exact kernel portable), rows SSE4"},
        {"ssse3", "; capped at ssse3 by POSTERINK_MAX_ISA\n", "SSSE3 (exact kernel portable)"},
        {"scalar", "; capped at scalar by POSTERINK_MAX_ISA\n", "(exact kernel portable)"},
        {"avx512", "; capped at avx512 by POSTERINK_MAX_ISA\n", ""},
        {"", "; no cap\n", ""},
        {"avx", "; no cap\n", ""},
        {"sse4 ", "; no cap\n", ""},
        {"\x1b[31m", "; no cap\n", ""}};
    for (const Case& c : cases) {
        const ProcessResult version = run(c.value, {"--version"});
        EXPECT_EQ(version.exit_code, 0);
        EXPECT_EQ(version.err, "");
        EXPECT_NE(version.out.find(c.named), std::string::npos) << c.value << ": " << version.out;
#if defined(__x86_64__) || defined(__i386__)
        // Asks the processor the test is running on, since a build for x86 may still run on one
        // without these instructions. The surrounding #if keeps the call out of builds for other
        // processors.
        if (__builtin_cpu_supports("sse4.2")) {
            EXPECT_NE(version.out.find(c.on_x86), std::string::npos) << c.value << ": " << version.out;
        }
#endif
        // c refers into the array, so the subtraction gives its index and the files are
        // capped0.bmp to capped8.bmp. The cap itself would make a poor file name, as one holds an
        // escape character. A new name each time also matters because no -y is given and an
        // existing output would be refused.
        const std::string out = dir.file(std::string("capped") + std::to_string(&c - cases) + ".bmp");
        const ProcessResult converted = run(c.value, {dir.file("in.bmp"), out});
        EXPECT_EQ(converted.exit_code, 0) << converted.err;
        EXPECT_EQ(converted.err + converted.out, "");
        EXPECT_EQ(testing::read_file(out), poster) << c.value;
    }
}

// Usage goes to stderr here and stdout stays empty, the reverse of --help, so a script that reads
// the output never takes the usage for a result.
TEST(Cli, WrongCommandLinesExitTwoWithUsage) {
    const std::vector<std::vector<std::string>> lines = {
        {}, {"one.bmp"}, {"a.bmp", "b.bmp", "c.bmp"}, {"--bogus", "a.bmp", "b.bmp"}};
    for (const auto& line : lines) {
        const ProcessResult r = posterink(line);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_NE(r.err.find("usage: posterink"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST(Cli, ConvertsAndReportsFailuresWithTheLibrarysMessage) {
    TempDir dir;
    testing::write_file(dir.file("in.bmp"), testing::make_bmp(6, 5));
    testing::write_file(dir.file("short.bmp"), testing::Bytes(30, 0));

    ProcessResult r = posterink({dir.file("in.bmp"), dir.file("out.bmp")});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    // The size is that of a 24-bit BMP: 54 bytes of headers, then 5 rows of 6 pixels. A row is 6 *
    // 3 = 18 bytes, padded to the next multiple of 4, which is 20, so 154 bytes in all.
    EXPECT_EQ(testing::read_file(dir.file("out.bmp")).size(), 54u + 5 * 20);

    r = posterink({dir.file("short.bmp"), dir.file("out2.bmp")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Error: " + dir.file("short.bmp") +
                         ": not a picture of a kind this tool reads (it begins with 00 00 00 00 00 00 00 00 ...)\n");
    // A failed conversion must not leave an output behind, not even an empty one.
    EXPECT_FALSE(testing::file_exists(dir.file("out2.bmp")));
}

TEST(Cli, DoubleDashAllowsNamesThatLookLikeOptions) {
    TempDir dir;
    testing::write_file(dir.file("-in.bmp"), testing::make_bmp(3, 3));
    const ProcessResult r = posterink({"--", dir.file("-in.bmp"), dir.file("-out.bmp")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(testing::file_exists(dir.file("-out.bmp")));
}

TEST(Cli, RefusesFileNamesThatAreNotUtf8) {
    TempDir dir;
    // Three ways to be invalid: a byte that UTF-8 never uses, an overlong form of '/', and a
    // three-byte sequence cut off after two. None of these files is created, so the expected
    // message also shows that names are checked before the input is opened.
    for (const char* name : {"bad\xff.bmp", "over\xc0\xaf.bmp", "cut\xe2\x82"}) {
        const ProcessResult r = posterink({dir.file(name), dir.file("out.bmp")});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "Error: argument is not valid UTF-8\n");
    }
}

TEST(Cli, AcceptsUtf8FileNames) {
    TempDir dir;
    // Between them the names hold sequences of two, three and four bytes, and a space. In these
    // literals a hex escape runs on through every hex digit after it, so a letter from a to f
    // straight after one would change the byte.
    testing::write_file(dir.file("\xc3\xa9t\xc3\xa9 \xf0\x9f\x8c\x9e.bmp"), testing::make_bmp(4, 4));
    const ProcessResult r =
        posterink({dir.file("\xc3\xa9t\xc3\xa9 \xf0\x9f\x8c\x9e.bmp"), dir.file("\xe2\x82\xac.bmp")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(testing::file_exists(dir.file("\xe2\x82\xac.bmp")));
}

}  // namespace
}  // namespace posterink
