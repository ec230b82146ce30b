// What a render and a conversion share: the library's status turned into a
// Python exception, and the progress callback that keeps Ctrl-C and the
// caller's progress function working while the GIL is released.
#ifndef POSTERINK_PYTHON_CALLS_H
#define POSTERINK_PYTHON_CALLS_H

#include <pybind11/pybind11.h>

#include <memory>

#include <posterink.h>

namespace posterink::python {

// Raises the exception of a failed call: ValueError for an invalid argument,
// MemoryError, OSError for a file, each with the library's message.
[[noreturn]] void raise_failure(posterink_status status, const posterink_error& error);

// Handed to the library as its progress callback. It runs on the calling
// thread, which has released the GIL: it takes the GIL back, lets Python run
// its signal handlers (Ctrl-C becomes KeyboardInterrupt there), calls the
// caller's function, and cancels the render when either raised.
class ProgressBridge {
public:
    explicit ProgressBridge(pybind11::object callable);

    // Sets the options' callback to this bridge, where it has work: for a
    // progress function, or on the main thread for Ctrl-C, unless the call
    // is brief (see render.cpp).
    void attach(posterink_options* options, bool brief = false);

    // With the GIL held, after the call: raises what the callback caught, if
    // anything, else the failure of status, if any.
    void finish(posterink_status status, const posterink_error& error);

private:
    static int on_progress(void* user, double fraction);

    pybind11::object callable_;
    std::unique_ptr<pybind11::error_already_set> raised_;
};

}  // namespace posterink::python

#endif
