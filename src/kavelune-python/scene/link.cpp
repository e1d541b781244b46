// `Link`: a handle on one link of the model. Its properties read the
// high-level model (the link tree, name, body, geoms, local pose); its world
// getters read each selected world's transforms and velocities through the
// link-frame rule (the carrying low-level link or mocap entry composed with
// the link's offset).

#include <cmath>

#include <pybind11/numpy.h>

#include "kavelune-core/data/kinematics.h"
#include "kavelune-hl/model/link.h"
#include "kavelune-python/scene/geom_link.h"

namespace py = pybind11;

namespace kavelune_python {

std::array<Real, 4> rotation_quat(const kavelune_core::Mat3& m) {
  const Real tr = m(0, 0) + m(1, 1) + m(2, 2);
  if (tr > 0) {
    const Real s = Real(2) * std::sqrt(tr + 1);
    return {(m(2, 1) - m(1, 2)) / s, (m(0, 2) - m(2, 0)) / s, (m(1, 0) - m(0, 1)) / s, s / 4};
  }
  if (m(0, 0) > m(1, 1) && m(0, 0) > m(2, 2)) {
    const Real s = Real(2) * std::sqrt(1 + m(0, 0) - m(1, 1) - m(2, 2));
    return {-s / 4, -(m(0, 1) + m(1, 0)) / s, -(m(0, 2) + m(2, 0)) / s, (m(1, 2) - m(2, 1)) / s};
  }
  if (m(1, 1) > m(2, 2)) {
    const Real s = Real(2) * std::sqrt(1 + m(1, 1) - m(0, 0) - m(2, 2));
    return {-(m(0, 1) + m(1, 0)) / s, -s / 4, -(m(1, 2) + m(2, 1)) / s, (m(2, 0) - m(0, 2)) / s};
  }
  const Real s = Real(2) * std::sqrt(1 + m(2, 2) - m(0, 0) - m(1, 1));
  return {-(m(0, 2) + m(2, 0)) / s, -(m(1, 2) + m(2, 1)) / s, -s / 4, (m(0, 1) - m(1, 0)) / s};
}

namespace {

using kavelune_core::data::GlobalTransforms;
using kavelune_hl::ApparentLink;
using kavelune_hl::RigidTransform;
using EntitySelf = Self<EntityValue>;

kavelune_hl::Link handle(const EntitySelf& self) {
  return kavelune_hl::Link::of(*model_of(self->model).model, self->index);
}
const ApparentLink& record(const EntitySelf& self) {
  return handle(self).record();
}

Owned array_of(std::initializer_list<Real> values) {
  py::array_t<Real> a(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), a.mutable_data());
  return Owned{a.release().ptr()};
}

// --- model properties -------------------------------------------------------

std::optional<std::string> link_name(const EntitySelf& self) {
  return record(self).name;
}
Owned link_body(const EntitySelf& self) {
  const auto& bodies = model_of(self->model).bodies;
  const std::size_t b = record(self).body;
  kavel_utils::check_index(b, bodies.size(), "body objects");
  return Owned{bodies[b].new_reference()};
}
Owned link_parent(const EntitySelf& self) {
  const std::optional<kavelune_hl::Index> p = record(self).parent;
  if (!p) return Owned{Py_NewRef(Py_None)};
  const auto& links = model_of(self->model).links;
  kavel_utils::check_index(*p, links.size(), "link objects");
  return Owned{links[*p].new_reference()};
}
// The model's own objects at `indices`, in order.
Owned objects_at(const std::vector<PyRef>& all, std::span<const kavelune_hl::Index> indices,
                 const char* what) {
  std::vector<PyRef> picked;
  picked.reserve(indices.size());
  for (kavelune_hl::Index i : indices) {
    kavel_utils::check_index(i, all.size(), what);
    picked.push_back(all[i]);
  }
  return Owned{new_list(picked)};
}
Owned link_children(const EntitySelf& self) {
  return objects_at(model_of(self->model).links, record(self).children, "link objects");
}
Owned link_geoms(const EntitySelf& self) {
  return objects_at(model_of(self->model).geoms, record(self).geoms, "geom objects");
}
Owned link_local_pose(const EntitySelf& self) {
  const ApparentLink& l = record(self);
  const kavelune_hl::Quat& q = l.local_rotation;
  const kavelune_hl::Vec3& t = l.local_translation;
  return array_of({t.x(), t.y(), t.z(), q.x(), q.y(), q.z(), q.w()});
}
std::size_t link_num_joints(const EntitySelf& self) {
  const ApparentLink& l = record(self);
  return l.has_joints ? l.joint_count : 0;
}
std::vector<std::size_t> link_joint_indices(const EntitySelf& self) {
  const ApparentLink& l = record(self);
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < link_num_joints(self); ++i) out.push_back(l.first_joint + i);
  return out;
}
Owned link_joints(const EntitySelf& self) {
  const std::vector<std::size_t> idx = link_joint_indices(self);
  return objects_at(model_of(self->model).joints, {idx.data(), idx.size()}, "joint objects");
}
Owned link_get_joint(const EntitySelf& self, const U64& index) {
  const std::size_t n = link_num_joints(self);
  if (index.value >= n) return Owned{Py_NewRef(Py_None)};
  const auto& joints = model_of(self->model).joints;
  const std::size_t j = record(self).first_joint + index.value;
  kavel_utils::check_index(j, joints.size(), "joint objects");
  return Owned{joints[j].new_reference()};
}

// --- world state ------------------------------------------------------------

