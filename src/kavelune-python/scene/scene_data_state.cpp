// The state members of `SceneData`: dof positions and velocities as arrays of
// the scalar type, their checked batched writes, and reset. Every member is
// a row of the getter or setter template of the world-batch core.

#include <algorithm>

#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/scene.h"
#include "kavelune-python/scene/compile_scene.h"
#include "kavelune-python/scene/scene_classes.h"
#include "kavelune/step/world_step.h"

namespace kavelune_python {
namespace {

namespace km = kavelune_core::model;
using kavelune_core::data::DofKinematics;
using DataSelf = Self<SceneDataValue>;
using DataSelfMut = SelfMut<SceneDataValue>;

void copy_row(std::span<const Real> from, std::span<Real> to) {
  if (from.size() != to.size()) {
    kavel_utils::fatal("assertion `left == right` failed\n  left: {}\n right: {}", to.size(),
                       from.size());
  }
  std::copy(from.begin(), from.end(), to.begin());
}

Owned dof_pos(const DataSelf& self) {
  const std::size_t item[] = {self->num_dof_pos};
  return Owned{batch_get(*self->worlds, self->selection, item, nullptr,
                         [](std::size_t, const AnySet& w, std::span<Real> row) {
                           copy_row(w.get<DofKinematics>().dof_pos, row);
                         })};
}

Owned dof_vel(const DataSelf& self) {
  const std::size_t item[] = {self->num_dof_vel};
  return Owned{batch_get(*self->worlds, self->selection, item, nullptr,
                         [](std::size_t, const AnySet& w, std::span<Real> row) {
                           copy_row(w.get<DofKinematics>().dof_vel, row);
                         })};
}

std::optional<std::string> check_dof_pos(const km::LowPhyScene& scene, std::span<const Real> row) {
  return km::validate_ball_quaternions(scene.joints, row);
}

void write_range(std::vector<Real>& to, std::span<const Real> from) {
  kavelune_core::data::write_f32_range(to, 0, from);
}

void set_dof_pos(const DataSelfMut& self, const Obj& value, const ModelRef& model) {
  check_same_model(*model, *self);
  const km::LowPhyScene& scene = model->model->get<km::LowPhyScene>();
  SetterRows rows =
      read_setter_rows(value.obj, "dof_pos", *self->worlds, self->selection, self->num_dof_pos);
  batch_set(
      *self->worlds, self->selection, rows,
      [&](std::span<const Real> row) { return check_dof_pos(scene, row); },
      [](AnySet& w, std::span<const Real> row) {
        write_range(w.get_mut<DofKinematics>().dof_pos, row);
      });
}

void set_dof_vel(const DataSelfMut& self, const Obj& value) {
  SetterRows rows =
      read_setter_rows(value.obj, "dof_vel", *self->worlds, self->selection, self->num_dof_vel);
  batch_set(
      *self->worlds, self->selection, rows,
      [](std::span<const Real>) { return std::optional<std::string>(); },
      [](AnySet& w, std::span<const Real> row) {
        write_range(w.get_mut<DofKinematics>().dof_vel, row);
      });
}

void reset(const DataSelfMut& self, const ModelRef& model, const OrNone<Obj>& pos,
           const OrNone<Obj>& vel, const Opt<Bool>& forward_kinematic) {
  check_same_model(*model, *self);
  const AnySet& m = *model->model;
  const bool forward = forward_kinematic.get_or(false);
  const AnySet initial = new_scene_world(m);
  if (pos.value.has_value() != vel.value.has_value()) {
    throw PyRaise{PyExc_ValueError, "dof_pos and dof_vel must be provided together"};
  }
  WorldStorage& storage = *self->worlds;
  if (!pos.value) {
    WorldsView view(storage, self->selection, true);
    run_worlds(view, [&](std::size_t, AnySet& w) {
      w = initial.clone();
      // The flag is documented to run forward kinematics: it does so here too.
      if (forward) kavelune::forward_world(m, w);
    });
  } else {
    const km::LowPhyScene& scene = m.get<km::LowPhyScene>();
    SetterRows p =
        read_setter_rows(pos.value->obj, "dof_pos", storage, self->selection, self->num_dof_pos);
    SetterRows v =
        read_setter_rows(vel.value->obj, "dof_vel", storage, self->selection, self->num_dof_vel);
    const std::size_t checked = p.per_world ? batch_shape(storage, self->selection).at(0) : 1;
    for (std::size_t i = 0; i < checked; ++i) {
      if (auto e = check_dof_pos(scene, p.row(i))) raise_row_error(p, i, *e);
    }
    WorldsView view(storage, self->selection, true);
    run_worlds(view, [&](std::size_t i, AnySet& w) {
      w = initial.clone();
      auto& dofs = w.get_mut<DofKinematics>();
      write_range(dofs.dof_pos, p.row(i));
      write_range(dofs.dof_vel, v.row(i));
      if (forward) kavelune::forward_world(m, w);
    });
  }
  self->reset_since_sync->store(true);
}

}  // namespace

void add_scene_data_state_members(ClassBuilder<SceneDataValue>& b) {
  b.property<&dof_vel>("dof_vel", "NDArray[float]: The dof velocity array of the world.")
      .property<&dof_pos>(
          "dof_pos",
          "NDArray[float]: The dof position array of the world.\n\n"
          "The coordinates of each joint kind:\n\n"
          "- **Floating base/free body**: 7 elements [tx, ty, tz, qx, qy, qz, qw]\n"
          "- **Ball joint**: 4 elements [qx, qy, qz, qw] for quaternion rotation\n"
          "- **Hinge joint**: 1 element for angular position\n"
          "- **Slide joint**: 1 element for linear position\n\n"
          "concatenated as [floating_base_dofs..., joint1_dofs..., joint2_dofs..., ...].")
      .method<&set_dof_pos>("set_dof_pos", "(dof_pos, model)",
                            "Set the dof position for the whole world data.\n\n"
                            "Args:\n"
                            "    dof_pos (NDArray[float]): (n,) for every selected world, or "
                            "(k, n) one row per world.\n"
                            "    model (SceneModel): The model the data was made from.")
      .method<&set_dof_vel>("set_dof_vel", "(dof_vel)",
                            "Set the dof velocity for the whole world data.\n\n"
                            "Args:\n"
                            "    dof_vel (NDArray[float]): (n,) for every selected world, or "
                            "(k, n) one row per world.")
      .method<&reset>(
          "reset", "(model, dof_pos=None, dof_vel=None, forward_kinematic=False)",
          "Reset the scene data with the given model and optional DoF state.\n\n"
          "Reinitializes all simulation state variables using the provided model. Both buffers "
          "are applied after the reset; each may be per world or broadcast independently of the "
          "other. Forward kinematics runs only when `forward_kinematic` is true; it defaults to "
          "false for compatibility with the legacy reset API.");
}

}  // namespace kavelune_python
