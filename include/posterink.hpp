/*
 * PosterInk for C++: the C API of posterink.h with exceptions for failures,
 * a look that fills itself, and progress as any callable. Header only; every
 * call goes through the C functions, which stay the one definition of what
 * the library does.
 *
 *     posterink::Look look = posterink::Look::style("bold").set("levels", 6);
 *     posterink::Options options;
 *     options.progress = [](double done) { show(done); return true; };
 *     posterink::render(pixels, width, height, stride, POSTERINK_LAYOUT_RGBA,
 *                       poster, stride, POSTERINK_LAYOUT_RGBA, look, options);
 *
 * A failure throws posterink::Error, whose status() is the C status and
 * whose what() is the library's one-line message; the destination is then
 * zeros, as for the C call.
 */
#ifndef POSTERINK_HPP
#define POSTERINK_HPP

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

#include "posterink.h"

namespace posterink {

class Error : public std::runtime_error {
public:
    Error(posterink_status status, const std::string& message)
        : std::runtime_error(message), status_(status) {}
    posterink_status status() const noexcept { return status_; }

private:
    posterink_status status_;
};

namespace detail {

inline void throw_unless_ok(posterink_status status, const posterink_error& error) {
    if (status != POSTERINK_OK) {
        throw Error(status, error.message[0] != '\0' ? error.message
                                                     : posterink_status_string(status));
    }
}

}  // namespace detail

inline std::string version() { return posterink_version(); }
inline int api_level() { return posterink_api_level(); }

// Every knob of the look, starting from the library's own.
class Look {
public:
    Look() { posterink_look_default(&look_); }

    // A named look ("classic", "bold", ...); throws Error for an unknown one.
    static Look style(const char* name) {
        Look look;
        posterink_error error;
        detail::throw_unless_ok(posterink_look_from_style(&look.look_, name, &error), error);
        return look;
    }

    // Sets a knob by name ("levels", "sigma_space", ...); throws Error for an
    // unknown name or a value out of range, leaving the look as it was.
    Look& set(const char* knob, double value) {
        posterink_error error;
        detail::throw_unless_ok(posterink_look_set(&look_, knob, value, &error), error);
        return *this;
    }

    double get(const char* knob) const {
        double value = 0;
        posterink_error error;
        detail::throw_unless_ok(posterink_look_get(&look_, knob, &value, &error), error);
        return value;
    }

    // The C structure, to change its fields directly or hand it to C code.
    posterink_look& c_look() noexcept { return look_; }
    const posterink_look& c_look() const noexcept { return look_; }

private:
    posterink_look look_;
};

// What one render may do besides the look.
struct Options {
    int threads = 0;  // 0: one per core; 1: the calling thread only
    // Called on the calling thread with the fraction done; false cancels. An
    // exception it throws cancels the render and is thrown again by render.
    std::function<bool(double)> progress;
    // Or null: a flag another thread may set (with an atomic store) to cancel.
    const std::int32_t* cancel_flag = nullptr;
};

// posterink_render; throws Error on any status but POSTERINK_OK.
inline void render(const void* src, std::int32_t width, std::int32_t height,
                   std::ptrdiff_t src_stride, posterink_layout src_layout, void* dst,
                   std::ptrdiff_t dst_stride, posterink_layout dst_layout,
                   const Look& look = Look(), const Options& options = Options()) {
    struct Progress {
        const std::function<bool(double)>* call;
        std::exception_ptr thrown;
    } progress{&options.progress, nullptr};
    posterink_options c_options;
    posterink_options_default(&c_options);
    c_options.threads = options.threads;
    c_options.cancel_flag = options.cancel_flag;
    if (options.progress) {
        c_options.progress_user = &progress;
        c_options.progress = [](void* user, double fraction) -> int {
            Progress& p = *static_cast<Progress*>(user);
            // No exception may pass through the C library.
            try {
                return (*p.call)(fraction) ? 0 : 1;
            } catch (...) {
                p.thrown = std::current_exception();
                return 1;
            }
        };
    }
    posterink_error error;
    const posterink_status status =
        posterink_render(src, width, height, src_stride, src_layout, dst, dst_stride,
                         dst_layout, &look.c_look(), &c_options, &error);
    if (progress.thrown) std::rethrow_exception(progress.thrown);
    detail::throw_unless_ok(status, error);
}

}  // namespace posterink

#endif
