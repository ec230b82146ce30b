// posterink's mark in the PNG, JPEG and WebP files it writes, and the slip it
// guards against: `posterink *.jpg` in a folder of two photographs.
#include <gtest/gtest.h>
#include <turbojpeg.h>
#include <webp/encode.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/codecs.h"
#include "formats/mark.h"
#include "formats/picture.h"
#include "support/bmp_fixture.h"
#include "support/picture_fixture.h"
#include "support/run_on_terminal.h"
#include "support/run_process.h"
#include "support/test_files.h"

namespace posterink {
namespace {

using testing::Bytes;
using testing::ProcessResult;
using testing::TempDir;

ProcessResult posterink(std::vector<std::string> args) {
    return testing::run_posterink(std::move(args));
}

// A bottom-up 24-bit raster of w x h with a pattern, as the writers take it
// (the bytes past each row zero, as the readers give them).
Bytes raster(int w, int h, int stride) {
    Bytes r(static_cast<std::size_t>(stride) * h);
    for (std::size_t i = 0; i < r.size(); ++i) {
        if (static_cast<int>(i % stride) < 3 * w) r[i] = static_cast<std::uint8_t>(i * 37 + i / 11);
    }
    return r;
}

using Encode = bool (*)(std::FILE*, int, int, int, const std::uint8_t*, std::string*);

Bytes encoded(Encode encode, int w, int h, int stride, const Bytes& pixels) {
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    std::string message;
    EXPECT_TRUE(encode(file, w, h, stride, pixels.data(), &message)) << message;
    Bytes bytes(static_cast<std::size_t>(std::ftell(file)));
    std::rewind(file);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
    return bytes;
}

Picture decoded(const Bytes& file) {
    Picture p;
    std::string message;
    EXPECT_TRUE(decode_picture(file.data(), file.size(), "out", {}, &p, &message)) << message;
    return p;
}

Bytes pixels_of(const Picture& p) {
    return Bytes(p.pixels.get(), p.pixels.get() + std::size_t(p.height) * p.stride);
}

bool marked(const Bytes& file, const TempDir& dir) {
    const std::string path = dir.file("inspected");
    testing::write_file(path, file);
    return formats::inspect_existing_file(path.c_str()).marked;
}

// The mark is metadata: each encoder's own bytes are all there, in order, and
// decode to the same pixels as the encoder's file without it.
TEST(OutputMark, TheMarkAddsBytesAndChangesNoPixel) {
    TempDir dir;
    for (const auto& [w, h] : {std::pair<int, int>{13, 7}, {64, 33}}) {
        const int stride = (3 * w + 3) / 4 * 4;
        const Bytes px = raster(w, h, stride);
        const std::uint8_t* top = px.data() + static_cast<std::size_t>(h - 1) * stride;

        // JPEG: TurboJPEG's file with one COM segment more.
        const Bytes jpeg = encoded(
            [](std::FILE* f, int w, int h, int s, const std::uint8_t* p, std::string* m) {
                return formats::encode_jpeg(f, 90, w, h, s, p, m);
            },
            w, h, stride, px);
        tjhandle handle = tjInitCompress();
        unsigned char* plain = nullptr;
        unsigned long plain_size = 0;
        ASSERT_EQ(tjCompress2(handle, px.data(), w, stride, h, TJPF_BGR, &plain, &plain_size,
                              TJSAMP_420, 90, TJFLAG_BOTTOMUP | TJFLAG_ACCURATEDCT),
                  0);
        const Bytes plain_jpeg(plain, plain + plain_size);
        tjFree(plain);
        tjDestroy(handle);
        ASSERT_EQ(jpeg.size(), plain_jpeg.size() + 4 + std::strlen(formats::kMarkText));
        const std::size_t at = 4 + (std::size_t{plain_jpeg[4]} << 8 | plain_jpeg[5]);
        EXPECT_EQ(Bytes(jpeg.begin(), jpeg.begin() + at), Bytes(plain_jpeg.begin(), plain_jpeg.begin() + at));
        EXPECT_EQ(Bytes(jpeg.begin() + at + 13, jpeg.end()), Bytes(plain_jpeg.begin() + at, plain_jpeg.end()));
        EXPECT_EQ(pixels_of(decoded(jpeg)), pixels_of(decoded(plain_jpeg)));
        EXPECT_TRUE(marked(jpeg, dir));
        EXPECT_FALSE(marked(plain_jpeg, dir));

        // WebP: libwebp's image chunk inside the extended format.
        const Bytes webp = encoded(
            [](std::FILE* f, int w, int h, int s, const std::uint8_t* p, std::string* m) {
                return formats::encode_webp(f, 80, w, h, s, p, m);
            },
            w, h, stride, px);
        std::uint8_t* simple = nullptr;
        const std::size_t simple_size = WebPEncodeBGR(top, w, h, -stride, 80, &simple);
        const Bytes plain_webp(simple, simple + simple_size);
        WebPFree(simple);
        ASSERT_GT(webp.size(), plain_webp.size() + 18);
        EXPECT_EQ(Bytes(webp.begin() + 30, webp.begin() + 30 + (plain_webp.size() - 12)),
                  Bytes(plain_webp.begin() + 12, plain_webp.end()));
        EXPECT_EQ(pixels_of(decoded(webp)), pixels_of(decoded(plain_webp)));
        EXPECT_TRUE(marked(webp, dir));
        EXPECT_FALSE(marked(plain_webp, dir));

        // PNG, opaque and with alpha: lossless, so the very pixels.
        const Bytes png = encoded(
            [](std::FILE* f, int w, int h, int s, const std::uint8_t* p, std::string* m) {
                return formats::encode_png(f, w, h, s, p, nullptr, 2, m);
            },
            w, h, stride, px);
        EXPECT_EQ(pixels_of(decoded(png)), px);
        EXPECT_TRUE(marked(png, dir));
        const Bytes alpha(static_cast<std::size_t>(w) * h, 128);
        std::FILE* file = std::tmpfile();
        std::string message;
        ASSERT_TRUE(formats::encode_png(file, w, h, stride, px.data(), alpha.data(), 1, &message));
        Bytes rgba(static_cast<std::size_t>(std::ftell(file)));
        std::rewind(file);
        ASSERT_EQ(std::fread(rgba.data(), 1, rgba.size(), file), rgba.size());
        std::fclose(file);
        const Picture with_alpha = decoded(rgba);
        EXPECT_EQ(Bytes(with_alpha.alpha.get(), with_alpha.alpha.get() + alpha.size()), alpha);
        EXPECT_TRUE(marked(rgba, dir));
    }
}

// Two photographs, as a camera names them.
struct TwoPhotographs {
    TempDir dir;
    std::string first = dir.file("IMG_0001.jpg");
    std::string second = dir.file("IMG_0010.jpg");
    Bytes second_bytes;
    TwoPhotographs() {
        Bytes rgb(24 * 16 * 3);
        for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 5);
        testing::write_file(first, testing::make_jpeg(rgb, 24, 16, TJSAMP_420, false));
        for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 3);
        second_bytes = testing::make_jpeg(rgb, 16, 24, TJSAMP_444, false);
        testing::write_file(second, second_bytes);
    }
    std::string would_be_lost() const {
        return "exists and looks like an input, not a poster (JPEG, not made by posterink): the "
               "poster of " + first + " would replace it. posterink INPUT OUTPUT converts one "
               "picture into one file; to convert several: posterink -o FOLDER *.jpg";
    }
};

