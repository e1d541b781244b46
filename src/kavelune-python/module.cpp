// Module initialiser of `kavelune`. Importing runs no simulation code and
// starts no thread: logging is set up first, then functions, classes,
// exception types and submodules are registered in a fixed order.
//
// The entry point is written out instead of using PYBIND11_MODULE because a
// logging failure must reach the importer as the RuntimeError itself, not
// wrapped in pybind11's ImportError.

#include "kavel-utils/fatal.h"
#include "kavel-utils/real.h"
#include "kavelune-python/bindings.h"

namespace py = pybind11;
using namespace kavelune_python;

namespace {

py::module_::module_def g_module_def;

void build_kavelune_module(py::module_& m) {
  m.doc() = "Kavelune: a physics simulator for articulated robots and rigid-body scenes.";

  register_errors(m);

  m.def(
      "real_dtype", [] { return kavel_utils::kRealDtype; },
      "The NumPy dtype name of every scalar array the simulator exchanges: \"float32\" or "
      "\"float64\".");
  register_thread_pool_functions(m);
  m.def("_raise_panic_for_test", [](const std::string& text) { kavel_utils::fatal(text); });
  register_logging_functions(m);
}

}  // namespace

extern "C" PYBIND11_EXPORT PyObject* PyInit_kavelune() {
  PYBIND11_CHECK_PYTHON_VERSION
  PYBIND11_ENSURE_INTERNALS_READY
  if (!start_module_logging()) return nullptr;
  auto m = py::module_::create_extension_module("kavelune", nullptr, &g_module_def);
  try {
    build_kavelune_module(m);
    return m.ptr();
  }
  PYBIND11_CATCH_INIT_EXCEPTIONS
}
