// posterink -o OUTDIR INPUT...: many files in one run, several at a time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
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

ProcessResult posterink(std::vector<std::string> args) {
    args.insert(args.begin(), POSTERINK_CLI);
    return testing::run_process(args);
}

std::set<std::string> names_in(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

std::multiset<std::string> lines_of(const std::string& text) {
    std::multiset<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.insert(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

std::string last_line(std::string text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.rfind('\n') + 1);
}

// What the single-file form makes of an input: the result a batch must match.
Bytes converted_alone(const std::string& input) {
    TempDir dir;
    const ProcessResult r = posterink({"--", input, dir.file("out.bmp")});
    EXPECT_EQ(r.exit_code, 0) << input << ": " << r.err;
    return testing::read_file(dir.file("out.bmp"));
}

// Small pictures of assorted shapes, 1 x 1 and odd widths (row padding)
// included.
std::vector<std::string> write_good_inputs(const TempDir& dir, int count) {
    std::vector<std::string> inputs;
    for (int i = 0; i < count; ++i) {
        const std::string path = dir.file("photo-" + std::to_string(i) + ".bmp");
        testing::write_file(path, testing::make_bmp(1 + (i * 7) % 23, 1 + (i * 5) % 17,
                                                    static_cast<std::uint32_t>(i + 1)));
        inputs.push_back(path);
    }
    return inputs;
}

TEST(Batch, ConvertsTheGoodInputsAndReportsEachBadOneWithItsName) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("out"));
    const std::vector<std::string> good = write_good_inputs(dir, 3);

    Bytes truncated = testing::make_bmp(8, 8);
    truncated.resize(truncated.size() - 5);
    Bytes eight_bit = testing::make_bmp(4, 4);
    testing::put_u16(eight_bit, 28, 8);
    testing::write_file(dir.file("short.bmp"), Bytes(30, 0));
    testing::write_file(dir.file("text.bmp"), Bytes(80, 'x'));
    testing::write_file(dir.file("cut.bmp"), truncated);
    testing::write_file(dir.file("palette.bmp"), eight_bit);
    testing::write_file(dir.file("bad\xff.bmp"), testing::make_bmp(4, 4));
    const std::map<std::string, std::string> bad = {
        {dir.file("short.bmp"), "Error: read info header"},
        {dir.file("text.bmp"), "Error: not a BMP file"},
        {dir.file("cut.bmp"), "Error: read pixel data"},
        {dir.file("palette.bmp"), "Error: only 24-bit uncompressed BMP supported"},
        {dir.file("missing.bmp"), "Error: cannot open input " + dir.file("missing.bmp")},
        {dir.file("bad\xff.bmp"), "Error: argument is not valid UTF-8"},
    };

    std::vector<std::string> args = {"-j3", "-o", dir.file("out")};
    std::multiset<std::string> expected = {"posterink: 3 of 9 converted, 6 failed"};
    for (const auto& [input, message] : bad) {
        args.push_back(input);
        expected.insert(input + ": " + message);
    }
    args.insert(args.end(), good.begin(), good.end());

    const ProcessResult r = posterink(args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(lines_of(r.err), expected) << r.err;
    EXPECT_EQ(last_line(r.err), "posterink: 3 of 9 converted, 6 failed");
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << "no progress line off a terminal";

    EXPECT_EQ(names_in(dir.file("out")),
              (std::set<std::string>{"photo-0.bmp", "photo-1.bmp", "photo-2.bmp"}));
    for (const std::string& input : good) {
        const std::string name = std::filesystem::path(input).filename().string();
        EXPECT_EQ(testing::read_file(dir.file("out/" + name)), converted_alone(input)) << name;
    }
}

TEST(Batch, SameFilesWhateverTheNumberOfJobs) {
    TempDir dir;
    const std::vector<std::string> inputs = write_good_inputs(dir, 12);
    std::map<std::string, Bytes> expected;
    for (const std::string& input : inputs) {
        expected[std::filesystem::path(input).filename().string()] = converted_alone(input);
    }

    const std::vector<std::vector<std::string>> job_options = {{"-j", "1"}, {"-j", "8"}, {}};
    for (std::size_t k = 0; k < job_options.size(); ++k) {
        const std::string out = dir.file("out" + std::to_string(k));
        std::filesystem::create_directory(out);
        std::vector<std::string> args = job_options[k];
        args.insert(args.end(), {"-o", out});
        args.insert(args.end(), inputs.begin(), inputs.end());

        const ProcessResult r = posterink(args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "posterink: 12 of 12 converted, 0 failed\n");
        std::map<std::string, Bytes> made;
        for (const std::string& name : names_in(out)) {
            made[name] = testing::read_file(out + "/" + name);
        }
        EXPECT_TRUE(made == expected) << "with " << (k < 2 ? job_options[k][1] : "the default")
                                      << " jobs";
    }
}

TEST(Batch, LinesOfSimultaneousFailuresStayWholeAndAttributed) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("out"));
    std::vector<std::string> args = {"-j", "16", "-o", dir.file("out")};
    std::multiset<std::string> expected = {"posterink: 0 of 48 converted, 48 failed"};
    // Long names make long lines, which mix most easily if written piecemeal.
    const std::string padding(120, 'n');
    for (int i = 0; i < 48; ++i) {
        const std::string input = dir.file(std::to_string(i) + "-" + padding + ".bmp");
        if (i % 2 == 0) {
            testing::write_file(input, Bytes(20, 0));
            expected.insert(input + ": Error: read info header");
        } else {
            expected.insert(input + ": Error: cannot open input " + input);
        }
        args.push_back(input);
    }
    const ProcessResult r = posterink(args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(lines_of(r.err), expected) << r.err;
    EXPECT_TRUE(names_in(dir.file("out")).empty());
}

