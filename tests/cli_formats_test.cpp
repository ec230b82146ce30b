// The posterink command with pictures of every format in and out, its
// options in every spelling, standard input and output.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "formats/codecs.h"
#include "formats/picture.h"
#include "posterink.h"
#include "support/bmp_fixture.h"
#include "support/picture_fixture.h"
#include "support/run_process.h"
#include "support/test_files.h"

namespace posterink {
namespace {

using testing::Bytes;
using testing::ProcessResult;
using testing::TempDir;

// Takes the arguments alone, without the command's own name. Inside this namespace the tests call
// it as posterink(...), and it hands back the exit code, standard output and standard error
// together.
ProcessResult posterink(std::vector<std::string> args) {
    return testing::run_posterink(std::move(args));
}

// Runs a shell command line, the tool's path in $POSTERINK.
ProcessResult shell(const std::string& command) {
    // POSTERINK_CLI is a string literal joined to its neighbours at compile time. The semicolon
    // matters: the assignment has to be finished before the shell expands $POSTERINK in the
    // command that follows. The single quotes keep spaces in the path intact, so the path itself
    // must hold no single quote.
    return testing::run_process({"/bin/sh", "-c", "POSTERINK='" POSTERINK_CLI "'; " + command});
}

// kind_of gives other for everything it doesn't recognise, WebP included, so a WebP output can
// only be checked through decoded.
enum class Kind { bmp, png, jpeg, other };

Kind kind_of(const Bytes& file) {
    // Each size test comes before the indexing, so an empty or cut-off file falls through to
    // Kind::other. Only the first two bytes are compared; whether the rest is sound is left to
    // decoded.
    if (file.size() > 8 && file[0] == 0x89 && file[1] == 'P') return Kind::png;
    if (file.size() > 3 && file[0] == 0xFF && file[1] == 0xD8) return Kind::jpeg;
    // 54 bytes are the 14-byte file header and the 40-byte info header of a BMP, so a file of
    // headers without a single pixel byte is not counted as a bitmap.
    if (file.size() > 54 && file[0] == 'B' && file[1] == 'M') return Kind::bmp;
    return Kind::other;
}

Picture decoded(const Bytes& file) {
    Picture p;
    std::string message;
    // EXPECT and not ASSERT, because ASSERT needs a function returning void. On a failure the
    // decoder's message is reported and p is still returned, so a caller's later checks run on
    // whatever it then holds.
    EXPECT_TRUE(decode_picture(file.data(), file.size(), "out", {}, &p, &message)) << message;
    return p;
}

// Copies whole rows, padding included, so two blocks are equal only if stride and padding agree as
// well as the colours. The height is widened before multiplying to keep the product out of 32-bit
// arithmetic.
Bytes pixel_block(const Picture& p) {
    return Bytes(p.pixels.get(), p.pixels.get() + std::size_t(p.height) * p.stride);
}

// What PosterInk itself writes for a bitmap.
Bytes library_output(const std::string& input, const TempDir& dir) {
    // Written into the caller's directory under a name of its own, so that no case may use
    // library.bmp as its output. Each char of the paths becomes one wchar_t, which requires plain
    // ASCII paths.
    const std::string out = dir.file("library.bmp");
    const std::wstring in_wide(input.begin(), input.end());
    const std::wstring out_wide(out.begin(), out.end());
    EXPECT_EQ(PosterInk(in_wide.c_str(), out_wide.c_str()), POSTERINK_SUCCESS);
    return testing::read_file(out);
}

TEST(CliFormats, OutputFormatFromTheExtensionOrFormatOption) {
    TempDir dir;
    const std::string in = dir.file("in.bmp");
    testing::write_file(in, testing::make_bmp(13, 7, 5));
    const Bytes bmp = library_output(in, dir);
    struct Case {
        std::vector<std::string> options;
        std::string output;
        Kind kind;
    };
    // With no option the extension decides, in either case, and a name without one gives BMP. A
    // format option wins over the extension: "f.bmp" with -f png must hold a PNG. The output names
    // all differ, so each result is still there for the size comparison at the end.
    const Case cases[] = {
        {{}, "a.bmp", Kind::bmp},          {{}, "a.BMP", Kind::bmp},
        {{}, "noext", Kind::bmp},          {{}, "a.png", Kind::png},
        {{}, "a.PNG", Kind::png},          {{}, "a.jpg", Kind::jpeg},
        {{}, "a.jpeg", Kind::jpeg},        {{"-f", "png"}, "f.bmp", Kind::png},
        {{"-fjpg"}, "f.png", Kind::jpeg},  {{"--format=bmp"}, "f.jpg", Kind::bmp},
        {{"--format", "JPEG"}, "g", Kind::jpeg},
        {{"--quality", "50"}, "q.jpg", Kind::jpeg},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {in, dir.file(c.output)});
        const ProcessResult r = posterink(args);
        // Stops the test here, as the file read next may not exist after a failed run.
        ASSERT_EQ(r.exit_code, 0) << c.output << ": " << r.err;
        EXPECT_EQ(r.err, "");
        const Bytes out = testing::read_file(dir.file(c.output));
        EXPECT_EQ(kind_of(out), c.kind) << c.output;
        // The same pixels whatever the lossless format.
        if (c.kind == Kind::bmp) {
            EXPECT_EQ(out, bmp) << c.output;
        }
        if (c.kind == Kind::png) {
            // The decoded rows are laid out as in a BMP, so they can be compared with the bytes
            // after its 54 header bytes. At three bytes a pixel, a row of 13 pixels takes 39 bytes
            // and is padded to 40, which makes 280 bytes for the 7 rows.
            EXPECT_EQ(pixel_block(decoded(out)), Bytes(bmp.begin() + 54, bmp.end())) << c.output;
        }
    }
    // A lower quality gives a smaller file of the same picture.
    EXPECT_LT(testing::read_file(dir.file("q.jpg")).size(), testing::read_file(dir.file("a.jpg")).size());
}

TEST(CliFormats, PngAndJpegInputsConvert) {
    TempDir dir;
    testing::PngPicture png;
    png.width = 9;
    png.height = 6;
    // Colour type 6 is RGBA in the PNG standard, hence four samples a pixel in the loop below.
    png.color_type = 6;
    // 37 shares no factor with 256, so the 216 samples are all different. The alpha values, every
    // fourth sample, vary with them: 111, 3, 151 and so on.
    for (std::uint32_t i = 0; i < 9 * 6 * 4; ++i) png.samples.push_back((i * 37) % 256);
    testing::write_file(dir.file("in.png"), testing::make_png(png));
    Bytes rgb(3 * 20 * 10);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = std::uint8_t(i * 5);
    testing::write_file(dir.file("in.jpg"), testing::make_jpeg(rgb, 20, 10, TJSAMP_420, true));
    for (const char* input : {"in.png", "in.jpg"}) {
        for (const char* output : {"out.bmp", "out.png", "out.jpg", "out.webp"}) {
            // The second input writes to the same four names as the first, so its runs meet files
            // that are already there; that is where -y comes in.
            const ProcessResult r = posterink({"-y", dir.file(input), dir.file(output)});
            EXPECT_EQ(r.exit_code, 0) << input << " to " << output << ": " << r.err;
            const Picture p = decoded(testing::read_file(dir.file(output)));
            // input[3] is the first letter of the extension, 'p' or 'j'. The width shows that the
            // output came from this input and not from the previous round, and it is the one check
            // made on the WebP output beyond its decoding.
            EXPECT_EQ(p.width, input[3] == 'p' ? 9 : 20) << input << " to " << output;
        }
        const Picture as_png = decoded(testing::read_file(dir.file("out.png")));
        const Picture as_bmp = decoded(testing::read_file(dir.file("out.bmp")));
        if (input[3] == 'j') {
            // The PNG and BMP of one conversion hold the same pixels.
            EXPECT_FALSE(as_png.alpha);
            EXPECT_EQ(pixel_block(as_png), pixel_block(as_bmp));
            continue;
        }
        // The PNG keeps the input's alpha over the BMP's colours.
        const Picture in = decoded(testing::read_file(dir.file(input)));
        // Both alpha planes are dereferenced in the loop, so the test must end here if either is
        // missing.
        ASSERT_TRUE(in.alpha);
        ASSERT_TRUE(as_png.alpha);
        for (std::int32_t y = 0; y < in.height; ++y) {
            for (std::int32_t x = 0; x < in.width; ++x) {
                // The alpha plane has one byte a pixel and no row padding, so it is indexed by
                // width, while the colours below are indexed by stride.
                const std::uint8_t a = in.alpha.get()[y * in.width + x];
                ASSERT_EQ(as_png.alpha.get()[y * in.width + x], a);
                for (int c = 0; c < 3; ++c) {
                    const std::size_t at = static_cast<std::size_t>(y) * in.stride + 3 * x + c;
                    // The decoded PNG's colours are expected to be already blended over white, so
                    // the BMP's colour goes through over_white with this pixel's alpha before the
                    // two are compared. One offset serves both pictures, as they have the input's
                    // width and stride.
                    EXPECT_EQ(as_png.pixels.get()[at], formats::over_white(as_bmp.pixels.get()[at], a));
                }
            }
        }
    }
}

TEST(CliFormats, UnknownExtensionsAreRefusedBeforeAnyWork) {
    TempDir dir;
    // The input does not even exist: nothing is read before the refusal.
    for (const char* output : {"out.gif", "out.tiff", "out.", "out.jpg.part"}) {
        const ProcessResult r = posterink({dir.file("missing.bmp"), dir.file(output)});
        EXPECT_EQ(r.exit_code, 2) << output;
        // rfind with position 0 tries only the start of the text, which makes this a prefix test;
        // the usage text follows the message.
        EXPECT_EQ(r.err.rfind("posterink: the output '" + dir.file(output) +
                                  "' has no known picture extension (.bmp, .png, .jpg, .jpeg, .webp; -f "
                                  "names the format)\n",
                              0),
                  0u)
            << r.err;
        EXPECT_NE(r.err.find("usage: posterink"), std::string::npos);
        EXPECT_FALSE(testing::file_exists(dir.file(output)));
    }
}

TEST(CliFormats, BadOptionValuesExitTwoWithOneLine) {
    TempDir dir;
    // The input is a valid picture, so that a refusal can only come from the options.
    const std::string in = dir.file("in.bmp");
    testing::write_file(in, testing::make_bmp(3, 3));
    const std::string out = dir.file("out.jpg");
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    // The numbers sit just outside their ranges: 0 and 101 for 1 to 100, and 2000000001 for the
    // pixel limit. The twenty-digit value is too large even for 64 bits and must be refused, not
    // wrapped round into range. "9x" shows that the whole value has to be a number, and -f with
    // --format counts as one option given twice, even with equal values.
    const Case cases[] = {
        {{"-f", "gif", in, out}, "'-f' wants one of bmp, png, jpg, jpeg, webp, not 'gif'"},
        {{"--format=", in, out}, "'--format' wants one of bmp, png, jpg, jpeg, webp, not ''"},
        {{"--quality", "0", in, out}, "'--quality' wants a JPEG quality from 1 to 100, not '0'"},
        {{"--quality=101", in, out}, "'--quality' wants a JPEG quality from 1 to 100, not '101'"},
        {{"--quality", "9x", in, out}, "'--quality' wants a JPEG quality from 1 to 100, not '9x'"},
        {{"--jobs=0", "-o", dir.path(), in}, "'--jobs' wants a number of conversions from 1 to 1024, not '0'"},
        {{"--keep-existing=yes", in, out}, "option '--keep-existing' takes no value"},
        {{"--max-pixels", "0", in, out},
         "'--max-pixels' wants a number of pixels from 1 to 2000000000, not '0'"},
        {{"--max-pixels=2000000001", in, out},
         "'--max-pixels' wants a number of pixels from 1 to 2000000000, not '2000000001'"},
        {{"--max-pixels=99999999999999999999", in, out},
         "'--max-pixels' wants a number of pixels from 1 to 2000000000, not '99999999999999999999'"},
        {{"-f", "png", "--format", "png", in, out}, "option '--format' given twice"},
        {{"--output"}, "option '--output' needs a value"},
        {{"--colour", in, out}, "unknown option '--colour' (did you mean --colours?)"},
        {{"--jbos=2", in, out}, "unknown option '--jbos' (did you mean --jobs?)"},
        {{"--frobnicate", in, out}, "unknown option '--frobnicate'"},
        {{"-hx"}, "unknown option '-hx'"},
    };
    for (const Case& c : cases) {
        const ProcessResult r = posterink(c.args);
        EXPECT_EQ(r.exit_code, 2) << c.line;
        // Compares the first line only. Without any newline, find gives npos and substr takes the
        // whole text.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "posterink: " + c.line);
        EXPECT_FALSE(testing::file_exists(out)) << c.line;
    }
}

// The pixel limit is held from the header, single file and batch alike, and
// the option raises it.
TEST(CliFormats, PixelLimitRefusesLargerPicturesUntilRaised) {
    TempDir dir;
    // 100 x 80 makes 8000 pixels, so a limit of 7999 is one too few and 8000 just enough: the
    // limit itself is allowed.
    testing::write_file(dir.file("in.bmp"), testing::make_bmp(100, 80));
    std::filesystem::create_directory(dir.file("out"));
    const std::string over =
        "BMP of 100 x 80 pixels is over the limit of 7999 pixels (--max-pixels raises it)";
    ProcessResult r = posterink({"--max-pixels", "7999", dir.file("in.bmp"), dir.file("a.png")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Error: " + dir.file("in.bmp") + ": " + over + "\n");
    EXPECT_FALSE(testing::file_exists(dir.file("a.png")));
    r = posterink({"--max-pixels=7999", "-o", dir.file("out"), dir.file("in.bmp")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find(over), std::string::npos) << r.err;
    r = posterink({"--max-pixels=8000", dir.file("in.bmp"), dir.file("a.png")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    r = posterink({"--max-pixels=8000", "-o", dir.file("out"), dir.file("in.bmp")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST(CliFormats, LongAndAttachedOptionSpellings) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("out"));
    testing::write_file(dir.file("a.bmp"), testing::make_bmp(4, 3));
    const Bytes alone = library_output(dir.file("a.bmp"), dir);
    const std::vector<std::vector<std::string>> spellings = {
        {"-o", dir.file("out"), "-j", "2"}, {"-o" + dir.file("out"), "-j2"},
        {"--output", dir.file("out"), "--jobs", "2"}, {"--output=" + dir.file("out"), "--jobs=2"}};
    for (const auto& spelling : spellings) {
        // Clears the previous spelling's output, so that a run writing nothing can't pass on an
        // old file. On the first round there is nothing to remove, which is not an error.
        std::filesystem::remove(dir.file("out/a.bmp"));
        std::vector<std::string> args = spelling;
        args.push_back(dir.file("a.bmp"));
        const ProcessResult r = posterink(args);
        EXPECT_EQ(r.exit_code, 0) << spelling[0] << ": " << r.err;
        EXPECT_EQ(testing::read_file(dir.file("out/a.bmp")), alone) << spelling[0];
    }
}

TEST(CliFormats, StandardInputAndOutput) {
    TempDir dir;
    const std::string in = dir.file("in.bmp");
    testing::write_file(in, testing::make_bmp(11, 4, 3));
    const Bytes bmp = library_output(in, dir);
    // The quotes end before the slash that each command adds; the shell joins '...'/in.bmp into
    // one word.
    const std::string d = "'" + dir.path() + "'";
    struct Case {
        std::string command;
        std::string output;
        Kind kind;
    };
    // A name such as b.out is seen only by the shell's redirection, never by the tool, so without
    // -f standard output gets a BMP.
    const Case cases[] = {
        {"\"$POSTERINK\" - " + d + "/a.bmp < " + d + "/in.bmp", "a.bmp", Kind::bmp},
        {"\"$POSTERINK\" " + d + "/in.bmp - > " + d + "/b.out", "b.out", Kind::bmp},
        {"cat " + d + "/in.bmp | \"$POSTERINK\" -f png - - | cat > " + d + "/c.out", "c.out", Kind::png},
        {"\"$POSTERINK\" -f jpg " + d + "/in.bmp - > " + d + "/e.out", "e.out", Kind::jpeg},
        // A pipe by a name of its own, read once.
        {"cat " + d + "/in.bmp | \"$POSTERINK\" /dev/stdin " + d + "/f.bmp", "f.bmp", Kind::bmp},
    };
    for (const Case& c : cases) {
        const ProcessResult r = shell(c.command);
        // A pipeline's exit code is that of its last command. For the case ending in "| cat" that
        // is cat's, and the empty standard error and the file's content are what tell about the
        // tool.
        EXPECT_EQ(r.exit_code, 0) << c.command << ": " << r.err;
        EXPECT_EQ(r.err, "") << c.command;
        const Bytes out = testing::read_file(dir.file(c.output));
        EXPECT_EQ(kind_of(out), c.kind) << c.command;
        if (c.kind == Kind::bmp) {
            EXPECT_EQ(out, bmp) << c.command;
        }
    }
    // What standard input holds is refused as a file's content would be.
    const ProcessResult r = shell("printf 'GIF89a....' | \"$POSTERINK\" - " + d + "/x.bmp");
    // Content that can't be converted exits with 1, unlike a bad command line, which exits with 2.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Error: standard input: GIF pictures are not supported (BMP, PNG, JPEG, WebP, TIFF, HEIC and AVIF are)\n");
}

TEST(CliFormats, BatchPassesTheFormatOnAndGivesOutputsItsExtension) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("out"));
    testing::write_file(dir.file("a.bmp"), testing::make_bmp(5, 4, 1));
    testing::write_file(dir.file("b.jpg"), testing::make_jpeg(Bytes(3 * 8 * 8, 99), 8, 8, TJSAMP_444, false));
    ProcessResult r = posterink({"-f", "png", "-o", dir.file("out"), dir.file("a.bmp"), dir.file("b.jpg")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // -f replaces the input's extension and keeps the stem, so a.bmp becomes a.png.
    EXPECT_EQ(kind_of(testing::read_file(dir.file("out/a.png"))), Kind::png);
    EXPECT_EQ(kind_of(testing::read_file(dir.file("out/b.png"))), Kind::png);

    // Without -f every output keeps its name, and its name's format.
    r = posterink({"--quality=40", "-o", dir.file("out"), dir.file("a.bmp"), dir.file("b.jpg")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // --quality is accepted for the whole batch although only b.jpg is written as a JPEG.
    EXPECT_EQ(kind_of(testing::read_file(dir.file("out/a.bmp"))), Kind::bmp);
    EXPECT_EQ(kind_of(testing::read_file(dir.file("out/b.jpg"))), Kind::jpeg);

    // Two inputs that would meet under one name, and a name of no format,
    // are refused before anything is written.
    testing::write_file(dir.file("a.jpg"), testing::read_file(dir.file("b.jpg")));
    // Ten zero bytes are enough, as the refusal comes from the name.
    testing::write_file(dir.file("c.gif"), Bytes(10, 0));
    // A directory untouched by the runs above, so that one is_empty at the end covers all three
    // refusals.
    std::filesystem::create_directory(dir.file("empty"));
    // Under -f bmp both a.bmp and a.jpg map to a.bmp.
    r = posterink({"-f", "bmp", "-o", dir.file("empty"), dir.file("a.bmp"), dir.file("a.jpg")});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "posterink: inputs '" + dir.file("a.bmp") + "' and '" + dir.file("a.jpg") +
                         "' would both be written to '" + dir.file("empty/a.bmp") + "'\n");
    r = posterink({"-o", dir.file("empty"), dir.file("a.bmp"), dir.file("c.gif")});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "posterink: the output '" + dir.file("empty/c.gif") +
                         "' has no known picture extension (.bmp, .png, .jpg, .jpeg, .webp; -f names the "
                         "format)\n");
    r = posterink({"-o", dir.file("empty"), "-"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "posterink: input '-' has no file name to keep\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("empty")));
}

}  // namespace
}  // namespace posterink

namespace posterink {
namespace {

TEST(CliFormats, HelpEndsWithTheFormatsOfTheBuild) {
    const ProcessResult r = posterink({"--help", "all"});
    EXPECT_EQ(r.exit_code, 0);
    const std::string last = "\nThis posterink reads BMP, PNG, JPEG, WebP, TIFF, HEIC and AVIF, and writes BMP, PNG, JPEG and WebP.\n";
    // The sizes are unsigned, so a shorter help text would make the subtraction below wrap round
    // and substr throw.
    ASSERT_GE(r.out.size(), last.size());
    EXPECT_EQ(r.out.substr(r.out.size() - last.size()), last);
    EXPECT_NE(r.out.find("composited over white"), std::string::npos);
}

}  // namespace
}  // namespace posterink