TEST(OutputMark, APhotographAtTheOutputIsNamedAndKept) {
    TwoPhotographs p;
    ProcessResult r = posterink({p.first, p.second});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Error: " + p.second + ": " + p.would_be_lost() + "\n");
    EXPECT_EQ(r.err.find(" -y"), std::string::npos) << "replacing a photograph is no likely intent";
    EXPECT_EQ(testing::read_file(p.second), p.second_bytes);

    // On a terminal the question names it; "y" replaces it, as asked.
    const std::string prompt = p.second + " " + p.would_be_lost() + ".\nReplace the picture " +
                               p.second + ", which is then lost? [y/N] ";
    r = testing::run_on_terminal({POSTERINK_CLI, p.first, p.second}, "n\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, prompt + "Error: " + p.second + ": kept as it was\n");
    EXPECT_EQ(testing::read_file(p.second), p.second_bytes);
    r = testing::run_on_terminal({POSTERINK_CLI, p.first, p.second}, "y\n");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, prompt);
    const Bytes poster = testing::read_file(p.second);
    EXPECT_NE(poster, p.second_bytes);
    EXPECT_EQ(decoded(poster).width, 24);

    // The poster it made is one: converting again asks no more than before
    // and names -y, which replaces it.
    r = posterink({p.first, p.second});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Error: " + p.second + ": exists; -y (--overwrite) replaces it\n");
    testing::write_file(p.second, p.second_bytes);
    r = posterink({"-y", p.first, p.second});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(testing::read_file(p.second), poster);
}

