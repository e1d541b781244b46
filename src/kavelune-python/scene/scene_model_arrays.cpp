// The batched array methods of `SceneModel`: link poses, the per-world
// gravity override and the initial dof positions.

#include <cmath>

#include <pybind11/numpy.h>

#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/options.h"
#include "kavelune-hl/model/link.h"
#include "kavelune-python/scene/compile_scene.h"
#include "kavelune-python/scene/geom_link.h"
#include "kavelune-python/scene/scene_classes.h"

namespace py = pybind11;

namespace kavelune_python {
namespace {

namespace km = kavelune_core::model;
using kavelune_core::data::GlobalTransforms;

// The selected links: every link in order, or the given ones checked.
std::vector<std::size_t> resolve_link_indices(const AnySet& model,
                                              const OrNone<Seq<U64>>& indices) {
  const std::size_t n = model.get<kavelune_hl::ApparentModel>().links.size();
  std::vector<std::size_t> out;
  if (!indices.value) {
    for (std::size_t i = 0; i < n; ++i) out.push_back(i);
    return out;
  }
  for (const U64& i : indices.value->value) {
    if (i.value >= n) {
      throw PyRaise{PyExc_ValueError, "link index " + std::to_string(i.value) +
                                          " is out of range (num_links = " + std::to_string(n) +
                                          ")"};
    }
    out.push_back(i.value);
  }
  return out;
}

// One row per selected world of N link blocks; fill(link, world, block)
// writes one link's block.
template <std::size_t... Block, class Fill>
Owned link_array(const ModelSelf& self, const DataRef& data, const OrNone<Seq<U64>>& indices,
                 const Obj& out, Fill&& fill) {
  check_same_model(*self, *data);
  const AnySet& m = *self->model;
  const std::vector<std::size_t> links = resolve_link_indices(m, indices);
  constexpr std::size_t block = (Block * ...);
  const std::size_t item[] = {links.size(), Block...};
  return Owned{batch_get(*data->worlds, data->selection, item, out.obj,
                         [&](std::size_t, const AnySet& w, std::span<Real> row) {
                           for (std::size_t k = 0; k < links.size(); ++k) {
                             fill(kavelune_hl::Link::of(m, links[k]), w, row.data() + block * k);
                           }
                         })};
}

// Position then the quaternion of the very matrix stored (the rule every
// pose getter shares).
void write_pose(const kavelune_hl::Link& link, const AnySet& w, Real* o) {
  const kavelune_hl::RigidTransform x = link.pose_from_transforms(w.get<GlobalTransforms>().items);
  const std::array<Real, 4> q = rotation_quat(x.R);
  o[0] = x.t.x(), o[1] = x.t.y(), o[2] = x.t.z();
  std::copy(q.begin(), q.end(), o + 3);
}
// Linear then angular velocity, world axes.
void write_velocity(const kavelune_hl::Link& link, const AnySet& w, Real* o) {
  const std::array<Real, 6> v = link.world_velocity(w);
  for (int i = 0; i < 3; ++i) {
    o[i] = v[3 + i];
    o[3 + i] = v[i];
  }
}

Owned get_link_poses(const ModelSelf& self, const DataRef& data, const OrNone<Seq<U64>>& indices,
                     const Obj& out) {
  return link_array<7>(self, data, indices, out, write_pose);
}
Owned get_link_rotation_mats(const ModelSelf& self, const DataRef& data,
                             const OrNone<Seq<U64>>& indices, const Obj& out) {
  return link_array<3, 3>(self, data, indices, out,
                          [](const kavelune_hl::Link& link, const AnySet& w, Real* o) {
                            const kavelune_hl::RigidTransform x =
                                link.pose_from_transforms(w.get<GlobalTransforms>().items);
                            for (int r = 0; r < 3; ++r) {
                              for (int c = 0; c < 3; ++c) o[3 * r + c] = x.R(r, c);
                            }
                          });
}
Owned get_link_velocities(const ModelSelf& self, const DataRef& data,
                          const OrNone<Seq<U64>>& indices, const Obj& out) {
  return link_array<6>(self, data, indices, out, write_velocity);
}
Owned get_link_linear_velocities(const ModelSelf& self, const DataRef& data,
                                 const OrNone<Seq<U64>>& indices, const Obj& out) {
  return link_array<3>(self, data, indices, out,
                       [](const kavelune_hl::Link& link, const AnySet& w, Real* o) {
                         const std::array<Real, 6> v = link.world_velocity(w);
                         std::copy_n(v.begin() + 3, 3, o);
                       });
}
Owned get_link_angular_velocities(const ModelSelf& self, const DataRef& data,
                                  const OrNone<Seq<U64>>& indices, const Obj& out) {
  return link_array<3>(self, data, indices, out,
                       [](const kavelune_hl::Link& link, const AnySet& w, Real* o) {
                         const std::array<Real, 6> v = link.world_velocity(w);
                         std::copy_n(v.begin(), 3, o);
                       });
}
Owned get_link_states(const ModelSelf& self, const DataRef& data, const OrNone<Seq<U64>>& indices,
                      const Obj& out) {
  return link_array<13>(self, data, indices, out,
                        [](const kavelune_hl::Link& link, const AnySet& w, Real* o) {
                          write_pose(link, w, o);
                          write_velocity(link, w, o + 7);
                        });
}

Owned get_gravity_override(const ModelSelf& self, const DataRef& data) {
  check_same_model(*self, *data);
  const km::Options& options = self->model->get<km::Options>();
  const std::size_t item[] = {3};
  return Owned{batch_get(*data->worlds, data->selection, item, nullptr,
                         [&](std::size_t, const AnySet& w, std::span<Real> row) {
                           std::array<Real, 3> g = options.gravity;
                           if (options.disable_gravity) {
                             g = {0, 0, 0};
                           } else if (const auto* o = w.try_get<km::GravityOverride>()) {
                             g = o->gravity;
                           }
                           std::copy(g.begin(), g.end(), row.begin());
                         })};
}

// A vector with a NaN or infinite component leaves its world as it was.
void set_gravity_override(const ModelSelf& self, const DataMut& data, const Obj& gravity) {
  check_same_model(*self, *data);
  SetterRows rows = read_setter_rows(gravity.obj, "gravity", *data->worlds, data->selection, 3);
  batch_set(
      *data->worlds, data->selection, rows,
      [](std::span<const Real>) { return std::optional<std::string>(); },
      [](AnySet& w, std::span<const Real> g) {
        if (!std::isfinite(g[0]) || !std::isfinite(g[1]) || !std::isfinite(g[2])) return;
        w.get_or_insert_with<km::GravityOverride>([] { return km::GravityOverride{}; }).gravity = {
            g[0], g[1], g[2]};
      });
}

Owned model_compute_init_dof_pos(const ModelSelf& self) {
  const std::vector<Real> q = compute_init_dof_pos(*self->model);
  py::array_t<Real> a(static_cast<py::ssize_t>(q.size()));
  std::copy(q.begin(), q.end(), a.mutable_data());
  return Owned{a.release().ptr()};
}

}  // namespace

void add_scene_model_array_members(ClassBuilder<SceneModelValue>& b) {
  constexpr const char* kLinkArgs =
      "Args:\n"
      "    data (SceneData): The scene data.\n"
      "    indices (Sequence[int] | None): The links to read, in order; all links when None.\n"
      "    out (NDArray[float] | None): A C-contiguous, writeable array of the result's shape "
      "and dtype to fill in place; the same object is returned.";
  static const std::string poses = std::string(
                                       "Get the world poses of links, [x, y, z, i, j, k, w] each, "
                                       "shape (*data.shape, N, 7).\n\n") +
                                   kLinkArgs;
  static const std::string mats =
      std::string(
          "Get the world rotation matrices of links, shape (*data.shape, N, 3, 3); element [r, c] "
          "is row r, column c.\n\n") +
      kLinkArgs;
  static const std::string vels =
      std::string(
          "Get the world velocities of links, [vx, vy, vz, wx, wy, wz] each, shape "
          "(*data.shape, N, 6).\n\n") +
      kLinkArgs;
  static const std::string lin =
      std::string("Get the world linear velocities of links, shape (*data.shape, N, 3).\n\n") +
      kLinkArgs;
  static const std::string ang =
      std::string("Get the world angular velocities of links, shape (*data.shape, N, 3).\n\n") +
      kLinkArgs;
  static const std::string states = std::string(
                                        "Get the world states of links, the pose then the "
                                        "velocity: [x, y, z, i, j, k, w, vx, vy, "
                                        "vz, wx, wy, wz], shape (*data.shape, N, 13).\n\n") +
                                    kLinkArgs;
  constexpr const char* kSig = "(data, indices=None, out=None)";
  b.method<&get_link_poses>("get_link_poses", kSig, poses)
      .method<&get_link_rotation_mats>("get_link_rotation_mats", kSig, mats)
      .method<&get_link_linear_velocities>("get_link_linear_velocities", kSig, lin)
      .method<&get_link_angular_velocities>("get_link_angular_velocities", kSig, ang)
      .method<&get_link_velocities>("get_link_velocities", kSig, vels)
      .method<&get_link_states>("get_link_states", kSig, states)
      .method<&get_gravity_override>(
          "get_gravity_override", "(data)",
          "Get the effective gravity of each selected world, shape (*data.shape, 3).")
      .method<&set_gravity_override>(
          "set_gravity_override", "(data, gravity)",
          "Set the gravity of each selected world: one vector (3,) for every world or one per "
          "world (k, 3). A vector with a NaN or infinite component leaves its world unchanged.")
      .method<&model_compute_init_dof_pos>(
          "compute_init_dof_pos", "()",
          "Compute the model's initial dof positions (joint reference positions and floating "
          "base poses).");
}

}  // namespace kavelune_python