TEST(Batch, FileNamesThatLookLikeOptionsAfterDoubleDash) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("out"));
    testing::write_file(dir.file("-o.bmp"), testing::make_bmp(3, 2));
    // Run from inside the folder, so that the name begins with '-'.
    const ProcessResult r = testing::run_process(
        {"/bin/sh", "-c", "cd '" + dir.path() + "' && exec '" POSTERINK_CLI "' -o out -- -o.bmp"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(testing::read_file(dir.file("out/-o.bmp")), converted_alone(dir.file("-o.bmp")));
}

// Each of these is refused before any file is touched, even the good input
// that comes first on the command line.
TEST(Batch, RefusesUpFrontAndWritesNothing) {
    TempDir dir;
    namespace fs = std::filesystem;
    for (const char* folder : {"in", "in/sub", "out", "links", "twins"}) {
        fs::create_directory(dir.file(folder));
    }
    testing::write_file(dir.file("first.bmp"), testing::make_bmp(3, 3));
    testing::write_file(dir.file("in/a.bmp"), testing::make_bmp(4, 3));
    testing::write_file(dir.file("in/sub/a.bmp"), testing::make_bmp(5, 3));
    testing::write_file(dir.file("plain-file"), Bytes(3, 0));
    fs::create_directory_symlink(dir.file("in"), dir.file("in-link"));
    fs::create_symlink(dir.file("in/a.bmp"), dir.file("links/a.bmp"));
    fs::create_hard_link(dir.file("in/a.bmp"), dir.file("twins/a.bmp"));

    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string message;
    };
    const std::string first = dir.file("first.bmp");
    const std::string a = dir.file("in/a.bmp");
    const std::vector<Case> cases = {
        {"missing folder",
         {"-o", dir.file("nowhere"), first},
         "posterink: output folder '" + dir.file("nowhere") + "' does not exist"},
        {"not a folder",
         {"-o", dir.file("plain-file"), first},
         "posterink: output folder '" + dir.file("plain-file") + "' is not a folder"},
        {"same file name twice",
         {"-o", dir.file("out"), first, a, dir.file("in/sub/a.bmp")},
         "posterink: inputs '" + a + "' and '" + dir.file("in/sub/a.bmp") +
             "' have the same file name"},
        {"same input twice",
         {"-o", dir.file("out"), first, a, a},
         "posterink: inputs '" + a + "' and '" + a + "' have the same file name"},
        {"no file name",
         {"-o", dir.file("out"), first, dir.file("in/")},
         "posterink: input '" + dir.file("in/") + "' has no file name to keep"},
        {"input in the output folder, spelt differently",
         {"-o", dir.file("in/sub/.."), first, a},
         "posterink: the output '" + dir.file("in/sub/../a.bmp") + "' would overwrite the input '" +
             a + "'"},
        {"input in the output folder, through a link to it",
         {"-o", dir.file("in-link/"), first, a},
         "posterink: the output '" + dir.file("in-link/a.bmp") + "' would overwrite the input '" +
             a + "'"},
        {"output is a symbolic link to an input",
         {"-o", dir.file("links"), first, a},
         "posterink: the output '" + dir.file("links/a.bmp") + "' would overwrite the input '" + a +
             "'"},
        {"output is a hard link to an input",
         {"-o", dir.file("twins"), first, a},
         "posterink: the output '" + dir.file("twins/a.bmp") + "' would overwrite the input '" + a +
             "'"},
    };
    const Bytes first_before = testing::read_file(first);
    const Bytes a_before = testing::read_file(a);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::set<std::string> before = names_in(dir.path());
        const ProcessResult r = posterink(c.args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err, c.message + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(names_in(dir.path()), before);
        EXPECT_TRUE(names_in(dir.file("out")).empty());
        EXPECT_EQ(names_in(dir.file("in")), (std::set<std::string>{"a.bmp", "sub"}));
        EXPECT_EQ(testing::read_file(first), first_before);
        EXPECT_EQ(testing::read_file(a), a_before);
    }
}

