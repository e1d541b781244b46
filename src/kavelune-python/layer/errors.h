#pragma once
// How C++ failures reach Python. A binding reports an ordinary error by
// throwing PyRaise (type and message; it may be thrown without the GIL), a
// Python error already set by throwing PyErrorSet (GIL held), and a broken
// invariant by kavel_utils::Fatal, which becomes kavelune.PanicException.
// PanicException derives from BaseException so `except Exception` does not
// swallow it.

#include <Python.h>

#include <string>

#include "kavelune-python/layer/borrow.h"

namespace kavelune_python {

struct PyRaise {
  PyObject* type;  // a built-in or process-lived exception type
  std::string message;
  // Added to the exception with add_note when not empty: where in a source
  // file the fault lies, which tracebacks print below the message.
  std::string note = {};
};

// The process-wide panic exception type (created by the `kavelune` module; a
// second extension module sharing it is handed the same object).
PyObject* panic_exception();
// Creates the type on first call; nullptr with a Python error on failure.
PyObject* create_panic_exception();
void set_panic_exception(PyObject* type);

// Turns the exception being handled (call inside a catch block) into the
// current Python error. GIL held.
void set_error_from_current_exception();

// Runs `f` and turns any C++ exception into the current Python error; returns
// false when an error is set.
template <class F>
bool catch_into_python(F&& f) {
  try {
    f();
    return true;
  } catch (...) {
    set_error_from_current_exception();
    return false;
  }
}

// Prints the current Python error (as an uncaught exception is printed) and
// aborts with the fatal error `text`.
[[noreturn]] void fatal_after_print(const std::string& text);

}  // namespace kavelune_python
