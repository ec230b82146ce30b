// The formats written, chosen by an output's name or a -f word, and the
// writing of a picture into a file or a stream.
#include "formats/picture.h"

#include <strings.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "bmp/bmp24.h"
#include "formats/codecs.h"
#include "formats/messages.h"
#include "image/output_file.h"
#include "image/shown_name.h"

namespace posterink {
namespace {

// Format words and file extensions are resolved to a PictureFormat through one table, whose rows
// depend on the codecs built in and which also supplies the lists of supported formats. Writing a
// picture to a path takes three steps around one OutputFile: open_picture_output,
// write_picture_stream into its stream, then finish_picture_output, which commits or discards the
// result. A failed write returns false with its reason in *message, and the system's part of that
// reason travels between the steps in errno.
struct Written {
    PictureFormat format;
    const char* name;
    const char* word;  // for -f and the extension
};
// Row order is the order of the lists. A null name marks a second spelling of a format: "jpeg" is
// matched and listed as a word, but formats_written skips it so that JPEG appears once.
const Written kWritten[] = {
    {PictureFormat::bmp, "BMP", "bmp"},
#ifdef POSTERINK_HAVE_PNG
    {PictureFormat::png, "PNG", "png"},
#endif
#ifdef POSTERINK_HAVE_JPEG
    {PictureFormat::jpeg, "JPEG", "jpg"},
    {PictureFormat::jpeg, nullptr, "jpeg"},
#endif
#ifdef POSTERINK_HAVE_WEBP
    {PictureFormat::webp, "WebP", "webp"},
#endif
};

std::string written_list(const char* before, const char* between) {
    std::string out;
    for (const Written& w : kWritten) {
        // out is empty only before the first row, so no separator leads the list: "." and ", "
        // give ".bmp, .png" when PNG follows BMP.
        if (!out.empty()) out += between;
        out += before;
        out += w.word;
    }
    return out;
}

}  // namespace

const char* known_extensions() {
    // Built on the first call and kept until the program ends, so the returned pointer stays
    // valid.
    static const std::string list = written_list(".", ", ");
    return list.c_str();
}

const char* known_format_words() {
    static const std::string list = written_list("", ", ");
    return list.c_str();
}

const char* formats_written() {
    static const std::string list = [] {
        // Sized for every row, so n stays in bounds even though rows without a name are skipped.
        const char* names[sizeof kWritten / sizeof kWritten[0]] = {};
        std::size_t n = 0;
        for (const Written& w : kWritten) {
            if (w.name != nullptr) names[n++] = w.name;
        }
        return formats::joined(names, n);
    }();
    return list.c_str();
}

bool format_from_word(const char* word, PictureFormat* format) {
    for (const Written& w : kWritten) {
        // Case is ignored, so "PNG" matches "png". Without a match *format is left untouched.
        if (strcasecmp(word, w.word) == 0) {
            *format = w.format;
            return true;
        }
    }
    return false;
}

bool format_from_name(const char* name, PictureFormat* format) {
    // The folders are cut off first, so that a dot in one is not taken for an extension:
    // "out.d/poster" has none and becomes a BMP.
    const char* slash = std::strrchr(name, '/');
    const char* base = slash == nullptr ? name : slash + 1;
    const char* dot = std::strrchr(base, '.');
    // ".profile" is a name, not an extension.
    if (dot == nullptr || dot == base) {
        *format = PictureFormat::bmp;
        return true;
    }
    // An unknown extension is refused, not written as BMP. So is a name ending in a dot, whose
    // empty word matches no row.
    return format_from_word(dot + 1, format);
}

const char* extension_of(PictureFormat format) {
    switch (format) {
        case PictureFormat::png: return ".png";
        case PictureFormat::jpeg: return ".jpg";
        case PictureFormat::webp: return ".webp";
        default: return ".bmp";
    }
}

// Only PNG receives alpha and threads, and only JPEG and WebP use quality. The stream stays open
// for the caller to close.
bool write_picture_stream(std::FILE* stream, PictureFormat format, [[maybe_unused]] int quality,
                          std::int32_t width, std::int32_t height, std::int32_t stride,
                          ConstBgrRaster pixels, [[maybe_unused]] ConstBytePlane alpha,
                          std::string* message, [[maybe_unused]] std::int32_t threads) {
    bool written = false;
    switch (format) {
        case PictureFormat::bmp: {
            const char* failure = nullptr;
            written = write_bmp24(stream, width, height, stride, pixels, &failure) == 1;
            if (!written) *message = failure;
            break;
        }
#ifdef POSTERINK_HAVE_PNG
        case PictureFormat::png:
            written = formats::encode_png(stream, width, height, stride, pixels, alpha, threads,
                                          message);
            break;
#endif
#ifdef POSTERINK_HAVE_JPEG
        case PictureFormat::jpeg:
            written = formats::encode_jpeg(stream, quality, width, height, stride, pixels, message);
            break;
#endif
#ifdef POSTERINK_HAVE_WEBP
        case PictureFormat::webp:
            written = formats::encode_webp(stream, quality, width, height, stride, pixels, message);
            break;
#endif
        default:
            // format_from_name and format_from_word give only the formats built.
            return formats::fail(message, "write pixel data");
    }
    // Buffered bytes may meet a full disk only here. An encoder that has already failed skips
    // this, which keeps its message.
    if (written && std::fflush(stream) != 0) return formats::fail(message, "write pixel data");
    return written;
}

bool open_picture_output(const char* path, const OutputRules& rules, OutputFile* output,
                         std::string* message) {
    if (open_output(output, path, rules)) return true;
    // Building the shown name may change errno, so the reason for the refusal is saved and put
    // back for strerror.
    const int open_error = errno;
    const std::string shown = shown_name(std::string(path));
    errno = open_error;
    switch (output->refusal) {
        case OutputRefusal::no_new_file:
            return formats::fail(message, "cannot make a new file beside %s: %s", shown.c_str(),
                                 std::strerror(errno));
        // This refusal comes from the rules, not from a system call, so errno has nothing useful
        // to add.
        case OutputRefusal::not_a_file:
            return formats::fail(message,
                                 "%s is not a regular file, and a batch run replaces only files",
                                 shown.c_str());
        default:
            return formats::fail(message, "cannot open output %s: %s", shown.c_str(),
                                 std::strerror(errno));
    }
}

bool finish_picture_output(OutputFile* output, const char* path, bool written, int error,
                           std::string* message) {
    // Discarding closes the stream and may change errno, which is why error comes in as a value.
    // When it is 0, *message keeps what the encoder wrote.
    if (!written) {
        discard_output(output);
        if (error != 0) {
            return formats::fail(message, "%s: cannot write: %s", shown_name(std::string(path)).c_str(),
                                 std::strerror(error));
        }
        return false;
    }
    if (!commit_output(output)) {
        // commit_output can fail without setting errno, and EIO then keeps the message from
        // reporting success. It has already cleaned up, so nothing is discarded here.
        const int write_error = errno != 0 ? errno : EIO;
        return formats::fail(message, "%s: cannot write: %s", shown_name(std::string(path)).c_str(),
                             std::strerror(write_error));
    }
    return true;
}

// Takes an output that open_picture_output has opened, and commits or discards it before
// returning, so the caller must not finish it again.
bool write_picture_output(OutputFile* output, const char* path, PictureFormat format, int quality,
                          std::int32_t width, std::int32_t height, std::int32_t stride,
                          ConstBgrRaster pixels, ConstBytePlane alpha, std::string* message,
                          std::int32_t threads) {
    // A write that the system refused says why (a full disk, a quota, an
    // input/output error); an encoder's own failure keeps its words.
    errno = 0;
    const bool written = write_picture_stream(output->stream, format, quality, width, height,
                                              stride, pixels, alpha, message, threads);
    return finish_picture_output(output, path, written, errno, message);
}

bool write_picture_file(const char* path, PictureFormat format, int quality,
                        std::int32_t width, std::int32_t height, std::int32_t stride,
                        ConstBgrRaster pixels, ConstBytePlane alpha, const OutputRules& rules,
                        std::string* message, std::int32_t threads) {
    OutputFile output;
    // A refused open has already released what it acquired, so returning here leaves nothing to
    // discard.
    if (!open_picture_output(path, rules, &output, message)) return false;
    return write_picture_output(&output, path, format, quality, width, height, stride, pixels,
                                alpha, message, threads);
}

}  // namespace posterink

