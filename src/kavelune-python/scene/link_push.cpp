// What a script changes on a link per world: its mass, centre of mass and
// rotational inertia (copies of the model's inertia tables made in the world
// on its first accepted override; the step reads the world's copies), and
// external forces and torques added to the world's accumulated link forces,
// which the next step applies and clears.
//
// Override values that fail their rule skip their world silently; shapes
// are checked before any world is touched. External pushes have no
// broadcast: a batch takes exactly one row per selected world.

#include <cmath>

#include <pybind11/numpy.h>

#include "kavelune-core/data/dynamics.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/world_override.h"
#include "kavelune-hl/model/link.h"
#include "kavelune-python/layer/shape_check.h"
#include "kavelune-python/scene/geom_link.h"

namespace py = pybind11;

namespace kavelune_python {
namespace {

namespace km = kavelune_core::model;
using kavelune_core::Mat3;
using kavelune_core::Vec3;
using kavelune_core::data::DynamicsData;
using kavelune_core::data::GlobalTransforms;
using kavelune_hl::ApparentLinkInertias;
using kavelune_hl::LinkLower;
using EntitySelf = Self<EntityValue>;

const AnySet& model_set(const EntitySelf& self) {
  return *model_of(self->model).model;
}
kavelune_hl::Link handle(const EntitySelf& self) {
  return kavelune_hl::Link::of(model_set(self), self->index);
}

// --- inertial properties ----------------------------------------------------

const km::LinkInertia& inertia_in(const AnySet& m, const AnySet& w, std::size_t link) {
  const auto* table = km::override_or_model<ApparentLinkInertias>(m, w);
  if (table == nullptr) table = &m.get<ApparentLinkInertias>();  // "Type not found"
  kavel_utils::check_index(link, table->items.size(), "apparent link inertia");
  return table->items[link];
}
// The inertia about the centre of mass as [Ixx, Iyy, Izz, Ixy, Ixz, Iyz].
std::array<Real, 6> inertia_about_com(const km::LinkInertia& e) {
  const Vec3 c = kavelune_hl::link_center_of_mass(e);
  const Mat3 I = e.rotational() - e.mass * (c.squaredNorm() * Mat3::Identity() - c * c.transpose());
  return {I(0, 0), I(1, 1), I(2, 2), I(0, 1), I(0, 2), I(1, 2)};
}

double link_mass(const EntitySelf& self) {
  const AnySet& m = model_set(self);
  return inertia_in(m, m, self->index).mass;
}
Owned link_center_of_mass(const EntitySelf& self) {
  const AnySet& m = model_set(self);
  const Vec3 c = kavelune_hl::link_center_of_mass(inertia_in(m, m, self->index));
  py::array_t<Real> a(3);
  std::copy(c.data(), c.data() + 3, a.mutable_data());
  return Owned{a.release().ptr()};
}

template <std::size_t... Item, class Fill>
Owned inertia_rows(const EntitySelf& self, const DataRef& data, Fill&& fill) {
  check_same_model(model_of(self->model), *data);
  const AnySet& m = model_set(self);
  const std::size_t link = handle(self).index;
  const std::array<std::size_t, sizeof...(Item)> item{Item...};
  return Owned{batch_get(*data->worlds, data->selection, item, nullptr,
                         [&](std::size_t, const AnySet& w, std::span<Real> row) {
                           fill(inertia_in(m, w, link), row.data());
                         })};
}
Owned get_mass_override(const EntitySelf& self, const DataRef& data) {
  return inertia_rows<>(self, data, [](const km::LinkInertia& e, Real* o) { o[0] = e.mass; });
}
Owned get_center_of_mass_override(const EntitySelf& self, const DataRef& data) {
  return inertia_rows<3>(self, data, [](const km::LinkInertia& e, Real* o) {
    const Vec3 c = kavelune_hl::link_center_of_mass(e);
    std::copy(c.data(), c.data() + 3, o);
  });
}
Owned get_inertia_override(const EntitySelf& self, const DataRef& data) {
  return inertia_rows<6>(self, data, [](const km::LinkInertia& e, Real* o) {
    const std::array<Real, 6> I = inertia_about_com(e);
    std::copy(I.begin(), I.end(), o);
  });
}

// Per-world values are read in row order whatever the array's memory order:
// a strided array is copied into order first.
py::object in_row_order(PyObject* value) {
  py::object v = py::reinterpret_borrow<py::object>(value);
  if (py::isinstance<py::array>(v) &&
      (py::reinterpret_borrow<py::array>(v).flags() & py::array::c_style) == 0) {
    v = v.attr("copy")();
  }
  return v;
}

// Runs apply(link, world, row) for every selected world; the link method
// itself refuses values that fail its rule (the world is then unchanged).
template <class Apply>
void override_worlds(const EntitySelf& self, const DataMut& data, const SetterRows& rows,
                     Apply&& apply) {
  const kavelune_hl::Link link = handle(self);
  batch_set(
      *data->worlds, data->selection, rows,
      [](std::span<const Real>) { return std::optional<std::string>(); },
      [&](AnySet& w, std::span<const Real> row) { apply(link, w, row); });
}

void set_mass_override(const EntitySelf& self, const DataMut& data, const Obj& mass) {
  check_same_model(model_of(self->model), *data);
  SetterRows rows = read_scalar_rows(mass.obj, "mass", *data->worlds, data->selection);
  override_worlds(self, data, rows,
                  [](const kavelune_hl::Link& link, AnySet& w, std::span<const Real> v) {
                    link.set_mass_override(v[0], w);
                  });
}
void set_center_of_mass_override(const EntitySelf& self, const DataMut& data, const Obj& com) {
  check_same_model(model_of(self->model), *data);
  SetterRows rows = read_setter_rows(com.obj, "center_of_mass", *data->worlds, data->selection, 3);
  override_worlds(self, data, rows,
                  [](const kavelune_hl::Link& link, AnySet& w, std::span<const Real> v) {
                    link.set_center_of_mass_override(Vec3(v[0], v[1], v[2]), w);
                  });
}
void set_inertia_override(const EntitySelf& self, const DataMut& data, const Obj& inertia) {
  check_same_model(model_of(self->model), *data);
  py::object ordered = in_row_order(inertia.obj);
  SetterRows rows = read_setter_rows(ordered.ptr(), "inertia", *data->worlds, data->selection, 6);
  override_worlds(self, data, rows,
                  [](const kavelune_hl::Link& link, AnySet& w, std::span<const Real> v) {
                    link.set_inertia_override({v[0], v[1], v[2], v[3], v[4], v[5]}, w);
                  });
}

// The unit quaternion of [x, y, z, w], or nothing when a component is not
// finite or the squared norm is below 1e-12.
std::optional<kavelune_hl::Quat> unit_quat(std::span<const Real> q) {
  for (Real v : q) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  const Real n2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  if (!(n2 >= Real(1e-12))) return std::nullopt;
  const Real n = std::sqrt(n2);
  return kavelune_hl::Quat(q[3] / n, q[0] / n, q[1] / n, q[2] / n);
}

void set_principal_inertia_override(const EntitySelf& self, const DataMut& data,
                                    const Obj& principal_moments, const Obj& principal_axes) {
  check_same_model(model_of(self->model), *data);
  py::object moments_v = in_row_order(principal_moments.obj);
  py::object axes_v = in_row_order(principal_axes.obj);
  SetterRows moments =
      read_setter_rows(moments_v.ptr(), "principal_moments", *data->worlds, data->selection, 3);
  SetterRows axes =
      read_setter_rows(axes_v.ptr(), "principal_axes", *data->worlds, data->selection, 4);
  // A broadcast quaternion that fails is refused for every world at once.
  if (!axes.per_world && !unit_quat(axes.row(0))) return;
  const kavelune_hl::Link link = handle(self);
  WorldsView view(*data->worlds, data->selection, true);
  run_worlds(view, [&](std::size_t p, AnySet& w) {
    const std::optional<kavelune_hl::Quat> q = unit_quat(axes.row(p));
    if (!q) return;
    const std::span<const Real> d = moments.row(p);
    link.set_principal_inertia_override(Vec3(d[0], d[1], d[2]), *q, w);
  });
}

// --- external force and torque ----------------------------------------------

// Rows of three for a push: one for a single world, exactly one per selected
// world for a batch (a single row for several worlds is refused, since a
// push meant for one world must not land in all of them).
SetterRows push_rows(PyObject* value, const char* name, const SceneDataValue& d) {
  SetterRows rows = read_setter_rows(value, name, *d.worlds, d.selection, 3);
  const std::vector<std::size_t> b = batch_shape(*d.worlds, d.selection);
  if (!b.empty() && !rows.per_world && b[0] != 1) {
    const std::size_t expected[] = {b[0], 3};
    std::vector<std::size_t> got;
    py::array a = py::reinterpret_borrow<py::array>(rows.array);
    for (py::ssize_t i = 0; i < a.ndim(); ++i) got.push_back(static_cast<std::size_t>(a.shape(i)));
    throw PyRaise{PyExc_ValueError, "expected one row per selected world: " + shape_text(expected) +
                                        ", got " + shape_text(got)};
  }
  return rows;
}

// The low-level link that takes the push and its world rotation; nothing for
// a mocap link.
struct PushTarget {
  std::size_t link = 0;
  Mat3 R = Mat3::Identity();
};
std::optional<PushTarget> push_target(const LinkLower& l, const AnySet& w) {
  if (l.ty == LinkLower::Ty::Mocap) return std::nullopt;
  const auto& transforms = w.get_data<GlobalTransforms>().items;
  const std::size_t k = l.carrier();
  kavel_utils::check_index(k, transforms.size(), "link transform");
  return PushTarget{k, kavelune_hl::link_to_world(transforms[k]).R};
}
// A vector given in the link's frame (local) or in world axes, in the axes
// of the low-level link that carries the link.
Vec3 in_carrier_axes(const LinkLower& l, const Mat3& R, const Vec3& v, bool local) {
  if (!local) return R.transpose() * v;
  return l.local ? Vec3(l.local->R * v) : v;
}
void add_force(AnySet& w, std::size_t link, const Vec3& moment, const Vec3& force) {
  kavelune_core::Vec6 f;
  f << moment, force;
  w.get_mut<DynamicsData>().add_link_force(link, f);
}
Vec3 vec_of(std::span<const Real> r) {
  return Vec3(r[0], r[1], r[2]);
}

void add_external_force(const EntitySelf& self, const DataMut& data, const Obj& force,
                        const OrNone<Obj>& point, const Opt<Bool>& local) {
  check_same_model(model_of(self->model), *data);
  const bool in_link_frame = local.get_or(true);
  SetterRows forces = push_rows(force.obj, "force", *data);
  std::optional<SetterRows> points;
  if (point.value) points.emplace(push_rows(point.value->obj, "point", *data));
  const LinkLower lower = handle(self).lower();
  WorldsView view(*data->worlds, data->selection, true);
  run_worlds(view, [&](std::size_t p, AnySet& w) {
    const std::optional<PushTarget> t = push_target(lower, w);
    if (!t) return;
    const Vec3 f = in_carrier_axes(lower, t->R, vec_of(forces.row(p)), in_link_frame);
    Vec3 moment = Vec3::Zero();
    if (points) {
      // The point is always in the link's own frame.
      const Vec3 at = lower.transform_point(vec_of(points->row(p)));
      moment = at.cross(f);
    }
    add_force(w, t->link, moment, f);
  });
}

void add_external_torque(const EntitySelf& self, const DataMut& data, const Obj& torque,
                         const Opt<Bool>& local) {
  check_same_model(model_of(self->model), *data);
  const bool in_link_frame = local.get_or(true);
  SetterRows torques = push_rows(torque.obj, "torque", *data);
  const LinkLower lower = handle(self).lower();
  WorldsView view(*data->worlds, data->selection, true);
  run_worlds(view, [&](std::size_t p, AnySet& w) {
    const std::optional<PushTarget> t = push_target(lower, w);
    if (!t) return;
    add_force(w, t->link, in_carrier_axes(lower, t->R, vec_of(torques.row(p)), in_link_frame),
              Vec3::Zero());
  });
}

}  // namespace

void add_link_push_members(ClassBuilder<EntityValue>& b) {
  constexpr const char* kShapes =
      "\n\nThe value has the item shape for every selected world, or one row per selected world "
      "(*data.shape, ...). A value that fails its rule leaves its world unchanged.";
  b.property<&link_mass>("mass", "float: The mass of the link in the model.")
      .property<&link_center_of_mass>(
          "center_of_mass", "NDArray[float]: The model's centre of mass in the link frame, (3,).")
      .method<&get_mass_override>("get_mass_override", "(data)",
                                  "Get the mass of the link in each selected world.\n\n"
                                  "Returns:\n    NDArray[float]: data.shape.")
      .method<&set_mass_override>(
          "set_mass_override", "(data, mass)",
          std::string("Override the mass of the link; the centre of mass and the inertia about "
                      "it stay. The mass must be finite and positive.") +
              kShapes)
      .method<&get_center_of_mass_override>(
          "get_center_of_mass_override", "(data)",
          "Get the centre of mass of the link in the link frame in each selected world.\n\n"
          "Returns:\n    NDArray[float]: (*data.shape, 3).")
      .method<&set_center_of_mass_override>(
          "set_center_of_mass_override", "(data, center_of_mass)",
          std::string("Override the centre of mass of the link (link frame); the mass and the "
                      "inertia about the centre stay. Every component must be finite.") +
              kShapes)
      .method<&get_inertia_override>(
          "get_inertia_override", "(data)",
          "Get the inertia about the centre of mass in the link frame in each selected world.\n\n"
          "Returns:\n    NDArray[float]: (*data.shape, 6), [Ixx, Iyy, Izz, Ixy, Ixz, Iyz].")
      .method<&set_inertia_override>(
          "set_inertia_override", "(data, inertia)",
          std::string("Override the inertia about the centre of mass, [Ixx, Iyy, Izz, Ixy, Ixz, "
                      "Iyz] in the link frame. Its eigenvalues must be positive and satisfy the "
                      "triangle inequality.") +
              kShapes)
      .method<&set_principal_inertia_override>(
          "set_principal_inertia_override", "(data, principal_moments, principal_axes)",
          std::string("Override the inertia by its principal moments and the quaternion [x, y, "
                      "z, w] that turns the principal axes into the link frame (normalised). A "
                      "single quaternion that is not finite or has a zero norm changes no "
                      "world.") +
              kShapes)
      .method<&add_external_force>(
          "add_external_force", "(data, force, point=None, local=True)",
          "Add a force to the link for the next step, optionally at a point.\n\n"
          "Args:\n"
          "    data (SceneData): The scene data.\n"
          "    force (NDArray[float]): (3,) for one world, (N, 3) one row per selected world.\n"
          "    point (NDArray[float] | None): Where the force acts, in the link frame (also when "
          "`local` is False); the link origin when None.\n"
          "    local (bool): Whether `force` is given in the link frame (True) or in world axes.")
      .method<&add_external_torque>(
          "add_external_torque", "(data, torque, local=True)",
          "Add a torque to the link for the next step.\n\n"
          "Args:\n"
          "    data (SceneData): The scene data.\n"
          "    torque (NDArray[float]): (3,) for one world, (N, 3) one row per selected world.\n"
          "    local (bool): Whether `torque` is given in the link frame (True) or in world "
          "axes.");
}

}  // namespace kavelune_python
