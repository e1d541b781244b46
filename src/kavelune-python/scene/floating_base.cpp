// `FloatingBase` and `Mocap.set_pose`: the seven getters and five setters of
// a floating base's dof runs in every selected world, and the mocap pose
// write. Every method is a row of the world-batch core; setters take exactly
// one chunk per selected world (no broadcast) and check every chunk before
// any world is written.
//
// Quaternions are stored [i, j, k, w]; the local angular velocity is what a
// world stores, the global one is computed from it and the normalised
// orientation on every read and write.

#include <cmath>

#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/scene.h"
#include "kavelune-hl/model/apparent_model.h"
#include "kavelune-hl/model/link.h"
#include "kavelune-python/scene/scene_classes.h"

namespace kavelune_python {
namespace {

namespace km = kavelune_core::model;
using kavelune_core::data::DofKinematics;
using kavelune_hl::ApparentModel;
using EntitySelf = Self<EntityValue>;

struct BaseSlots {
  std::size_t p = 0;
  std::size_t v = 0;
};

BaseSlots slots_of(const EntitySelf& self) {
  const AnySet& m = *model_of(self->model).model;
  const ApparentModel& am = m.get<ApparentModel>();
  const km::SceneJoint& j =
      m.get<km::LowPhyScene>().joints.at(am.floating_bases.at(self->index).low_joint);
  return {j.dof_pos_index, j.dof_vel_index};
}

// q / |q| for q = [i, j, k, w].
std::array<Real, 4> normalised(const Real* q) {
  const Real n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  return {q[0] / n, q[1] / n, q[2] / n, q[3] / n};
}

// a rotated by the unit quaternion q ([i, j, k, w]), or by its conjugate.
void rotate(const std::array<Real, 4>& q, const Real* a, Real* out, bool inverse) {
  const Real s = inverse ? Real(-1) : Real(1);
  const Real u[3] = {s * q[0], s * q[1], s * q[2]};
  const Real w = q[3];
  const auto cross = [](const Real* x, const Real* y, Real* r) {
    r[0] = x[1] * y[2] - x[2] * y[1];
    r[1] = x[2] * y[0] - x[0] * y[2];
    r[2] = x[0] * y[1] - x[1] * y[0];
  };
  Real t[3];
  cross(u, a, t);
  for (Real& c : t) c *= 2;
  Real ut[3];
  cross(u, t, ut);
  for (int i = 0; i < 3; ++i) out[i] = a[i] + w * t[i] + ut[i];
}

// A quaternion given by a caller: finite and not (nearly) zero, so that the
// normalisation cannot store NaN.
std::optional<std::string> check_quaternion(const Real* q) {
  for (int i = 0; i < 4; ++i) {
    if (!std::isfinite(q[i])) return std::string("quaternion components must be finite");
  }
  const Real n2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  if (n2 < Real(1e-12)) return std::string("quaternion must be non-zero");
  return std::nullopt;
}

std::optional<std::string> no_check(std::span<const Real>) {
  return std::nullopt;
}

// --- getters ----------------------------------------------------------------

template <std::size_t K, class Fill>
Owned base_get(const EntitySelf& self, const DataRef& data, Fill&& fill) {
  check_same_model(model_of(self->model), *data);
  const BaseSlots s = slots_of(self);
  const std::size_t item[] = {K};
  return Owned{batch_get(*data->worlds, data->selection, item, nullptr,
                         [&](std::size_t, const AnySet& w, std::span<Real> row) {
                           const DofKinematics& d = w.get<DofKinematics>();
                           kavel_utils::check_index(s.p + 6, d.dof_pos.size(), "dof pos");
                           kavel_utils::check_index(s.v + 5, d.dof_vel.size(), "dof vel");
                           fill(d.dof_pos.data() + s.p, d.dof_vel.data() + s.v, row.data());
                         })};
}

Owned get_dof_pos(const EntitySelf& self, const DataRef& data) {
  return base_get<7>(self, data, [](const Real* p, const Real*, Real* o) { std::copy_n(p, 7, o); });
}
Owned get_dof_vel(const EntitySelf& self, const DataRef& data) {
  return base_get<6>(self, data, [](const Real*, const Real* v, Real* o) { std::copy_n(v, 6, o); });
}
Owned get_translation(const EntitySelf& self, const DataRef& data) {
  return base_get<3>(self, data, [](const Real* p, const Real*, Real* o) { std::copy_n(p, 3, o); });
}
Owned get_rotation(const EntitySelf& self, const DataRef& data) {
  return base_get<4>(self, data, [](const Real* p, const Real*, Real* o) {
    const auto q = normalised(p + 3);
    std::copy(q.begin(), q.end(), o);
  });
}
Owned get_global_linear_velocity(const EntitySelf& self, const DataRef& data) {
  return base_get<3>(self, data, [](const Real*, const Real* v, Real* o) { std::copy_n(v, 3, o); });
}
Owned get_local_angular_velocity(const EntitySelf& self, const DataRef& data) {
  return base_get<3>(self, data,
                     [](const Real*, const Real* v, Real* o) { std::copy_n(v + 3, 3, o); });
}
Owned get_global_angular_velocity(const EntitySelf& self, const DataRef& data) {
  return base_get<3>(self, data, [](const Real* p, const Real* v, Real* o) {
    rotate(normalised(p + 3), v + 3, o, false);
  });
}

// --- setters ----------------------------------------------------------------

template <std::size_t K, class Check, class Write>
void base_set(const EntitySelf& self, const DataMut& data, const Obj& value, Check&& check,
              Write&& write) {
  check_same_model(model_of(self->model), *data);
  const BaseSlots s = slots_of(self);
  SetterRows rows = read_chunked_rows(value.obj, *data->worlds, data->selection, K,
                                      "the floating base takes no empty values");
  batch_set(*data->worlds, data->selection, rows, check, [&](AnySet& w, std::span<const Real> row) {
    DofKinematics& d = w.get_mut<DofKinematics>();
    kavel_utils::check_index(s.p + 6, d.dof_pos.size(), "dof pos");
    kavel_utils::check_index(s.v + 5, d.dof_vel.size(), "dof vel");
    write(d, s, row.data());
  });
}

void set_translation(const EntitySelf& self, const DataMut& data, const Obj& translation) {
  base_set<3>(self, data, translation, no_check, [](DofKinematics& d, BaseSlots s, const Real* r) {
    kavelune_core::data::write_f32_range(d.dof_pos, s.p, std::span(r, 3));
  });
}
void set_rotation(const EntitySelf& self, const DataMut& data, const Obj& quat) {
  base_set<4>(
      self, data, quat, [](std::span<const Real> row) { return check_quaternion(row.data()); },
      [](DofKinematics& d, BaseSlots s, const Real* r) {
        const auto q = normalised(r);
        kavelune_core::data::write_f32_range(d.dof_pos, s.p + 3, q);
      });
}
void set_global_linear_velocity(const EntitySelf& self, const DataMut& data, const Obj& vel) {
  base_set<3>(self, data, vel, no_check, [](DofKinematics& d, BaseSlots s, const Real* r) {
    std::copy_n(r, 3, d.dof_vel.begin() + static_cast<std::ptrdiff_t>(s.v));
  });
}
void set_local_angular_velocity(const EntitySelf& self, const DataMut& data, const Obj& vel) {
  base_set<3>(self, data, vel, no_check, [](DofKinematics& d, BaseSlots s, const Real* r) {
    std::copy_n(r, 3, d.dof_vel.begin() + static_cast<std::ptrdiff_t>(s.v + 3));
  });
}
void set_global_angular_velocity(const EntitySelf& self, const DataMut& data, const Obj& vel) {
  base_set<3>(self, data, vel, no_check, [](DofKinematics& d, BaseSlots s, const Real* r) {
    rotate(normalised(d.dof_pos.data() + s.p + 3), r, d.dof_vel.data() + s.v + 3, true);
  });
}

// --- properties -------------------------------------------------------------

std::optional<std::string> base_name(const EntitySelf& self) {
  return model_of(self->model).model->get<ApparentModel>().floating_bases.at(self->index).name;
}
std::size_t dof_pos_start(const EntitySelf& self) {
  return slots_of(self).p;
}
std::size_t dof_vel_start(const EntitySelf& self) {
  return slots_of(self).v;
}
Owned index_list(std::size_t start, std::size_t n) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(n));
  if (list == nullptr) throw PyErrorSet{};
  for (std::size_t i = 0; i < n; ++i) {
    PyObject* v = PyLong_FromSize_t(start + i);
    if (v == nullptr) {
      Py_DECREF(list);
      throw PyErrorSet{};
    }
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), v);
  }
  return Owned{list};
}
Owned dof_pos_indices(const EntitySelf& self) {
  return index_list(slots_of(self).p, 7);
}
Owned dof_vel_indices(const EntitySelf& self) {
  return index_list(slots_of(self).v, 6);
}

