// Module initialiser of `kavelune`. Importing runs no simulation code and
// starts no thread: logging is set up first, then functions, classes,
// exception types and submodules are registered in a fixed order.

#include "kavel-utils/fatal.h"
#include "kavel-utils/real.h"
#include "kavelune-python/bindings.h"

namespace py = pybind11;
using namespace kavelune_python;

PYBIND11_MODULE(kavelune, m) {
  m.doc() = "Kavelune: a physics simulator for articulated robots and rigid-body scenes.";

  register_errors(m);

  m.def(
      "real_dtype", [] { return kavel_utils::kRealDtype; },
      "The NumPy dtype name of every scalar array the simulator exchanges: \"float32\" or "
      "\"float64\".");
  m.def("_raise_panic_for_test", [](const std::string& text) { kavel_utils::fatal(text); });
}
