#include "calls.h"

#include <stdexcept>
#include <utility>

namespace py = pybind11;

namespace posterink::python {

void raise_failure(posterink_status status, const posterink_error& error) {
    const char* message = error.message[0] != '\0' ? error.message : posterink_status_string(status);
    switch (status) {
        case POSTERINK_INVALID_ARGUMENT:
            throw py::value_error(message);
        case POSTERINK_OUT_OF_MEMORY:
            PyErr_SetString(PyExc_MemoryError, message);
            throw py::error_already_set();
        case POSTERINK_IO_ERROR:
            PyErr_SetString(PyExc_OSError, message);
            throw py::error_already_set();
        default:
            // Only the bridge cancels, and it raises its own exception first.
            throw std::runtime_error(message);
    }
}

ProgressBridge::ProgressBridge(py::object callable) : callable_(std::move(callable)) {}

void ProgressBridge::attach(posterink_options* options, bool brief) {
    // Python runs signal handlers on its main thread alone: a render on
    // another thread without a progress function needs no call back, and so
    // never waits for the GIL. A brief one is left unwatched too, since the
    // library runs an unwatched picture on one thread as one band, faster;
    // Ctrl-C then raises as soon as it returns.
    if (callable_.is_none()) {
        if (brief) return;
        const py::module_ threading = py::module_::import("threading");
        if (!threading.attr("current_thread")().is(threading.attr("main_thread")())) return;
    }
    options->progress = &ProgressBridge::on_progress;
    options->progress_user = this;
}

void ProgressBridge::finish(posterink_status status, const posterink_error& error) {
    if (raised_) {
        py::error_already_set raised = std::move(*raised_);
        raised_.reset();
        throw raised;
    }
    if (status != POSTERINK_OK) raise_failure(status, error);
}

int ProgressBridge::on_progress(void* user, double fraction) {
    auto* bridge = static_cast<ProgressBridge*>(user);
    py::gil_scoped_acquire gil;
    if (bridge->raised_) return 1;
    if (PyErr_CheckSignals() != 0) {
        bridge->raised_ = std::make_unique<py::error_already_set>();
        return 1;
    }
    if (bridge->callable_.is_none()) return 0;
    try {
        bridge->callable_(fraction);
    } catch (py::error_already_set& raised) {
        bridge->raised_ = std::make_unique<py::error_already_set>(std::move(raised));
        return 1;
    } catch (const std::exception& failure) {
        PyErr_SetString(PyExc_RuntimeError, failure.what());
        bridge->raised_ = std::make_unique<py::error_already_set>();
        return 1;
    }
    return 0;
}

}  // namespace posterink::python