TEST(Batch, RefusesAnOutputFolderItCannotWriteInto) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    TempDir dir;
    std::filesystem::create_directory(dir.file("locked"));
    testing::write_file(dir.file("a.bmp"), testing::make_bmp(3, 3));
    chmod(dir.file("locked").c_str(), 0555);
    const ProcessResult r = posterink({"-o", dir.file("locked"), dir.file("a.bmp")});
    chmod(dir.file("locked").c_str(), 0755);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "posterink: cannot write into output folder '" + dir.file("locked") + "'\n");
    EXPECT_TRUE(names_in(dir.file("locked")).empty());
}

TEST(Batch, WrongCommandLinesExitTwoWithUsage) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("out"));
    const std::string in = dir.file("a.bmp");
    testing::write_file(in, testing::make_bmp(3, 3));
    const std::string out = dir.file("out");
    const std::vector<std::vector<std::string>> lines = {
        {"-j", "0", "-o", out, in},     {"-j", "-3", "-o", out, in},
        {"-j", "abc", "-o", out, in},   {"-j", "4x", "-o", out, in},
        {"-j", "", "-o", out, in},      {"-j", "1025", "-o", out, in},
        {"-j", "99999999999", "-o", out, in},
        {"-o", out, in, "-j"},          {"-o"},
        {"-o", out},                    {"-o", out, "-o", out, in},
        {"-j", "2", "-j", "2", "-o", out, in},
        {"-j", "2", in, dir.file("b.bmp")},
    };
    for (const auto& line : lines) {
        const ProcessResult r = posterink(line);
        std::string shown;
        for (const std::string& word : line) shown += " '" + word + "'";
        EXPECT_EQ(r.exit_code, 2) << shown;
        EXPECT_NE(r.err.find("usage: posterink"), std::string::npos) << shown << ": " << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(names_in(out).empty()) << shown;
        EXPECT_FALSE(testing::file_exists(dir.file("b.bmp"))) << shown;
    }
}

TEST(Batch, AcceptsTheWholeRangeOfJobCounts) {
    TempDir dir;
    const std::vector<std::string> inputs = write_good_inputs(dir, 2);
    for (const char* jobs : {"-j1", "-j1024", "-j000001024"}) {
        const std::string out = dir.file(std::string("out") + jobs);
        std::filesystem::create_directory(out);
        const ProcessResult r = posterink({jobs, "-o", out, inputs[0], inputs[1]});
        EXPECT_EQ(r.exit_code, 0) << jobs << ": " << r.err;
        EXPECT_EQ(names_in(out).size(), 2u) << jobs;
    }
}

TEST(Batch, ProgressOnATerminalIsRewrittenInPlaceAndLeavesOnlyTheReports) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("out"));
    const std::vector<std::string> good = write_good_inputs(dir, 2);
    testing::write_file(dir.file("short.bmp"), Bytes(30, 0));

    // One job: the files finish in command-line order.
    const ProcessResult r = testing::run_on_terminal(
        {POSTERINK_CLI, "-j", "1", "-o", dir.file("out"), good[0], dir.file("short.bmp"), good[1]});
    EXPECT_EQ(r.exit_code, 1);
    for (const char* state :
         {"\rposterink: 0 of 3 done, 0 failed", "\rposterink: 1 of 3 done, 0 failed",
          "\rposterink: 2 of 3 done, 1 failed", "\rposterink: 3 of 3 done, 1 failed"}) {
        EXPECT_NE(r.err.find(state), std::string::npos) << state << " in " << r.err;
    }
    EXPECT_EQ(testing::terminal_screen(r.err), dir.file("short.bmp") +
                                                   ": Error: read info header\n"
                                                   "posterink: 2 of 3 converted, 1 failed\n");
}

TEST(Batch, ProgressOfSimultaneousJobsNeverCutsThroughAReport) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("out"));
    std::vector<std::string> args = {POSTERINK_CLI, "-j", "8", "-o", dir.file("out")};
    std::multiset<std::string> expected = {"posterink: 12 of 24 converted, 12 failed"};
    for (const std::string& input : write_good_inputs(dir, 12)) args.push_back(input);
    for (int i = 0; i < 12; ++i) {
        const std::string input = dir.file("bad-" + std::to_string(i) + ".bmp");
        testing::write_file(input, Bytes(10, 0));
        expected.insert(input + ": Error: read file header");
        args.push_back(input);
    }
    const ProcessResult r = testing::run_on_terminal(args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(lines_of(testing::terminal_screen(r.err)), expected) << r.err;
}

}  // namespace
}  // namespace posterink
