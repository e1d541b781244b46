#include "kavel-utils/fatal.h"
#include "kavelune-python/bindings.h"

namespace kavelune_python {
namespace {
PyObject* g_panic = nullptr;
}

py::object panic_exception_type() {
  return py::reinterpret_borrow<py::object>(g_panic);
}

void register_errors(py::module_& m) {
  // Derived from BaseException so that a broken invariant is not swallowed by
  // a script's `except Exception`.
  g_panic = PyErr_NewExceptionWithDoc(
      "kavelune.PanicException",
      "Raised when an internal invariant of the simulator is broken. The call that raised it "
      "was aborted; the objects it used remain usable.",
      PyExc_BaseException, nullptr);
  m.add_object("PanicException", py::handle(g_panic));
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const kavel_utils::Fatal& e) {
      PyErr_SetString(g_panic, e.what());
    }
  });
}

}  // namespace kavelune_python