// --- Mocap ------------------------------------------------------------------

void mocap_set_pose(const EntitySelf& self, const DataMut& data, const Obj& pose) {
  const AnySet& m = *model_of(self->model).model;
  check_same_model(model_of(self->model), *data);
  const kavelune_hl::Link link =
      kavelune_hl::Link::of(m, m.get<ApparentModel>().bodies.at(self->index).root_link);
  SetterRows rows =
      read_chunked_rows(pose.obj, *data->worlds, data->selection, 7, "a pose takes 7 values");
  batch_set(
      *data->worlds, data->selection, rows,
      [](std::span<const Real> row) { return check_quaternion(row.data() + 3); },
      [&](AnySet& w, std::span<const Real> r) {
        const auto q = normalised(r.data() + 3);
        link.set_pose_unchecked(w, kavelune_hl::Quat(q[3], q[0], q[1], q[2]),
                                kavelune_hl::Vec3(r[0], r[1], r[2]));
      });
}

constexpr char kGetterNote[] = "\n\nReturns:\n    NDArray[float]: (*data.shape, ";
constexpr char kSetterNote[] =
    "\n\nOne chunk of values per selected world, in selection order. No forward kinematics is "
    "run: link poses follow at the next forward_kinematic or step.";

// The model's own Body object of the mocap's body.
Owned mocap_body(const Self<EntityValue>& self) {
  return Owned{model_of(self->model).bodies.at(self->index).new_reference()};
}

}  // namespace

