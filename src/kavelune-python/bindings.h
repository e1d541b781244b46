#pragma once
// Registration entry points of the extension module. The module initialiser
// calls them in a fixed order; each one adds its functions, classes,
// exception types or submodules to `m`.

#include <pybind11/pybind11.h>

namespace kavelune_python {

namespace py = pybind11;

// kavelune.PanicException and the translation of fatal errors into it.
void register_errors(py::module_& m);

// Runs `f` and turns a fatal error escaping it into kavelune.PanicException.
// pybind11 translates exceptions thrown from bound functions already; this is
// for code that runs outside a bound call (module initialisation, callbacks).
py::object panic_exception_type();

// Starts process logging with base level INFO, first thing during import.
// False with a Python RuntimeError set when logging cannot be started; a host
// that owns logging gets one RuntimeWarning per process.
bool start_module_logging();

// `init_thread_pool(num_threads=None, core_ids=None)`.
void register_thread_pool_functions(py::module_& m);

// `_log(level, target, message)`: a private entry for scripts and the demo.
void register_logging_functions(py::module_& m);

}  // namespace kavelune_python