// One row of `Item...` values per selected world, filled from the link's
// world transform (or its velocity) in that world.
template <std::size_t... Item, class Fill>
Owned link_rows(const EntitySelf& self, const DataRef& data, Fill&& fill) {
  check_same_model(model_of(self->model), *data);
  const kavelune_hl::Link link = handle(self);
  const std::size_t item[] = {Item...};
  return Owned{batch_get(
      *data->worlds, data->selection, item, nullptr,
      [&](std::size_t, const AnySet& w, std::span<Real> row) { fill(link, w, row.data()); })};
}
RigidTransform pose_in(const kavelune_hl::Link& link, const AnySet& w) {
  return link.pose_from_transforms(w.get_data<GlobalTransforms>().items);
}

Owned get_pose(const EntitySelf& self, const DataRef& data) {
  return link_rows<7>(self, data, [](const kavelune_hl::Link& link, const AnySet& w, Real* o) {
    const RigidTransform x = pose_in(link, w);
    const std::array<Real, 4> q = rotation_quat(x.R);
    o[0] = x.t.x(), o[1] = x.t.y(), o[2] = x.t.z();
    std::copy(q.begin(), q.end(), o + 3);
  });
}
Owned get_position(const EntitySelf& self, const DataRef& data) {
  return link_rows<3>(self, data, [](const kavelune_hl::Link& link, const AnySet& w, Real* o) {
    const RigidTransform x = pose_in(link, w);
    o[0] = x.t.x(), o[1] = x.t.y(), o[2] = x.t.z();
  });
}
Owned get_rotation(const EntitySelf& self, const DataRef& data) {
  return link_rows<4>(self, data, [](const kavelune_hl::Link& link, const AnySet& w, Real* o) {
    const std::array<Real, 4> q = rotation_quat(pose_in(link, w).R);
    std::copy(q.begin(), q.end(), o);
  });
}
Owned get_rotation_mat(const EntitySelf& self, const DataRef& data) {
  return link_rows<3, 3>(self, data, [](const kavelune_hl::Link& link, const AnySet& w, Real* o) {
    const RigidTransform x = pose_in(link, w);
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) o[3 * r + c] = x.R(r, c);
    }
  });
}
Owned get_linear_velocity(const EntitySelf& self, const DataRef& data) {
  return link_rows<3>(self, data, [](const kavelune_hl::Link& link, const AnySet& w, Real* o) {
    const std::array<Real, 6> v = link.world_velocity(w);
    std::copy_n(v.begin() + 3, 3, o);
  });
}
Owned get_angular_velocity(const EntitySelf& self, const DataRef& data) {
  return link_rows<3>(self, data, [](const kavelune_hl::Link& link, const AnySet& w, Real* o) {
    const std::array<Real, 6> v = link.world_velocity(w);
    std::copy_n(v.begin(), 3, o);
  });
}

}  // namespace

void add_link_members(ClassBuilder<EntityValue>& b) {
  b.property<&link_name>("name", "Optional[str]: The name of the link.")
      .property<&link_body>("body", "Body: The body that this link belongs to.")
      .property<&link_parent>("parent", "Optional[Link]: The parent link; None for a root link.")
      .property<&link_children>("children", "List[Link]: The direct child links, in model order.")
      .property<&link_geoms>("geoms",
                             "List[Geom]: The geoms attached to this link, in model order.")
      .property<&link_local_pose>(
          "local_pose",
          "NDArray[float]: The initial pose relative to the parent link (or the world for a "
          "root link), [x, y, z, i, j, k, w].")
      .property<&link_num_joints>("num_joints", "int: The number of joints of this link.")
      .property<&link_joint_indices>(
          "joint_indices",
          "List[int]: The indices of this link's joints in :func:`kavelune.SceneModel.joints`.")
      .method<&link_joints>("joints", "()",
                            "Get the joints of this link.\n\n"
                            "Returns:\n    List[Joint]: The joints, in index order.")
      .method<&link_get_joint>("get_joint", "(index)",
                               "Get a joint of this link by its position in the link's joints.\n\n"
                               "Returns:\n    Optional[Joint]: None when there is no such joint.")
      .method<&get_pose>("get_pose", "(data)",
                         "Get the world pose of the link.\n\n"
                         "Returns:\n    NDArray[float]: (*data.shape, 7), [x, y, z, i, j, k, w].")
      .method<&get_position>("get_position", "(data)",
                             "Get the world position of the link.\n\n"
                             "Returns:\n    NDArray[float]: (*data.shape, 3).")
      .method<&get_rotation>("get_rotation", "(data)",
                             "Get the world rotation of the link as a quaternion.\n\n"
                             "Returns:\n    NDArray[float]: (*data.shape, 4), [i, j, k, w].")
      .method<&get_rotation_mat>(
          "get_rotation_mat", "(data)",
          "Get the world rotation of the link as a rotation matrix.\n\n"
          "Returns:\n    NDArray[float]: (*data.shape, 3, 3); column c is the world direction of "
          "the link's c-th axis.")
      .method<&get_linear_velocity>("get_linear_velocity", "(data)",
                                    "Get the world linear velocity of the link's frame origin.\n\n"
                                    "Returns:\n    NDArray[float]: (*data.shape, 3).")
      .method<&get_angular_velocity>("get_angular_velocity", "(data)",
                                     "Get the world angular velocity of the link.\n\n"
                                     "Returns:\n    NDArray[float]: (*data.shape, 3).");
  add_link_push_members(b);
}

}  // namespace kavelune_python