void add_floating_base_members(ClassBuilder<EntityValue>& b) {
  using std::string;
  const auto getter = [](const char* text, const char* tail) {
    return string(text) + kGetterNote + tail;
  };
  b.property<&base_name>("name", "Optional[str]: The name of the floating base.")
      .property<&dof_pos_start>("dof_pos_start",
                                "int: The index of the first DoF position in SceneData.dof_pos.")
      .property<&dof_vel_start>("dof_vel_start",
                                "int: The index of the first DoF velocity in SceneData.dof_vel.")
      .property<&dof_pos_indices>("dof_pos_indices",
                                  "List[int]: The 7 indices of the DoF positions.")
      .property<&dof_vel_indices>("dof_vel_indices",
                                  "List[int]: The 6 indices of the DoF velocities.")
      .method<&get_dof_pos>("get_dof_pos", "(data)",
                            getter("Get the DoF positions [x, y, z, i, j, k, w] as stored.", "7)."))
      .method<&get_dof_vel>(
          "get_dof_vel", "(data)",
          getter("Get the DoF velocities: world linear, then local angular.", "6)."))
      .method<&get_translation>("get_translation", "(data)",
                                getter("Get the translation in the world frame.", "3)."))
      .method<&get_rotation>("get_rotation", "(data)",
                             getter("Get the orientation, normalised, as [i, j, k, w].", "4)."))
      .method<&get_global_linear_velocity>(
          "get_global_linear_velocity", "(data)",
          getter("Get the linear velocity in the world frame.", "3)."))
      .method<&get_local_angular_velocity>(
          "get_local_angular_velocity", "(data)",
          getter("Get the angular velocity in the floating base's frame.", "3)."))
      .method<&get_global_angular_velocity>(
          "get_global_angular_velocity", "(data)",
          getter("Get the angular velocity in the world frame.", "3)."))
      .method<&set_translation>("set_translation", "(data, translation)",
                                string("Set the translation [x, y, z].") + kSetterNote)
      .method<&set_rotation>("set_rotation", "(data, quat)",
                             string("Set the orientation [i, j, k, w]; it is normalised and must "
                                    "be finite and non-zero.") +
                                 kSetterNote)
      .method<&set_global_linear_velocity>(
          "set_global_linear_velocity", "(data, vel)",
          string("Set the linear velocity in the world frame.") + kSetterNote)
      .method<&set_local_angular_velocity>(
          "set_local_angular_velocity", "(data, vel)",
          string("Set the angular velocity in the floating base's frame.") + kSetterNote)
      .method<&set_global_angular_velocity>(
          "set_global_angular_velocity", "(data, vel)",
          string("Set the angular velocity in the world frame; it is stored in the base's frame "
                 "using the orientation at the time of the call.") +
              kSetterNote);
}

void add_mocap_members(ClassBuilder<EntityValue>& b) {
  b.property<&mocap_body>("body", "Body: The body associated with this mocap.")
      .method<&mocap_set_pose>(
          "set_pose", "(data, pose)",
          "Set the pose [x, y, z, i, j, k, w] of the mocap body in every selected world.\n\n"
          "The quaternion is normalised and must be finite and non-zero. One chunk of 7 values per "
          "selected world; the body's pose shows at once, its dofs are untouched.");
}

}  // namespace kavelune_python
