#include "kavelune-python/layer/errors.h"

#include <pybind11/pybind11.h>

#include <new>

#include "kavel-utils/fatal.h"

namespace kavelune_python {
namespace {
PyObject* g_panic = nullptr;
}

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
    PyErr_SetString(e.type, e.message.c_str());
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
