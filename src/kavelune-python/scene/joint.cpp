// `Joint`: the model's view of one joint (kind, addresses, limits, axis,
// armature and friction loss), its dof runs in every selected world, and the
// per-world armature and friction-loss overrides. Every batched method is a
// row of the world-batch core.
//
// Addresses and overrides go through the joint's low-level joint index: a
// floating base is a low-level joint too, so the two numberings differ as
// soon as a model has one.

#include <cmath>

#include <pybind11/numpy.h>

#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/scene.h"
#include "kavelune-core/model/world_override.h"
#include "kavelune-hl/model/apparent_model.h"
#include "kavelune-python/scene/scene_classes.h"

namespace py = pybind11;

namespace kavelune_python {
namespace {

namespace km = kavelune_core::model;
using kavelune_core::data::DofKinematics;
using kavelune_hl::ApparentJoint;
using kavelune_hl::ApparentModel;
using EntitySelf = Self<EntityValue>;

const AnySet& model_set(const EntitySelf& self) {
  return *model_of(self->model).model;
}
const ApparentJoint& apparent(const EntitySelf& self) {
  return model_set(self).get<ApparentModel>().joints.at(self->index);
}
std::size_t low_index(const EntitySelf& self) {
  return apparent(self).low_joint;
}
const km::SceneJoint& low(const EntitySelf& self) {
  return model_set(self).get<km::LowPhyScene>().joints.at(low_index(self));
}

// --- model properties -------------------------------------------------------

std::optional<std::string> joint_name(const EntitySelf& self) {
  return apparent(self).joint.name;
}
double armature(const EntitySelf& self) {
  return apparent(self).joint.armature;
}
double frictionloss(const EntitySelf& self) {
  return model_set(self).get<km::JointFrictionLosses>().items.at(low_index(self));
}
std::size_t link_index(const EntitySelf& self) {
  return apparent(self).link;
}
Owned joint_link(const EntitySelf& self) {
  return Owned{model_of(self->model).links.at(apparent(self).link).new_reference()};
}
std::size_t num_dof_pos(const EntitySelf& self) {
  return low(self).pos_count();
}
std::size_t num_dof_vel(const EntitySelf& self) {
  return low(self).dof_count();
}
std::size_t dof_pos_index(const EntitySelf& self) {
  return low(self).dof_pos_index;
}
std::size_t dof_vel_index(const EntitySelf& self) {
  return low(self).dof_vel_index;
}
Owned joint_range(const EntitySelf& self) {
  const auto& r = apparent(self).joint.pos_limit;
  py::array_t<Real> a({py::ssize_t{1}, py::ssize_t{2}});
  a.mutable_data()[0] = r.lower;
  a.mutable_data()[1] = r.upper;
  return Owned{a.release().ptr()};
}
Owned joint_axis(const EntitySelf& self) {
  const auto& axis = apparent(self).joint.axis;
  py::array_t<Real> a(py::ssize_t{3});
  for (std::size_t i = 0; i < 3; ++i) a.mutable_data()[i] = axis[i];
  return Owned{a.release().ptr()};
}

// --- dof runs ---------------------------------------------------------------

enum class Kind { Pos, Vel };

Owned dof_values(const EntitySelf& self, const DataRef& data, Kind kind) {
  check_same_model(model_of(self->model), *data);
  const km::SceneJoint& j = low(self);
  const std::size_t start = kind == Kind::Pos ? j.dof_pos_index : j.dof_vel_index;
  const std::size_t n = kind == Kind::Pos ? j.pos_count() : j.dof_count();
  const std::size_t item[] = {n};
  return Owned{batch_get(*data->worlds, data->selection, item, nullptr,
                         [&](std::size_t, const AnySet& w, std::span<Real> row) {
                           const DofKinematics& d = w.get<DofKinematics>();
                           const std::vector<Real>& v = kind == Kind::Pos ? d.dof_pos : d.dof_vel;
                           kavel_utils::check_index(start + n - 1, v.size(), "joint dof");
                           std::copy_n(v.begin() + static_cast<std::ptrdiff_t>(start), n,
                                       row.begin());
                         })};
}
Owned get_dof_pos(const EntitySelf& self, const DataRef& data) {
  return dof_values(self, data, Kind::Pos);
}
Owned get_dof_vel(const EntitySelf& self, const DataRef& data) {
  return dof_values(self, data, Kind::Vel);
}

// A ball joint's quaternion must be of unit length within 1e-6 on both
// sides and finite: a short quaternion would be integrated as a rotation
// it does not describe.
std::optional<std::string> check_ball(std::span<const Real> q) {
  const Real s = (q[3] * q[3] + q[1] * q[1]) + (q[2] * q[2] + q[0] * q[0]);
  if (!(std::abs(s - Real(1)) < Real(1e-6f))) {
    return std::string("assertion failed: q.magnitude_squared() - 1.0 < 1e-6");
  }
  return std::nullopt;
}

void set_dof_values(const EntitySelf& self, const DataMut& data, const Obj& value, Kind kind) {
  check_same_model(model_of(self->model), *data);
  const km::SceneJoint& j = low(self);
  const bool pos = kind == Kind::Pos;
  const std::size_t start = pos ? j.dof_pos_index : j.dof_vel_index;
  const std::size_t n = pos ? j.pos_count() : j.dof_count();
  const bool ball = pos && j.kind == km::JointKind::R3;
  SetterRows rows =
      read_chunked_rows(value.obj, *data->worlds, data->selection, n, "the joint has no dofs");
  batch_set(
      *data->worlds, data->selection, rows,
      [&](std::span<const Real> row) {
        return ball ? check_ball(row) : std::optional<std::string>();
      },
      [&](AnySet& w, std::span<const Real> row) {
        DofKinematics& d = w.get_mut<DofKinematics>();
        if (pos) {
          kavelune_core::data::write_f32_range(d.dof_pos, start, row);
        } else {
          kavel_utils::check_index(start + n - 1, d.dof_vel.size(), "joint dof");
          std::copy(row.begin(), row.end(), d.dof_vel.begin() + static_cast<std::ptrdiff_t>(start));
        }
      });
}
void set_dof_pos(const EntitySelf& self, const DataMut& data, const Obj& position) {
  set_dof_values(self, data, position, Kind::Pos);
}
void set_dof_vel(const EntitySelf& self, const DataMut& data, const Obj& velocity) {
  set_dof_values(self, data, velocity, Kind::Vel);
}

// --- overrides --------------------------------------------------------------

template <class List>
Owned get_override(const EntitySelf& self, const DataRef& data) {
  check_same_model(model_of(self->model), *data);
  const AnySet& m = model_set(self);
  const std::size_t at = low_index(self);
  return Owned{batch_get(*data->worlds, data->selection, {}, nullptr,
                         [&](std::size_t, const AnySet& w, std::span<Real> row) {
                           const List* list = km::override_or_model<List>(m, w);
                           if (list == nullptr) m.get<List>();  // the fatal "Type not found"
                           row[0] = list->items.at(at);
                         })};
}

// Finite and not below zero, on the bits: every negative value is refused,
// -0.0 is kept as it is.
bool accepted(Real x) {
  return std::isfinite(x) && !(std::signbit(x) && x != 0);
}

template <class List>
void set_override(const EntitySelf& self, const DataMut& data, const Obj& value, const char* name) {
  check_same_model(model_of(self->model), *data);
  const AnySet& m = model_set(self);
  const std::size_t at = low_index(self);
  SetterRows rows = read_scalar_rows(value.obj, name, *data->worlds, data->selection);
  // A refused value leaves its world as it was: no copy, no error.
  batch_set(
      *data->worlds, data->selection, rows,
      [](std::span<const Real>) { return std::optional<std::string>(); },
      [&](AnySet& w, std::span<const Real> row) {
        if (!accepted(row[0])) return;
        km::override_for_write<List>(m, w).items.at(at) = row[0];
      });
}

Owned get_armature_override(const EntitySelf& self, const DataRef& data) {
  return get_override<km::JointArmatures>(self, data);
}
Owned get_frictionloss_override(const EntitySelf& self, const DataRef& data) {
  return get_override<km::JointFrictionLosses>(self, data);
}
void set_armature_override(const EntitySelf& self, const DataMut& data, const Obj& armature) {
  set_override<km::JointArmatures>(self, data, armature, "armature");
}
void set_frictionloss_override(const EntitySelf& self, const DataMut& data,
                               const Obj& frictionloss) {
  set_override<km::JointFrictionLosses>(self, data, frictionloss, "frictionloss");
}

constexpr char kOverrideShapes[] =
    "\n\nThe value has shape () for one value applied to all batches, or (*data.shape,) for "
    "per-batch values. A negative, not-a-number or infinite value leaves the override ignored.";

}  // namespace

void add_joint_members(ClassBuilder<EntityValue>& b) {
  using std::string;
  b.property<&joint_name>("name", "Optional[str]: The name of the joint.")
      .property<&joint_link>("link", "Link: The link this joint is attached to.")
      .property<&joint_range>("range",
                              "NDArray[float]: The range limits of the joint, [[lower, upper]].")
      .property<&joint_axis>("axis", "NDArray[float]: The motion axis of the joint, (3,).")
      .property<&armature>("armature", "float: The armature of the joint in the model.")
      .property<&frictionloss>("frictionloss",
                               "float: The friction loss of the joint in the model.")
      .property<&link_index>("link_index", "int: The index of the link this joint moves.")
      .property<&num_dof_pos>("num_dof_pos", "int: 4 for a ball joint, else 1.")
      .property<&num_dof_vel>("num_dof_vel", "int: 3 for a ball joint, else 1.")
      .property<&dof_pos_index>("dof_pos_index",
                                "int: The joint's first slot in SceneData.dof_pos.")
      .property<&dof_vel_index>("dof_vel_index",
                                "int: The joint's first slot in SceneData.dof_vel.")
      .method<&get_dof_pos>("get_dof_pos", "(data)",
                            "Get the DoF positions of the joint.\n\n"
                            "Returns:\n    NDArray[float]: (*data.shape, num_dof_pos).")
      .method<&get_dof_vel>("get_dof_vel", "(data)",
                            "Get the DoF velocities of the joint.\n\n"
                            "Returns:\n    NDArray[float]: (*data.shape, num_dof_vel).")
      .method<&set_dof_pos>("set_dof_pos", "(data, position)",
                            "Set the DoF positions of the joint.\n\n"
                            "One run of num_dof_pos values per selected world; a ball joint's "
                            "quaternion must be of unit length.")
      .method<&set_dof_vel>("set_dof_vel", "(data, velocity)",
                            "Set the DoF velocities of the joint.\n\n"
                            "One run of num_dof_vel values per selected world.")
      .method<&get_armature_override>(
          "get_armature_override", "(data)",
          "Get the armature override value from the scene data.\n\n"
          "Returns:\n    NDArray[float]: data.shape; the model's value where none is set.")
      .method<&set_armature_override>(
          "set_armature_override", "(data, armature)",
          string("Override the armature value of the joint.") + kOverrideShapes)
      .method<&get_frictionloss_override>(
          "get_frictionloss_override", "(data)",
          "Get the friction loss override value from the scene data.\n\n"
          "Returns:\n    NDArray[float]: data.shape; the model's value where none is set.")
      .method<&set_frictionloss_override>(
          "set_frictionloss_override", "(data, frictionloss)",
          string("Override the friction loss value of the joint.") + kOverrideShapes);
}

}  // namespace kavelune_python
