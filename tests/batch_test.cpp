// posterink -o OUTDIR INPUT...: many files in one run, several at a time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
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

// Takes the words after the program name. Tests that start the tool through another helper put
// POSTERINK_CLI in the list themselves.
ProcessResult posterink(std::vector<std::string> args) {
    return testing::run_posterink(std::move(args));
}

// Lists only the direct entries of the folder, of whatever kind: files, folders and links,
// dangling ones too. A leftover file under an unexpected name therefore shows up in a comparison
// with the expected set.
std::set<std::string> names_in(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// A multiset, because parallel jobs may report in any order while the number of times each line
// appears still matters. The newline at the end of the text adds no empty line, but an empty line
// in the middle is kept.
std::multiset<std::string> lines_of(const std::string& text) {
    std::multiset<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // Without a further newline, end is npos and the count is larger than what is left; substr
        // then stops at the end of the text, so an unfinished last line is kept as well.
        lines.insert(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

std::string last_line(std::string text) {
    // Drops just one newline, so "a\nb\n" gives "b", while a text ending in an empty line gives an
    // empty string.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    // For a single line rfind returns npos, and npos + 1 wraps round to 0, which yields the whole
    // text.
    return text.substr(text.rfind('\n') + 1);
}

// What the single-file form makes of an input: the result a batch must match.
Bytes converted_alone(const std::string& input) {
    // The "--" keeps an input whose name starts with '-' from being read as an option.
    TempDir dir;
    const ProcessResult r = posterink({"--", input, dir.file("out.bmp")});
    // EXPECT and not ASSERT, because an ASSERT can only be used in a function that returns
    // nothing.
    EXPECT_EQ(r.exit_code, 0) << input << ": " << r.err;
    return testing::read_file(dir.file("out.bmp"));
}

// Small pictures of assorted shapes, 1 x 1 and odd widths (row padding)
// included.
std::vector<std::string> write_good_inputs(const TempDir& dir, int count) {
    std::vector<std::string> inputs;
    for (int i = 0; i < count; ++i) {
        const std::string path = dir.file("photo-" + std::to_string(i) + ".bmp");
        // The remainders keep the two sizes within 1 to 23 and 1 to 17. For i = 0 they are 1 and
        // 1, for i = 1 they are 8 and 6, for i = 2 they are 15 and 11. The third argument differs
        // for each picture, so that outputs swapped between inputs can be noticed.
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
    // Only the tail is cut off, so the headers stay whole and the input gets as far as the check
    // on its pixel data.
    truncated.resize(truncated.size() - 5);
    Bytes eight_bit = testing::make_bmp(4, 4);
    // Offset 28 of a BMP holds the bits per pixel: 14 bytes of file header, then 14 into the info
    // header. The picture now claims 8-bit pixels without having the colour table they need.
    testing::put_u16(eight_bit, 28, 8);
    testing::write_file(dir.file("short.bmp"), Bytes(30, 0));
    testing::write_file(dir.file("text.bmp"), Bytes(80, 'x'));
    testing::write_file(dir.file("cut.bmp"), truncated);
    testing::write_file(dir.file("palette.bmp"), eight_bit);
    // The byte 0xff cannot occur in UTF-8. The picture itself is a good one, so its name is the
    // one reason to refuse it.
    testing::write_file(dir.file("bad\xff.bmp"), testing::make_bmp(4, 4));
    testing::write_file(dir.file("new\nline.bmp"), truncated);
    // Each line names its input once; a name that is not printable UTF-8
    // quoted and escaped, so that it stays on its line.
    const std::string not_a_picture = ": not a picture of a kind this tool reads (it begins with ";
    // Maps each bad input, as passed on the command line, to the full line expected for it. The
    // inputs "missing.bmp" and "gone..." are never written, so that opening them fails, once with
    // a plain name and once with one that needs escaping.
    const std::map<std::string, std::string> bad = {
        {dir.file("short.bmp"),
         "Error: " + dir.file("short.bmp") + not_a_picture + "00 00 00 00 00 00 00 00 ...)"},
        {dir.file("text.bmp"), "Error: " + dir.file("text.bmp") + not_a_picture + "\"xxxxxxxx\" ...)"},
        {dir.file("cut.bmp"), "Error: " + dir.file("cut.bmp") + ": the file ends before its pixel data does"},
        {dir.file("palette.bmp"), "Error: " + dir.file("palette.bmp") +
                                      ": BMP has no colour table for its 8-bit pixels"},
        {dir.file("missing.bmp"),
         "Error: cannot open input " + dir.file("missing.bmp") + ": No such file or directory"},
        {dir.file("bad\xff.bmp"), "Error: '" + dir.file("bad\\xff.bmp") + "': argument is not valid UTF-8"},
        {dir.file("new\nline.bmp"),
         "Error: '" + dir.file("new\\nline.bmp") + "': the file ends before its pixel data does"},
        {dir.file("gone\t\x1b[2J.bmp"),
         "Error: cannot open input '" + dir.file("gone\\t\\x1b[2J.bmp") + "': No such file or directory"},
    };

    std::vector<std::string> args = {"-j3", "-o", dir.file("out")};
    // The summary counts the 8 entries of the map and the 3 good pictures, 11 in all.
    std::multiset<std::string> expected = {"posterink: 3 of 11 converted, 8 failed"};
    for (const auto& [input, message] : bad) {
        args.push_back(input);
        expected.insert(message);
    }
    // The good inputs come after all the bad ones, so they are converted only if the run carries
    // on past failures.
    args.insert(args.end(), good.begin(), good.end());

    const ProcessResult r = posterink(args);
    // Status 1 means that the run took place and some input failed; a command line refused as a
    // whole gives 2, as the tests further down expect.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    // Equality of the multisets demands each message exactly once and no line besides.
    EXPECT_EQ(lines_of(r.err), expected) << r.err;
    // The multiset has lost the order of the lines, so that the summary comes last needs a check
    // of its own.
    EXPECT_EQ(last_line(r.err), "posterink: 3 of 11 converted, 8 failed");
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << "no progress line off a terminal";

    // The exact set of names also shows that a failed input leaves neither an output nor a partial
    // file under another name.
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

    // The empty list passes no -j at all and so tests the default number of jobs.
    const std::vector<std::vector<std::string>> job_options = {{"-j", "1"}, {"-j", "8"}, {}};
    for (std::size_t k = 0; k < job_options.size(); ++k) {
        const std::string out = dir.file("out" + std::to_string(k));
        std::filesystem::create_directory(out);
        std::vector<std::string> args = job_options[k];
        args.insert(args.end(), {"-o", out});
        args.insert(args.end(), inputs.begin(), inputs.end());

        const ProcessResult r = posterink(args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        // Compares the whole of standard error: a successful conversion adds no line of its own.
        EXPECT_EQ(r.err, "posterink: 12 of 12 converted, 0 failed\n");
        // Collects whatever the folder holds, not just the expected names, so that a surplus file
        // makes the maps differ as a missing one does.
        std::map<std::string, Bytes> made;
        for (const std::string& name : names_in(out)) {
            made[name] = testing::read_file(out + "/" + name);
        }
        // The maps are compared inside EXPECT_TRUE so that a mismatch does not print the bytes of
        // the pictures. The message reads element 1 only for k < 2, as the third option list is
        // empty.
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
        // The number at the front makes each name, and thus each expected line, unique, so a
        // message attributed to the wrong input cannot pass unnoticed.
        const std::string input = dir.file(std::to_string(i) + "-" + padding + ".bmp");
        // Even numbers get a file of zeros, odd ones no file at all. That makes 24 failures of
        // each of two kinds, so reports from reading and from opening are mixed.
        if (i % 2 == 0) {
            testing::write_file(input, Bytes(20, 0));
            expected.insert("Error: " + input + ": not a picture of a kind this tool reads (it begins with 00 00 00 00 00 00 00 00 ...)");
        } else {
            expected.insert("Error: cannot open input " + input + ": No such file or directory");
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
    // The name starts just as the option -o does, so only the "--" before it makes it an input.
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
    // create_directory makes one level at a time, so "in" has to come before "in/sub".
    for (const char* folder : {"in", "in/sub", "out", "links", "twins"}) {
        fs::create_directory(dir.file(folder));
    }
    testing::write_file(dir.file("first.bmp"), testing::make_bmp(3, 3));
    // Two inputs share the name a.bmp in different folders. Their outputs would land on the same
    // path in the output folder, which is what the case "same file name twice" needs.
    testing::write_file(dir.file("in/a.bmp"), testing::make_bmp(4, 3));
    testing::write_file(dir.file("in/sub/a.bmp"), testing::make_bmp(5, 3));
    testing::write_file(dir.file("plain-file"), Bytes(3, 0));
    // Three ways to reach in/a.bmp under another path: through a link to its folder, through a
    // symbolic link to the file, and through a hard link, which no comparison of resolved paths
    // would show to be the same file.
    fs::create_directory_symlink(dir.file("in"), dir.file("in-link"));
    fs::create_symlink(dir.file("in/a.bmp"), dir.file("links/a.bmp"));
    fs::create_hard_link(dir.file("in/a.bmp"), dir.file("twins/a.bmp"));

    // The message is all that standard error may hold, apart from the newline at its end.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string message;
    };
    const std::string first = dir.file("first.bmp");
    const std::string a = dir.file("in/a.bmp");
    // In each case first.bmp is a good input with no conflict, so a run that checked its inputs
    // one by one while converting would already have written an output. The messages repeat the
    // paths as they were typed, so "in/sub/.." stays in the text although it means "in".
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
    // Contents are kept as well as names, because overwriting an input would leave the set of
    // names unchanged.
    const Bytes first_before = testing::read_file(first);
    const Bytes a_before = testing::read_file(a);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken anew for each case. It covers only the top level of the test's folder; "out" and
        // "in" are checked separately below.
        const std::set<std::string> before = names_in(dir.path());
        const ProcessResult r = posterink(c.args);
        // Status 2 marks a refusal before the work starts, in contrast to the 1 of a run in which
        // some input failed.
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
    // The superuser may write into a folder whatever its permission bits say, so the run has to be
    // made as an ordinary user.
    if (!testing::can_run_unprivileged()) {
        POSTERINK_SKIP_OR_FAIL("no setpriv to run as an ordinary user, whom permissions bind");
    }
    TempDir dir;
    // The ordinary user must be able to pass through this folder to reach a.bmp and "locked";
    // otherwise the run could fail for a reason other than the one tested.
    chmod(dir.path().c_str(), 0755);
    std::filesystem::create_directory(dir.file("locked"));
    testing::write_file(dir.file("a.bmp"), testing::make_bmp(3, 3));
    // Mode 0555 lets the folder be entered and listed but not written into, so it exists and is a
    // folder, and only the check for writing can refuse it.
    chmod(dir.file("locked").c_str(), 0555);
    const ProcessResult r =
        testing::run_posterink_unprivileged({"-o", dir.file("locked"), dir.file("a.bmp")});
    // Write permission is given back before the checks, so the folder can be removed whatever they
    // find.
    chmod(dir.file("locked").c_str(), 0755);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "posterink: cannot write into output folder '" + dir.file("locked") + "'\n");
    EXPECT_TRUE(names_in(dir.file("locked")).empty());
}

TEST(Batch, WrongCommandLinesExitTwoWithUsage) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("out"));
    const std::string in = dir.file("a.bmp");
    // A good input, so that each command line below is refused for its options and not for the
    // picture.
    testing::write_file(in, testing::make_bmp(3, 3));
    const std::string out = dir.file("out");
    // The job counts are outside 1 to 1024, not whole numbers, or empty; 99999999999 does not even
    // fit in 32 bits. The next lines lack a value or any input, or give an option twice. The last
    // two use options of a batch run without -o, where b.bmp would be the output of the
    // single-file form.
    const std::vector<std::vector<std::string>> lines = {
        {"-j", "0", "-o", out, in},     {"-j", "-3", "-o", out, in},
        {"-j", "abc", "-o", out, in},   {"-j", "4x", "-o", out, in},
        {"-j", "", "-o", out, in},      {"-j", "1025", "-o", out, in},
        {"-j", "99999999999", "-o", out, in},
        {"-o", out, in, "-j"},          {"-o"},
        {"-o", out},                    {"-o", out, "-o", out, in},
        {"-j", "2", "-j", "2", "-o", out, in},
        {"-j", "2", in, dir.file("b.bmp")},
        {"--keep-existing", in, dir.file("b.bmp")},
    };
    for (const auto& line : lines) {
        const ProcessResult r = posterink(line);
        std::string shown;
        // The quotes keep an empty argument, as in -j "", visible in a failure message.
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
    // Both ends of the accepted range, then the upper end with leading zeros, which shows that the
    // value counts and not the number of digits. A count far above the two inputs is no error
    // either.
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
    // The bad picture goes between these two on the command line, so the failure count changes in
    // the middle of the run.
    const std::vector<std::string> good = write_good_inputs(dir, 2);
    testing::write_file(dir.file("short.bmp"), Bytes(30, 0));

    // One job: the files finish in command-line order.
    const ProcessResult r = testing::run_on_terminal(
        {POSTERINK_CLI, "-j", "1", "-o", dir.file("out"), good[0], dir.file("short.bmp"), good[1]});
    EXPECT_EQ(r.exit_code, 1);
    // "Done" includes failures: after the second file, which fails, the line says 2 done and 1
    // failed. Each state starts with a carriage return, which takes the cursor back to the start
    // of the line so that the new state covers the old one.
    for (const char* state :
         {"\rposterink: 0 of 3 done, 0 failed", "\rposterink: 1 of 3 done, 0 failed",
          "\rposterink: 2 of 3 done, 1 failed", "\rposterink: 3 of 3 done, 1 failed"}) {
        EXPECT_NE(r.err.find(state), std::string::npos) << state << " in " << r.err;
    }
    // terminal_screen gives what a reader is left with once the rewriting is over. No progress
    // text may remain there, neither on a line of its own nor behind a report.
    EXPECT_EQ(testing::terminal_screen(r.err), "Error: " + dir.file("short.bmp") +
                                                   ": not a picture of a kind this tool reads (it begins with 00 00 00 00 00 00 00 00 ...)" "\n"
                                                   "posterink: 2 of 3 converted, 1 failed\n");
}

TEST(Batch, ProgressOfSimultaneousJobsNeverCutsThroughAReport) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("out"));
    // run_on_terminal takes the whole command, so the program comes first here, unlike in the
    // lists for posterink().
    std::vector<std::string> args = {POSTERINK_CLI, "-j", "8", "-o", dir.file("out")};
    std::multiset<std::string> expected = {"posterink: 12 of 24 converted, 12 failed"};
    for (const std::string& input : write_good_inputs(dir, 12)) args.push_back(input);
    for (int i = 0; i < 12; ++i) {
        const std::string input = dir.file("bad-" + std::to_string(i) + ".bmp");
        testing::write_file(input, Bytes(10, 0));
        expected.insert("Error: " + input + ": not a picture of a kind this tool reads (it begins with 00 00 00 00 00 00 00 00 ...)");
        args.push_back(input);
    }
    const ProcessResult r = testing::run_on_terminal(args);
    EXPECT_EQ(r.exit_code, 1);
    // The lines are compared after the rewriting has been applied, so a report mixed with a piece
    // of a progress line would match none of the expected ones.
    EXPECT_EQ(lines_of(testing::terminal_screen(r.err)), expected) << r.err;
}


TEST(Batch, KeepExistingSkipsExactlyTheOutputsThatAreThere) {
    TempDir dir;
    namespace fs = std::filesystem;
    fs::create_directory(dir.file("out"));
    fs::create_directory(dir.file("elsewhere"));
    std::vector<std::string> inputs;
    // One input for each state of its output: a has none, b a file, c a folder, d a link to a
    // file, e a link to nothing.
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        inputs.push_back(dir.file(std::string(name) + ".bmp"));
        testing::write_file(inputs.back(), testing::make_bmp(5, 4, static_cast<std::uint32_t>(name[0])));
    }
    // Ten letters that are not a picture, so a kept file cannot be confused with a fresh output.
    const Bytes old(10, 'o');
    testing::write_file(dir.file("out/b.bmp"), old);      // a file: kept as it is
    fs::create_directory(dir.file("out/c.bmp"));         // a folder is no output
    testing::write_file(dir.file("elsewhere/d.bmp"), old);
    fs::create_symlink(dir.file("elsewhere/d.bmp"), dir.file("out/d.bmp"));  // a link to a file
    // Dangling: replaced by the output itself, nothing made elsewhere.
    fs::create_symlink(dir.file("elsewhere/e.bmp"), dir.file("out/e.bmp"));

    std::vector<std::string> args = {"--keep-existing", "-o", dir.file("out")};
    args.insert(args.end(), inputs.begin(), inputs.end());
    ProcessResult r = posterink(args);
    // Of the five, a and e are converted, b and d are skipped, and c fails, which alone is enough
    // for status 1.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(lines_of(r.err),
              (std::multiset<std::string>{
                  "Error: " + inputs[2] + ": " + dir.file("out/c.bmp") +
                      " is not a regular file, and a batch run replaces only files",
                  "posterink: 2 of 5 converted, 1 failed, 2 skipped (already there)"}))
        << r.err;
    EXPECT_EQ(testing::read_file(dir.file("out/a.bmp")), converted_alone(inputs[0]));
    EXPECT_EQ(testing::read_file(dir.file("out/b.bmp")), old);
    // The skipped link must not have been written through either, so the file it points to is
    // compared too.
    EXPECT_EQ(testing::read_file(dir.file("elsewhere/d.bmp")), old);
    EXPECT_EQ(testing::read_file(dir.file("out/e.bmp")), converted_alone(inputs[4]));
    // The check on the content of e.bmp follows links; this one makes sure that the output is now
    // a file in the folder itself.
    EXPECT_FALSE(fs::is_symlink(dir.file("out/e.bmp")));
    EXPECT_FALSE(testing::file_exists(dir.file("elsewhere/e.bmp")));

    // Once more: only the failure is tried again.
    r = posterink(args);
    EXPECT_EQ(r.exit_code, 1);
    // The outputs of a and e now exist, so they join b and d as skipped: 4. The folder at c.bmp
    // still stands in the way, and the status is 1 again.
    EXPECT_EQ(last_line(r.err), "posterink: 0 of 5 converted, 1 failed, 4 skipped (already there)");
}