TEST(OutputMark, WhatTheToolWroteIsAPosterAndAPictureItDidNotWriteLooksLikeAnInput) {
    TwoPhotographs p;
    for (const std::string name : {"poster.png", "poster.webp", "poster.bmp"}) {
        const std::string out = p.dir.file(name);
        ASSERT_EQ(posterink({p.first, out}).exit_code, 0) << name;
        ProcessResult r = posterink({p.first, out});
        EXPECT_EQ(r.err, "Error: " + out + ": exists; -y (--overwrite) replaces it\n") << name;
        // A picture of the output's kind, not the tool's (the bitmap with a
        // resolution, which posterink never writes).
        testing::PngPicture png;
        png.samples = {9, 8, 7};
        testing::write_file(out, name == "poster.bmp"   ? testing::make_bmp(5, 5, 3)
                                 : name == "poster.png" ? testing::make_png(png)
                                                        : testing::make_webp(Bytes(16 * 4, 200), 4, 4, false, true));
        r = posterink({p.first, out});
        EXPECT_NE(r.err.find(": exists and looks like an input, not a poster ("), std::string::npos)
            << name << ": " << r.err;
    }
}

// A bitmap in posterink's own form has no mark: from a bitmap input it may
// be either an earlier poster or a picture of the input's kind, and the
// refusal says both.
TEST(OutputMark, APostersBitmapFromABitmapMayBeEither) {
    TempDir dir;
    const std::string input = dir.file("a.bmp");
    const std::string out = dir.file("b.bmp");
    testing::write_file(input, testing::make_bmp(7, 3));
    ASSERT_EQ(posterink({input, out}).exit_code, 0);
    const Bytes poster = testing::read_file(out);
    const ProcessResult r = posterink({input, out});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Error: " + out + ": exists and may be an input, not a poster (a BMP, as the "
              "input is, and posterink's BMP files carry no mark): the poster of " + input +
              " would replace it. posterink INPUT OUTPUT converts one picture into one file; to "
              "convert several: posterink -o FOLDER *.bmp; if it is an earlier poster, -y "
              "(--overwrite) replaces it\n");
    EXPECT_EQ(testing::read_file(out), poster);
    // On a terminal the question asks, and "y" replaces it.
    const testing::ProcessResult asked = testing::run_on_terminal({POSTERINK_CLI, input, out}, "y\n");
    EXPECT_EQ(asked.exit_code, 0);
    EXPECT_EQ(asked.err, out + " exists and may be an input, not a poster (a BMP, as the input is, "
              "and posterink's BMP files carry no mark): the poster of " + input + " would replace "
              "it. posterink INPUT OUTPUT converts one picture into one file; to convert several: "
              "posterink -o FOLDER *.bmp.\nReplace the picture " + out + ", which is then lost? [y/N] ");
    EXPECT_EQ(testing::read_file(out), poster);
    // Its headers are what the tool writes, to the byte: one byte more at
    // the end and it is none of the tool's.
    Bytes longer = poster;
    longer.push_back(0);
    testing::write_file(out, longer);
    EXPECT_NE(posterink({input, out}).err.find("looks like an input, not a poster (BMP, not made"),
              std::string::npos);
}

}  // namespace
}  // namespace posterink
