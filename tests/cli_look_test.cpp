// The posterink command's look and thread options, end to end.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "posterink.h"
#include "support/bmp_fixture.h"
#include "support/run_process.h"
#include "support/test_files.h"

namespace posterink {
namespace {

using testing::Bytes;
using testing::ProcessResult;
using testing::TempDir;

// The arguments leave out the program's name, so an empty list stands for the bare command.
ProcessResult posterink(std::vector<std::string> args) {
    return testing::run_posterink(std::move(args));
}

// Calls PosterInk() inside the test process to get the reference bytes the command is compared
// with. Each byte of a path is widened to one wchar_t, which is right for ASCII paths only: a
// two-byte UTF-8 letter would become two characters. The check is EXPECT because ASSERT returns
// without a value and so does not compile in a function that returns Bytes.
Bytes library_output(const std::string& input, const std::string& out) {
    const std::wstring in_wide(input.begin(), input.end());
    const std::wstring out_wide(out.begin(), out.end());
    EXPECT_EQ(PosterInk(in_wide.c_str(), out_wide.c_str()), POSTERINK_SUCCESS);
    return testing::read_file(out);
}

// Runs the command on one picture and returns the bytes it wrote. The options are taken by value,
// so a caller can use its list again after the file names have been added here. A success that
// prints anything to stderr also fails. The checks do not stop the function, so after a failed run
// the output is still read and the caller's comparison may fail as well.
Bytes converted(const TempDir& dir, std::vector<std::string> options, const std::string& in,
                const std::string& name) {
    const std::string out = dir.file(name);
    // The same name may serve several conversions in turn.
    options.push_back("-y");
    options.push_back(in);
    options.push_back(out);
    const ProcessResult r = posterink(options);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return testing::read_file(out);
}

TEST(CliLook, WithoutLookOptionsEveryThreadCountGivesPosterInksBytes) {
    TempDir dir;
    // Heights below, equal to and not a multiple of the thread counts, and a
    // bitmap of padded rows read in several slices.
    for (const auto& [w, h] : {std::pair{1, 1}, {40, 1}, {1, 30}, {21, 7}, {64, 33}, {1001, 1500}}) {
        const std::string in = dir.file("in.bmp");
        testing::write_file(in, testing::make_bmp(w, h, static_cast<std::uint32_t>(w * h)));
        // The reference is made once per size and serves all six runs below. From the second size
        // on library.bmp already exists, and the call must still succeed; the command needs -y for
        // that.
        const Bytes expected = library_output(in, dir.file("library.bmp"));
        // Without this, a library and a command that both wrote nothing would compare equal and
        // the test would pass.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(converted(dir, {}, in, "default.bmp"), expected) << w << "x" << h;
        for (const char* t : {"1", "2", "3", "7", "16"}) {
            // Sharing the rows out has edge cases here: 16 threads for a picture of 1 row, 7
            // threads for 7 rows, and 33 rows on 2 threads, which leave one over. A row of 21
            // pixels takes 63 bytes and is padded to 64.
            EXPECT_EQ(converted(dir, {"-t", t}, in, "t.bmp"), expected) << w << "x" << h << " -t " << t;
        }
    }
    EXPECT_EQ(converted(dir, {"--threads=5"}, POSTERINK_SAMPLE_BMP, "sample.bmp"),
              library_output(POSTERINK_SAMPLE_BMP, dir.file("sample-library.bmp")));
}

TEST(CliLook, EverySpellingOfAnOptionGivesTheSameResult) {
    TempDir dir;
    const std::string in = dir.file("in.bmp");
    testing::write_file(in, testing::make_bmp(48, 40, 9));
    // The reference has each value as an argument of its own. The two runs below must match it
    // with the values joined by '=' or, for -t, directly, and with the options in another order.
    const Bytes split = converted(dir, {"--levels", "4", "--outline", "2", "-t", "3"}, in, "a.bmp");
    EXPECT_EQ(converted(dir, {"--levels=4", "--outline=2", "-t3"}, in, "b.bmp"), split);
    EXPECT_EQ(converted(dir, {"--outline=2", "--threads", "3", "--levels=4"}, in, "c.bmp"), split);
    // Guards the equalities above: if the options were accepted and then ignored, all three
    // spellings would still agree, but they would also equal this plain run.
    EXPECT_NE(converted(dir, {}, in, "d.bmp"), split);
}

TEST(CliLook, AStyleGivesItsKnobsBytesAndOptionsAfterItOverride) {
    TempDir dir;
    const std::string in = dir.file("in.bmp");
    testing::write_file(in, testing::make_bmp(64, 48, 4));
    const Bytes photo = converted(dir, {"--style", "photo"}, in, "photo.bmp");
    // These eleven options spell out the photo style. A knob the style sets that is missing here,
    // or one whose value changes in the style alone, makes the bytes differ, so the style and this
    // list have to change together.
    EXPECT_EQ(converted(dir, {"--sigma-color=40", "--colours=16", "--edges-from=smoothed",
                              "--blur-edges", "--thin-edges", "--edge-threshold=auto",
                              "--edge-share=4", "--brush=round", "--smooth-outlines",
                              "--outline=0", "--darken=120"},
                        in, "spelled.bmp"),
              photo);
    EXPECT_EQ(converted(dir, {"--style=photo", "-t", "5"}, in, "threads.bmp"), photo);
    // The style brings 16 colours, as spelled out above, and the later option lowers them to 3.
    // Equal bytes would mean that the option had been dropped.
    EXPECT_NE(converted(dir, {"--style", "photo", "--colours", "3"}, in, "three.bmp"), photo);
    // The classic style is the look without options, which is what the library call gives.
    EXPECT_EQ(converted(dir, {"--style", "classic"}, in, "classic.bmp"),
              library_output(in, dir.file("library.bmp")));
}

TEST(CliLook, BadValuesAreRefusedBeforeAnyWork) {
    TempDir dir;
    const std::string in = dir.file("in.bmp");
    testing::write_file(in, testing::make_bmp(8, 8, 1));
    const std::string out = dir.file("out.bmp");
    struct Case {
        std::vector<std::string> options;
        std::string message;
    };
    // Several values sit just past a limit, such as 16 for a range that ends at 15, or 1025 for
    // one that ends at 1024. Messages quote the option as it was typed, so '-t' and '--threads'
    // each appear under their own name. A style after --levels is refused rather than applied,
    // because it would undo the 4 already given.
    const Case cases[] = {
        {{"--levels", "1"}, "'--levels' wants a whole number from 2 to 256, not '1'"},
        {{"--levels=many"}, "'--levels' wants a whole number from 2 to 256, not 'many'"},
        {{"--smooth", "16"}, "'--smooth' wants a whole number from 0 to 15, not '16'"},
        {{"--sigma-space=0"}, "'--sigma-space' wants a number above 0 and at most 1000, not '0'"},
        {{"--sigma-color", "-2"}, "'--sigma-color' wants a number above 0 and at most 1000, not '-2'"},
        {{"--edge-threshold", "1e3"}, "'--edge-threshold' wants 'auto' or a whole number from 0 to 1442, not '1e3'"},
        {{"--style", "noir"}, "'--style' wants classic, bold, soft, flat, photo, comic or painted, not 'noir'"},
        {{"--levels", "4", "--style", "photo"}, "option '--style' must come before '--levels', which it would undo"},
        {{"--colours", "99"}, "'--colours' wants 0 or a number of colours from 1 to 64, not '99'"},
        {{"--palette", "red"}, "'--palette' wants 1 to 64 colours as RRGGBB separated by commas, not 'red'"},
        {{"--brush=star"}, "'--brush' wants square or round, not 'star'"},
        {{"--thin-edges=yes"}, "option '--thin-edges' takes no value"},
        {{"--outline", "51"}, "'--outline' wants a whole number from 0 to 50, not '51'"},
        {{"--darken", "300"}, "'--darken' wants a whole number from 0 to 255, not '300'"},
        {{"-t", "1025"}, "'-t' wants a number of threads from 0 (one per core) to 1024, not '1025'"},
        {{"--threads="}, "'--threads' wants a number of threads from 0 (one per core) to 1024, not ''"},
        {{"--sigma-colour", "0"}, "'--sigma-colour' wants a number above 0 and at most 1000, not '0'"},
        {{"--outline-width=51"}, "'--outline-width' wants a whole number from 0 to 50, not '51'"},
        {{"--levels", "4", "-t", "2", "--levels", "5"}, "option '--levels' given twice"},
        {{"--level", "4"}, "unknown option '--level' (did you mean --levels?)"},
        {{"--style", "Comic"},
         "'--style' wants classic, bold, soft, flat, photo, comic or painted, not 'Comic' (did you mean comic?)"},
        {{"--no-outline=1"}, "option '--no-outline' takes no value"},
        {{"--levels"}, "option '--levels' needs a value"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.options;
        // Only the case with the missing value ends in "--levels". With file names added, the path
        // of in.bmp would be taken as the value and the message would be a different one.
        if (c.options.back() != "--levels") {
            args.push_back(in);
            args.push_back(out);
        }
        const ProcessResult r = posterink(args);
        EXPECT_EQ(r.exit_code, 2) << c.message;
        // Only the first line is compared, so more text may follow it. If there is no line break,
        // find() gives npos and substr() returns the whole text.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "posterink: " + c.message);
        // No case ever creates out.bmp, so one path can serve them all: finding it means that a
        // refused command line still started a conversion.
        EXPECT_FALSE(testing::file_exists(out)) << c.message;
    }
}

TEST(CliLook, BatchConversionsTakeTheLookOfTheCommandLine) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("out"));
    const std::string in = dir.file("in.bmp");
    testing::write_file(in, testing::make_bmp(30, 20, 4));
    const std::vector<std::string> look = {"--levels=3", "--no-outline", "--smooth", "1"};
    // The reference is a conversion of one file with the same look and neither -j nor -t, so the
    // comparison below also covers the thread options of the batch run.
    const Bytes single = converted(dir, look, in, "single.bmp");
    std::vector<std::string> args = look;
    for (const char* a : {"-j", "2", "-t", "2", "-o"}) args.emplace_back(a);
    args.push_back(dir.file("out"));
    args.push_back(in);
    const ProcessResult r = posterink(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // With -o the poster takes the name of its input inside the folder, here out/in.bmp.
    EXPECT_EQ(testing::read_file(dir.file("out/in.bmp")), single);
}

}  // namespace
}  // namespace posterink