// Each child ends with the batch run that started it; a process told it was
// started by a run that is not its parent does not convert at all.
TEST(Batch, ConversionOfARunThatHasEndedDoesNotStart) {
    TempDir dir;
    // A good input, which would be converted if the parent were not checked. env runs the tool in
    // its own process, so the tool's parent is whatever started env and not process 2.
    testing::write_file(dir.file("in.bmp"), testing::make_bmp(3, 3));
    const ProcessResult r = testing::run_process(
        {"/usr/bin/env", "POSTERINK_BATCH_PARENT=2", POSTERINK_CLI, dir.file("in.bmp"),
         dir.file("out.bmp")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "posterink: the batch run that started this conversion has ended\n");
    EXPECT_FALSE(testing::file_exists(dir.file("out.bmp")));
}

// A batch run started as a shell starts a job, in a process group of its own,
// with standard error kept in a file.
pid_t start_batch(const std::vector<std::string>& args, const std::string& err) {
    // The arguments are passed without the program name, which is put in front here.
    std::vector<std::string> argv = {POSTERINK_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    // The pointers lead into the strings of argv, so argv must not change from here until
    // posix_spawn has returned. The null at the end marks the end of the list.
    std::vector<char*> words;
    for (std::string& word : argv) words.push_back(word.data());
    words.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Callers put this log beside the output folder, not in it, because they compare the exact
    // contents of that folder.
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child the leader of a new group numbered like its own pid. kill(-pid, ...)
    // then reaches the run and its conversions but not this test program.
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    // posix_spawn reports failure through its return value, not errno. Both objects are released
    // before that value is looked at, so the throw leaks nothing.
    const int spawned = posix_spawn(&pid, words[0], &actions, &attributes, words.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) throw std::runtime_error("cannot start posterink");
    // The caller has to wait for this pid, or the ended run stays behind as a zombie and as a
    // child of the test program.
    return pid;
}

// The processes whose parent is pid, read from /proc.
std::set<pid_t> children_of(pid_t pid) {
    std::set<pid_t> children;
    std::error_code error;
    // With an error code given, a system without /proc yields an empty set instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        // Only the entries made up of digits are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process may end between the listing and this read. The line then stays empty, no ')'
        // is found, and the entry is passed over.
        std::ifstream stat_file(entry.path() / "stat");
        std::string line;
        std::getline(stat_file, line);
        // "PID (COMMAND) STATE PPID ...", the command possibly holding spaces.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        // Reading starts after the last ')', since the command may hold that character too: "42
        // (a) b) S 7" leaves " S 7", hence state S and parent 7.
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        // State Z is a process that has ended but has not been waited for; it does not count as
        // running.
        if (rest >> state >> parent && parent == pid && state != "Z") {
            children.insert(static_cast<pid_t>(std::stol(name)));
        }
    }
    return children;
}

// Polls until the condition holds or the time is up. The condition is tested at least once and not
// again after it has held, so it may have side effects such as reaping a process. The steady clock
// keeps changes of the system time from altering the limit.
template <typename Condition>
bool wait_until_seconds(int seconds, Condition holds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!holds()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// For events that should come soon: the 20 seconds are a limit for a failing test, not a time that
// a passing one spends.
template <typename Condition>
bool wait_until(Condition holds) {
    return wait_until_seconds(20, holds);
}

// Orphans come to this process instead of the system's first one, so that a
// conversion left behind by a run can be seen, and reaped.
bool adopt_orphans() {
#ifdef __linux__
    // The setting belongs to the whole process and outlasts the test that makes it, so later tests
    // in this program run with it as well.
    return prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
#else
    // Callers have to cope with false: one leaves out its check for surviving processes, another
    // skips the test.
    return false;
#endif
}

// Inputs for runs to stop part-way: small pictures that convert at once,
// then large ones (hard links to one file) that take a while each.
struct StoppableRun {
    // The order matters: the four small pictures come first, then the four large ones, and one
    // test takes the large ones alone from position 4.
    std::vector<std::string> inputs;
    std::map<std::string, Bytes> expected;  // by file name
};

// large.bmp must already be in the folder. The caller converts it once and passes the result in,
// as all four large inputs are that same file.
StoppableRun make_stoppable_run(const TempDir& dir, const Bytes& large_expected) {
    StoppableRun run;
    run.inputs = write_good_inputs(dir, 4);
    for (const std::string& input : run.inputs) {
        run.expected[std::filesystem::path(input).filename().string()] = converted_alone(input);
    }
    for (int i = 0; i < 4; ++i) {
        const std::string name = "large-" + std::to_string(i) + ".bmp";
        // The links give distinct file names, which a batch run demands, without writing the large
        // picture four times.
        std::filesystem::create_hard_link(dir.file("large.bmp"), dir.file(name));
        run.inputs.push_back(dir.file(name));
        run.expected[name] = large_expected;
    }
    return run;
}

// Every file in the folder is a complete output; returns how many there are.
std::size_t expect_only_complete_outputs(const std::string& folder, const StoppableRun& run) {
    const std::set<std::string> names = names_in(folder);
    for (const std::string& name : names) {
        const auto expected = run.expected.find(name);
        // A name that belongs to no input, such as that of a temporary file left behind, counts as
        // a failure but is still part of the number returned.
        if (expected == run.expected.end()) {
            ADD_FAILURE() << "stray file " << name;
        } else {
            EXPECT_TRUE(testing::read_file(folder + "/" + name) == expected->second) << name;
        }
    }
    return names.size();
}

std::string read_text(const std::string& path) {
    const Bytes bytes = testing::read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

TEST(Batch, SignalledRunStopsPassesTheSignalOnAndSumsUp) {
    // If orphans are adopted, a conversion that outlives its run becomes a child of this process,
    // where waitpid can find it further down.
    const bool adopted = adopt_orphans();
    TempDir dir;
    testing::write_file(dir.file("large.bmp"), testing::make_bmp(1600, 1200, 5));
    const Bytes large_expected = converted_alone(dir.file("large.bmp"));
    const StoppableRun run = make_stoppable_run(dir, large_expected);
    struct Case {
        const char* what;
        int sig;
        bool to_group;  // as Ctrl-C on a terminal reaches every process of the job
    };
    // Only Ctrl-C goes to the whole group. In the other two cases the run alone gets the signal
    // and has to stop its conversions itself.
    const Case cases[] = {
        {"Ctrl-C", SIGINT, true},
        {"kill PID", SIGTERM, false},
        {"hang-up", SIGHUP, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each signal gets its own output folder, since a case starts only when exactly four
        // outputs have appeared.
        const std::string out = dir.file(std::string("out-") + std::to_string(c.sig));
        std::filesystem::create_directory(out);
        std::vector<std::string> args = {"-j", "2", "-o", out};
        args.insert(args.end(), run.inputs.begin(), run.inputs.end());
        const pid_t pid = start_batch(args, out + ".log");

        // Part-way: the small pictures done, two large ones started.
        ASSERT_TRUE(wait_until([&] { return names_in(out).size() == 4; }));
        // A negative pid addresses the process group, which start_batch has numbered like the run.
        kill(c.to_group ? -pid : pid, c.sig);
        // The run ends through an ordinary exit with the status a shell would show: 130 for
        // SIGINT, 143 for SIGTERM, 129 for SIGHUP.
        EXPECT_EQ(testing::wait_for_exit(pid), 128 + c.sig);

        // The conversions running were stopped, not waited for.
        const std::size_t converted = expect_only_complete_outputs(out, run);
        const std::size_t total = run.inputs.size();
        // Still four, as when the signal was sent: had the run waited for its two large
        // conversions, there would be more.
        EXPECT_EQ(converted, 4u);
        const std::string err = read_text(out + ".log");
        // Conversions that were stopped count as not done, not as failed: 4 of 8 converted, 0
        // failed, 4 not done.
        EXPECT_EQ(err, "posterink: interrupted: " + std::to_string(converted) + " of " +
                           std::to_string(total) + " converted, 0 failed, " +
                           std::to_string(total - converted) +
                           " not done; the same command with --keep-existing finishes the job\n");
        if (adopted) {
            // waitpid gives -1 here only when there is no child left at all. A conversion still
            // running would give 0, and one that ended without being waited for would give its
            // pid.
            EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a process of the run is still alive";
        }

        if (c.sig == SIGTERM) {
            // What was interrupted is finished by the same command with
            // --keep-existing added.
            args.insert(args.begin(), "--keep-existing");
            const ProcessResult resumed = posterink(args);
            EXPECT_EQ(resumed.exit_code, 0);
            // The second run converts the 4 that were missing and skips the 4 already there, which
            // works only because the interrupted run left no partial file under an output's name.
            EXPECT_EQ(resumed.err, "posterink: " + std::to_string(total - converted) + " of " +
                                       std::to_string(total) + " converted, 0 failed, " +
                                       std::to_string(converted) + " skipped (already there)\n");
            EXPECT_EQ(expect_only_complete_outputs(out, run), total);
        }
    }
}

// One conversion stopped from outside, the run going on: that input is not
// done, which the summary and the exit status say.
TEST(Batch, ConversionStoppedBySignalOfItsOwnIsNotDone) {
    TempDir dir;
    testing::write_file(dir.file("large.bmp"), testing::make_bmp(1600, 1200, 5));
    std::filesystem::create_hard_link(dir.file("large.bmp"), dir.file("second.bmp"));
    const std::string out = dir.file("out");
    std::filesystem::create_directory(out);
    // With one job, large.bmp is converted first and second.bmp waits, so the first child seen is
    // the conversion of large.bmp. The large size leaves time to catch it.
    const pid_t pid = start_batch(
        {"-j", "1", "-o", out, dir.file("large.bmp"), dir.file("second.bmp")}, out + ".log");
    std::set<pid_t> children;
    // The condition also stores the set it found, so the child to be signalled is taken from the
    // same look at /proc.
    ASSERT_TRUE(wait_until([&] { return !(children = children_of(pid)).empty(); }));
    kill(*children.begin(), SIGTERM);
    // The run itself got no signal, so its status is the 1 of an incomplete run and not 128 plus
    // the signal.
    EXPECT_EQ(testing::wait_for_exit(pid), 1);
    EXPECT_EQ(read_text(out + ".log"), "posterink: 1 of 2 converted, 0 failed, 1 not done\n");
    // The stopped conversion leaves nothing in the folder, and the next input is still converted.
    EXPECT_EQ(names_in(out), std::set<std::string>{"second.bmp"});
}

TEST(Batch, KilledRunLeavesNoConversionRunning) {
    // Without adoption the orphans would go to another process, and waitpid could tell nothing
    // about them.
    if (!adopt_orphans()) GTEST_SKIP() << "orphans cannot be watched on this system";
    TempDir dir;
    testing::write_file(dir.file("large.bmp"), testing::make_bmp(1600, 1200, 5));
    const StoppableRun run = make_stoppable_run(dir, converted_alone(dir.file("large.bmp")));
    const std::string out = dir.file("out");
    std::filesystem::create_directory(out);
    std::vector<std::string> args = {"-j", "2", "-o", out};
    // Only the large pictures, so that two conversions surely run when the
    // run is killed.
    args.insert(args.end(), run.inputs.begin() + 4, run.inputs.end());
    const pid_t pid = start_batch(args, out + ".log");
    // Two children are as many as -j 2 allows, so both jobs are busy when the run is killed.
    ASSERT_TRUE(wait_until([&] { return children_of(pid).size() == 2; }));

    // SIGKILL cannot be caught, so the run has no chance to stop its conversions or to tidy up.
    kill(pid, SIGKILL);
    // Here -1 stands for an end by a signal instead of an exit.
    EXPECT_EQ(testing::wait_for_exit(pid), -1);
    // The orphans come here. Each must end by itself, killed as its run
    // ended or refusing to start, never by converting to the end.
    int orphans = 0;
    const bool all_ended = wait_until([&] {
        int status = 0;
        // Reaps all the orphans that have ended by this poll. waitpid returns 0 while others still
        // run, and -1 with ECHILD once none are left.
        for (pid_t orphan; (orphan = waitpid(-1, &status, WNOHANG)) > 0;) {
            // Only an exit with status 0 means that a conversion was carried through. An end by a
            // signal and a refusal with another status are both accepted.
            ++orphans;
            EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "a conversion went on after its run was killed";
        }
        return errno == ECHILD;
    });
    EXPECT_TRUE(all_ended);
    // Without at least one orphan the checks in the loop above would have passed without looking
    // at anything.
    EXPECT_GE(orphans, 1);
    expect_only_complete_outputs(out, run);
}

// The exit status of a run, or nothing when it has not ended within a
// minute, a bound far above any run here, even in the sanitizer builds: the
// run's whole process group is then killed.
std::optional<int> exit_within_a_minute(pid_t pid) {
    int status = 0;
    const bool ended = wait_until_seconds(60, [&] { return waitpid(pid, &status, WNOHANG) == pid; });
    if (!ended) {
        // Relies on pid leading its own group, as start_batch arranges. The conversions are killed
        // along with the run, so none outlives the failed test.
        kill(-pid, SIGKILL);
        // This wait may block, since SIGKILL is sure to end the run; it keeps a zombie from being
        // left behind.
        waitpid(pid, &status, 0);
        return std::nullopt;
    }
    // An end by a signal gives -1, which stays distinct from the empty result for a run out of
    // time.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool is_of_type(const std::string& path, mode_t type) {
    // lstat looks at the entry itself, so a symbolic link to a regular file is not taken for a
    // regular file. A path that does not exist gives false.
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == type;
}

// A batch run writes only inside its output folder and never blocks on an
// output: a pipe or a device at an output's name is refused and left alone,
// and a symbolic link there is replaced by the output itself, whether it
// points inside the folder, outside it or nowhere.
TEST(Batch, OutputsOnlyIntoItsFolderAndNeverBlocksOnAnOutput) {
    TempDir dir;
    namespace fs = std::filesystem;
    const std::string out = dir.file("out");
    fs::create_directory(out);
    fs::create_directory(dir.file("in"));
    fs::create_directory(dir.file("elsewhere"));
    std::vector<std::string> inputs;
    // The first four inputs are to be converted and the last two refused; the checks below use
    // these positions. Each picture is made with a different third argument, so an output written
    // to the wrong name can be told apart.
    for (const char* name : {"a", "b", "c", "d", "f", "n"}) {
        inputs.push_back(dir.file(std::string("in/") + name + ".bmp"));
        testing::write_file(inputs.back(), testing::make_bmp(6, 5, static_cast<std::uint32_t>(name[0])));
    }
    const Bytes victim = {'k', 'e', 'e', 'p'};
    testing::write_file(dir.file("victim.txt"), victim);
    // Relative targets are resolved from the folder that holds the link, here the output folder.
    // Followed instead of replaced, this link would send the picture of a into b.bmp.
    fs::create_symlink("b.bmp", out + "/a.bmp");                     // to another output
    fs::create_symlink("../victim.txt", out + "/c.bmp");             // outside the folder
    fs::create_symlink("../elsewhere/new.bmp", out + "/d.bmp");      // dangling
    // Opening a pipe for writing normally waits until someone opens it for reading, so a run that
    // tried would hang here.
    ASSERT_EQ(mkfifo((out + "/f.bmp").c_str(), 0644), 0);            // nobody reads it
    if (mknod((out + "/n.bmp").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        POSTERINK_SKIP_OR_FAIL("cannot make a device node here (it takes the superuser)");
    }

    std::vector<std::string> args = {"-j", "3", "-o", out};
    args.insert(args.end(), inputs.begin(), inputs.end());
    // Started in the background so that the wait can have a limit: a run that blocks becomes a
    // failed test instead of a stuck one.
    const pid_t pid = start_batch(args, dir.file("log"));
    const std::optional<int> status = exit_within_a_minute(pid);
    ASSERT_TRUE(status) << "the run hung";
    EXPECT_EQ(*status, 1);
    const std::string refused = " is not a regular file, and a batch run replaces only files";
    EXPECT_EQ(lines_of(read_text(dir.file("log"))),
              (std::multiset<std::string>{
                  "Error: " + inputs[4] + ": " + out + "/f.bmp" + refused,
                  "Error: " + inputs[5] + ": " + out + "/n.bmp" + refused,
                  "posterink: 4 of 6 converted, 2 failed"}));
    // The four converted inputs, three of which had a link at their output's name. The type is
    // checked first, because reading the file would follow a link that was still there.
    for (int i = 0; i < 4; ++i) {
        const std::string output = out + "/" + fs::path(inputs[i]).filename().string();
        EXPECT_TRUE(is_of_type(output, S_IFREG)) << output;
        EXPECT_EQ(testing::read_file(output), converted_alone(inputs[i])) << output;
    }
    EXPECT_EQ(testing::read_file(dir.file("victim.txt")), victim);
    // Had the dangling link been followed, new.bmp would have been created in this folder.
    EXPECT_TRUE(names_in(dir.file("elsewhere")).empty());
    // The refused pipe and device must still be what they were, neither removed nor replaced by a
    // file.
    EXPECT_TRUE(is_of_type(out + "/f.bmp", S_IFIFO));
    EXPECT_TRUE(is_of_type(out + "/n.bmp", S_IFCHR));
    EXPECT_EQ(names_in(out), (std::set<std::string>{"a.bmp", "b.bmp", "c.bmp", "d.bmp", "f.bmp", "n.bmp"}));
}

// A conversion waiting on an input that never comes (a pipe nobody writes)
// still ends at once when the run is told to stop.
TEST(Batch, StopSignalEndsARunWhoseConversionWaits) {
    TempDir dir;
    const std::string out = dir.file("out");
    std::filesystem::create_directory(out);
    // Opening a pipe for reading waits until somebody opens it for writing, which nobody does
    // here, so the conversion cannot end by itself.
    ASSERT_EQ(mkfifo(dir.file("pipe.bmp").c_str(), 0644), 0);
    const pid_t pid = start_batch({"-o", out, dir.file("pipe.bmp")}, dir.file("log"));
    // A child in /proc shows that the conversion has been started, though not yet that it has
    // reached its open.
    ASSERT_TRUE(wait_until([&] { return !children_of(pid).empty(); }));
    // Long enough for the conversion to be waiting in its open.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Only the run gets the signal, so the waiting conversion ends only if the run stops it.
    kill(pid, SIGTERM);
    const std::optional<int> status = exit_within_a_minute(pid);
    ASSERT_TRUE(status) << "the run did not stop";
    // SIGTERM is 15, so the status is 143, the same as for a run stopped in the middle of
    // converting.
    EXPECT_EQ(*status, 128 + SIGTERM);
    EXPECT_EQ(read_text(dir.file("log")), "posterink: interrupted: 0 of 1 converted, 0 failed, 1 not done; the same "
              "command with --keep-existing finishes the job\n");
    // A conversion that never got its input leaves neither an output nor a temporary file.
    EXPECT_TRUE(names_in(out).empty());
}

}  // namespace
}  // namespace posterink
