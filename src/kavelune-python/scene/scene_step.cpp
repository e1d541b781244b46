// Stepping the selected worlds: one step, n steps, forward kinematics. The
// rows release the GIL; the per-world work runs on the shared pool through
// the fork-join (a single world on the calling thread).

#include <limits>

#include "kavelune-python/scene/scene_classes.h"
#include "kavelune/step/world_step.h"

namespace kavelune_python {

void py_step(const SceneModelValue& m, SceneDataValue& d) {
  check_same_model(m, d);
  WorldsView view(*d.worlds, d.selection, true);
  run_worlds(view, [&](std::size_t, AnySet& world) { kavelune::step_world(*m.model, world); });
}

void py_forward_kinematic(const SceneModelValue& m, SceneDataValue& d) {
  check_same_model(m, d);
  WorldsView view(*d.worlds, d.selection, true);
  run_worlds(view, [&](std::size_t, AnySet& world) { kavelune::forward_world(*m.model, world); });
}

// World after world: each part steps its first world n times, then the next.
void py_step_n(const SceneModelValue& m, SceneDataValue& d, std::uint64_t n) {
  check_same_model(m, d);
  if (n > std::numeric_limits<std::uint32_t>::max()) {
    throw PyRaise{PyExc_OverflowError, "step count exceeds u32::MAX"};
  }
  WorldsView view(*d.worlds, d.selection, true);
  run_worlds(view, [&](std::size_t, AnySet& world) {
    for (std::uint64_t i = 0; i < n; ++i) kavelune::step_world(*m.model, world);
  });
}

void module_step(const ModelRef& model, const DataMut& data) {
  py_step(*model, *data);
}
void module_forward_kinematic(const ModelRef& model, const DataMut& data) {
  py_forward_kinematic(*model, *data);
}

}  // namespace kavelune_python
