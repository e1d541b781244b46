#include "kavelune-python/layer/errors.h"

#include <pybind11/pybind11.h>

#include <new>

#include "kavel-utils/fatal.h"

namespace kavelune_python {
namespace {
PyObject* g_panic = nullptr;

// Adds `note` to the Python error being set (the exception's own add_note).
// A failure to add it keeps the error as it was.
void add_note_to_current_error(const std::string& note) {
  PyObject *type, *value, *trace;
  PyErr_Fetch(&type, &value, &trace);
  PyErr_NormalizeException(&type, &value, &trace);
  if (value != nullptr) {
    PyObject* r = PyObject_CallMethod(value, "add_note", "s", note.c_str());
    if (r == nullptr) PyErr_Clear();
    Py_XDECREF(r);
  }
  PyErr_Restore(type, value, trace);
}
}  // namespace

PyObject* panic_exception() {
  return g_panic;
}

PyObject* create_panic_exception() {
  if (g_panic != nullptr) return g_panic;
  g_panic = PyErr_NewExceptionWithDoc(
      "kavelune.PanicException",
      "Raised when an internal invariant of the simulator is broken. The call that raised it "
      "was aborted; the objects it used remain usable.",
      PyExc_BaseException, nullptr);
  return g_panic;
}

void set_panic_exception(PyObject* type) {
  Py_XINCREF(type);
  g_panic = type;
}

void set_error_from_current_exception() {
  try {
    throw;
  } catch (const PyErrorSet&) {
    if (!PyErr_Occurred()) {
      PyErr_SetString(PyExc_SystemError, "error return without exception set");
    }
  } catch (const PyRaise& e) {
    // Texts may quote bytes of a broken file: invalid UTF-8 is replaced, or
    // the exception would arrive without any message.
    PyObject* text = PyUnicode_DecodeUTF8(e.message.data(),
                                          static_cast<Py_ssize_t>(e.message.size()), "replace");
    if (text == nullptr) return;  // the decoding's own error (out of memory) stands
    PyErr_SetObject(e.type, text);
    Py_DECREF(text);
    if (!e.note.empty()) add_note_to_current_error(e.note);
  } catch (pybind11::error_already_set& e) {
    e.restore();
  } catch (const pybind11::builtin_exception& e) {
    e.set_error();
  } catch (const kavel_utils::Fatal& e) {
    PyErr_SetString(g_panic != nullptr ? g_panic : PyExc_SystemError, e.what());
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    // Any other escape from C++ is a broken invariant as well.
    PyErr_SetString(g_panic != nullptr ? g_panic : PyExc_SystemError, e.what());
  } catch (...) {
    PyErr_SetString(g_panic != nullptr ? g_panic : PyExc_SystemError, "unknown C++ exception");
  }
}

void fatal_after_print(const std::string& text) {
  if (PyErr_Occurred()) PyErr_Print();
  kavel_utils::fatal(text);
}

}  // namespace kavelune_python
