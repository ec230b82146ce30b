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
        EXPECT_EQ(r.out.rfind("usage: posterink", 0), 0u) << r.out;
        EXPECT_LE(std::count(r.out.begin(), r.out.end(), '\n'), 60) << r.out;
        EXPECT_NE(r.out.find("posterink --help all"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("posterink -o "), std::string::npos) << r.out;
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
        EXPECT_EQ(r.out, "posterink 1.0.0.1\n");
    }
}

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
    EXPECT_EQ(testing::read_file(dir.file("out.bmp")).size(), 54u + 5 * 20);

    r = posterink({dir.file("short.bmp"), dir.file("out2.bmp")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Error: " + dir.file("short.bmp") +
                         ": not a picture of a kind this tool reads (it begins with 00 00 00 00 00 00 00 00 ...)\n");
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
    for (const char* name : {"bad\xff.bmp", "over\xc0\xaf.bmp", "cut\xe2\x82"}) {
        const ProcessResult r = posterink({dir.file(name), dir.file("out.bmp")});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "Error: argument is not valid UTF-8\n");
    }
}

TEST(Cli, AcceptsUtf8FileNames) {
    TempDir dir;
    testing::write_file(dir.file("\xc3\xa9t\xc3\xa9 \xf0\x9f\x8c\x9e.bmp"), testing::make_bmp(4, 4));
    const ProcessResult r =
        posterink({dir.file("\xc3\xa9t\xc3\xa9 \xf0\x9f\x8c\x9e.bmp"), dir.file("\xe2\x82\xac.bmp")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(testing::file_exists(dir.file("\xe2\x82\xac.bmp")));
}

}  // namespace
}  // namespace posterink
