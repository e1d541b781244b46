// The per-world members of the geom classes: world pose, velocities, local
// and world bounds, and the two per-world overrides, size (over the world's
// GeomSizes, which the broad phase, contacts and raycasts read) and friction
// (over a world copy of PhysMaterials, which the contacts read).
//
// An override value that fails its rule leaves its world as it was (no copy
// is made for it); the other worlds take theirs. A size change marks the
// data's shared sync cell so a renderer picks up the new sizes.

#include <atomic>
#include <cmath>
#include <string>

#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/collider.h"
#include "kavelune-core/model/geom_sizes.h"
#include "kavelune-core/model/world_override.h"
#include "kavelune-hl/model/geom_box.h"
#include "kavelune-hl/model/link.h"
#include "kavelune-hl/model/pose.h"
#include "kavelune-python/scene/geom_kinds.h"
#include "kavelune-python/scene/geom_link.h"
#include "kavelune-python/scene/geom_state.h"

namespace kavelune_python {

namespace km = kavelune_core::model;
namespace bsd = brevant_scene_descriptor;
using kavelune_core::Mat3;
using kavelune_core::Vec3;
using kavelune_core::data::GlobalTransforms;
using kavelune_hl::RigidTransform;
using GeomSelf = Self<EntityValue>;

GeomContext geom_context(const AnySet& m, std::size_t index) {
  const kavelune_hl::ApparentModel& am = m.get<kavelune_hl::ApparentModel>();
  kavel_utils::check_index(index, am.geoms.size(), "geoms");
  kavel_utils::check_index(index, am.low_geometry_maps.size(), "geom collider maps");
  const kavelune_hl::LowGeometryMap& map = am.low_geometry_maps[index];
  return GeomContext{
      &m, &am, &am.geoms[index], index, map.first_collider, map.collider_count, map.material};
}

namespace {

GeomContext context(const GeomSelf& self) {
  return geom_context(*model_of(self->model).model, self->index);
}

// The geom in its parent link's frame (or the world's), and the parent link.
struct Placement {
  GeomContext g;
  RigidTransform local;
  std::optional<kavelune_hl::Link> link;

  explicit Placement(const GeomContext& c) : g(c) {
    const bsd::Geometry& geom = c.geom->geom;
    local = {kavelune_hl::to_quat(geom.orientation).normalized().toRotationMatrix(),
             kavelune_hl::to_vec(geom.position)};
    if (c.geom->link) link = kavelune_hl::Link::of(*c.set, *c.geom->link);
  }
  RigidTransform link_pose(const AnySet& w) const {
    return link->pose_from_transforms(w.get_data<GlobalTransforms>().items);
  }
  RigidTransform world_pose(const AnySet& w) const { return link ? link_pose(w) * local : local; }
};

template <std::size_t... Item, class Fill>
Owned geom_rows(const GeomSelf& self, const DataRef& data, PyObject* out, Fill&& fill) {
  check_same_model(model_of(self->model), *data);
  const Placement at(context(self));
  const std::array<std::size_t, sizeof...(Item)> item{Item...};
  return Owned{batch_get(
      *data->worlds, data->selection, item, out,
      [&](std::size_t, const AnySet& w, std::span<Real> row) { fill(at, w, row.data()); })};
}

Owned get_pose(const GeomSelf& self, const DataRef& data) {
  return geom_rows<7>(self, data, nullptr, [](const Placement& at, const AnySet& w, Real* o) {
    if (!at.link) {
      // A world geom reports its local pose as it is stored.
      const bsd::Geometry& g = at.g.geom->geom;
      for (int i = 0; i < 3; ++i) o[i] = g.position[i];
      for (int i = 0; i < 4; ++i) o[3 + i] = g.orientation.c[i];
      return;
    }
    const RigidTransform x = at.world_pose(w);
    const std::array<Real, 4> q = rotation_quat(x.R);
    o[0] = x.t.x(), o[1] = x.t.y(), o[2] = x.t.z();
    std::copy(q.begin(), q.end(), o + 3);
  });
}

// The geom origin moves as a point of its link: v + w x r, r the local
// offset in world axes.
Owned get_linear_velocity(const GeomSelf& self, const DataRef& data) {
  return geom_rows<3>(self, data, nullptr, [](const Placement& at, const AnySet& w, Real* o) {
    Vec3 v = Vec3::Zero();
    if (at.link) {
      const std::array<Real, 6> s = at.link->world_velocity(w);
      const Vec3 r = at.link_pose(w).R * at.local.t;
      v = Vec3(s[3], s[4], s[5]) + Vec3(s[0], s[1], s[2]).cross(r);
    }
    std::copy(v.data(), v.data() + 3, o);
  });
}
Owned get_angular_velocity(const GeomSelf& self, const DataRef& data) {
  return geom_rows<3>(self, data, nullptr, [](const Placement& at, const AnySet& w, Real* o) {
    std::array<Real, 6> s{};
    if (at.link) s = at.link->world_velocity(w);
    std::copy_n(s.begin(), 3, o);
  });
}

kavelune_hl::Box3 local_box(const GeomContext& g, const AnySet& w) {
  const std::array<float, 3> size = kavelune_hl::effective_geom_size(*g.set, w, g.index);
  std::optional<kavelune_hl::Box3> box = kavelune_hl::geom_local_aabb(*g.set, g.index, size);
  if (!box) kavel_utils::fatal("finite geom must have a local AABB");
  return *box;
}
void write_box(const std::array<Real, 3>& lo, const std::array<Real, 3>& hi, Real* o) {
  std::copy(lo.begin(), lo.end(), o);
  std::copy(hi.begin(), hi.end(), o + 3);
}

// None for a kind without bounds, before `out` is looked at.
template <class Fill>
Owned bounds(const GeomSelf& self, const DataRef& data, const OrNone<Obj>& out, Fill&& fill) {
  check_same_model(model_of(self->model), *data);
  if (!geom_kinds::row_of(context(self).geom->geom.shape).bounded) {
    return Owned{Py_NewRef(Py_None)};
  }
  return geom_rows<2, 3>(self, data, out.value ? out.value->obj : nullptr, fill);
}
Owned get_local_aabb(const GeomSelf& self, const DataRef& data, const OrNone<Obj>& out) {
  return bounds(self, data, out, [](const Placement& at, const AnySet& w, Real* o) {
    const kavelune_hl::Box3 b = local_box(at.g, w);
    write_box(b.min, b.max, o);
  });
}
Owned get_world_aabb(const GeomSelf& self, const DataRef& data, const OrNone<Obj>& out) {
  return bounds(self, data, out, [](const Placement& at, const AnySet& w, Real* o) {
    const kavelune_hl::Box3 b = local_box(at.g, w);
    const RigidTransform x = at.world_pose(w);
    constexpr Real kBig = Real(3.4028235e38);
    std::array<Real, 3> lo{kBig, kBig, kBig}, hi{-kBig, -kBig, -kBig};
    for (int corner = 0; corner < 8; ++corner) {
      const Vec3 p(corner & 1 ? b.max[0] : b.min[0], corner & 2 ? b.max[1] : b.min[1],
                   corner & 4 ? b.max[2] : b.min[2]);
      const Vec3 q = x.R * p + x.t;
      for (int i = 0; i < 3; ++i) {
        lo[i] = std::min(lo[i], q[i]);
        hi[i] = std::max(hi[i], q[i]);
      }
    }
    write_box(lo, hi, o);
  });
}

// --- friction ---------------------------------------------------------------

Owned get_friction_override(const GeomSelf& self, const DataRef& data) {
  return geom_rows<3>(self, data, nullptr, [](const Placement& at, const AnySet& w, Real* o) {
    const auto* materials = km::override_or_model<km::PhysMaterials>(*at.g.set, w);
    if (materials == nullptr) materials = &at.g.set->get<km::PhysMaterials>();
    kavel_utils::check_index(at.g.material, materials->items.size(), "physics materials");
    const auto& f = materials->items[at.g.material].friction;
    std::copy(f.begin(), f.end(), o);
  });
}

// Every geom sharing the material takes the new friction in that world.
void set_friction_override(const GeomSelf& self, const DataMut& data, const Obj& friction) {
  check_same_model(model_of(self->model), *data);
  const GeomContext g = context(self);
  kavel_utils::check_index(g.material, g.set->get<km::PhysMaterials>().items.size(),
                           "physics materials");
  SetterRows rows = read_setter_rows(friction.obj, "friction", *data->worlds, data->selection, 3);
  batch_set(
      *data->worlds, data->selection, rows,
      [](std::span<const Real>) { return std::optional<std::string>(); },
      [&](AnySet& w, std::span<const Real> f) {
        for (Real v : f) {
          if (!std::isfinite(v) || v < 0) return;
        }
        auto& items = km::override_for_write<km::PhysMaterials>(*g.set, w).items;
        items[g.material].friction = {f[0], f[1], f[2]};
      });
}

// --- size overrides ---------------------------------------------------------

template <std::size_t K>
Owned get_size_override(const GeomSelf& self, const DataRef& data) {
  constexpr geom_kinds::KindRow row = geom_kinds::kKinds[K];
  return geom_rows<row.width>(
      self, data, nullptr, [](const Placement& at, const AnySet& w, Real* o) {
        const std::array<float, 3> s = kavelune_hl::effective_geom_size(*at.g.set, w, at.g.index);
        std::copy_n(s.begin(), row.width, o);
      });
}

template <std::size_t K>
void set_size_override(const GeomSelf& self, const DataMut& data, const Obj& size) {
  constexpr geom_kinds::KindRow row = geom_kinds::kKinds[K];
  check_same_model(model_of(self->model), *data);
  const GeomContext g = context(self);
  SetterRows rows = read_setter_rows(size.obj, "size", *data->worlds, data->selection, row.width);
  // A world's first size table is a copy of every geom's compiled size
  // (the model itself keeps them only in its geom records).
  std::optional<km::GeomSizes> compiled;
  if (!g.set->contains<km::GeomSizes>()) {
    compiled.emplace();
    for (const kavelune_hl::ApparentGeom& geom : g.model->geoms) {
      compiled->sizes.push_back(geom.geom.size);
    }
  }
  std::atomic<bool> changed{false};
  batch_set(
      *data->worlds, data->selection, rows,
      [](std::span<const Real>) { return std::optional<std::string>(); },
      [&](AnySet& w, std::span<const Real> s) {
        if (!geom_kinds::size_accepted(row, s)) return;
        std::array<float, 3> padded{};
        for (std::size_t i = 0; i < row.width; ++i) padded[i] = static_cast<float>(s[i]);
        if (compiled && !w.contains<km::GeomSizes>()) w.insert(km::GeomSizes(*compiled));
        km::write_geom_size(*g.set, w, g.index, padded);
        changed.store(true, std::memory_order_relaxed);
      });
  if (changed.load()) data->reset_since_sync->store(true);
}

}  // namespace

template <std::size_t K>
void add_size_override_members(ClassBuilder<>& b) {
  constexpr geom_kinds::KindRow row = geom_kinds::kKinds[K];
  static_assert(row.width > 0);
  const std::string noun = row.noun;
  const std::string k = std::to_string(row.width);
  std::string get_doc = "Get the effective size override for this " + noun + ".";
  if (row.width == 1) {
    get_doc +=
        "\n\nReturns the overridden radius if a size override has been set,\n"
        "otherwise returns the model's original radius.";
  }
  get_doc += "\n\nReturns:\n    NDArray[float]: (*data.shape, " + k + ").";
  const std::string set_doc =
      "Override the size of this " + noun +
      ".\n\n"
      "Args:\n"
      "    data (SceneData): The scene data.\n"
      "    size (NDArray[float]): Shape (" +
      k + ",): Single value applied to all batches. Shape (*data.shape, " + k +
      "): Per-batch values.\n\n"
      "Note:\n    " +
      (row.width == 1 ? "If the radius is non-positive, NaN, or infinite, the override is "
                        "silently ignored."
                      : "If any component is non-positive, NaN, or infinite, the override is "
                        "silently ignored.");
  b.method<&get_size_override<K>>("get_size_override", "(data)", get_doc);
  b.method<&set_size_override<K>>("set_size_override", "(data, size)", set_doc);
}

template void add_size_override_members<1>(ClassBuilder<>&);
template void add_size_override_members<2>(ClassBuilder<>&);
template void add_size_override_members<3>(ClassBuilder<>&);
template void add_size_override_members<4>(ClassBuilder<>&);
template void add_size_override_members<5>(ClassBuilder<>&);

void add_geom_state_members(ClassBuilder<EntityValue>& b) {
  b.method<&get_pose>("get_pose", "(data)",
                      "Get the world pose of the geom.\n\n"
                      "Returns:\n    NDArray[float]: (*data.shape, 7), [x, y, z, i, j, k, w].")
      .method<&get_linear_velocity>("get_linear_velocity", "(data)",
                                    "Get the world linear velocity of the geom.\n\n"
                                    "Returns:\n    NDArray[float]: (*data.shape, 3).")
      .method<&get_angular_velocity>("get_angular_velocity", "(data)",
                                     "Get the world angular velocity of the geom.\n\n"
                                     "Returns:\n    NDArray[float]: (*data.shape, 3).")
      .method<&get_local_aabb>(
          "get_local_aabb", "(data, out=None)",
          "Get the source geometry AABB in geom-local coordinates.\n\n"
          "Runtime size overrides in ``data``, when present, affect supported primitive bounds.\n\n"
          "Returns:\n    Optional[NDArray[float]]: (*data.shape, 2, 3), row 0 the minimum, row 1 "
          "the maximum corner; None for an infinite plane.")
      .method<&get_world_aabb>(
          "get_world_aabb", "(data, out=None)",
          "Get the source geometry AABB in world coordinates.\n\n"
          "Returns:\n    Optional[NDArray[float]]: (*data.shape, 2, 3), row 0 the minimum, row 1 "
          "the maximum corner; None for an infinite plane.")
      .method<&get_friction_override>(
          "get_friction_override", "(data)",
          "Get the friction override value from the scene data.\n\n"
          "Returns:\n    NDArray[float]: (*data.shape, 3), [slide, spin, roll].")
      .method<&set_friction_override>(
          "set_friction_override", "(data, friction)",
          "Override the friction value of the geom.\n\n"
          "Every geom that shares the geom's physics material takes the new friction.\n\n"
          "Args:\n"
          "    data (SceneData): The scene data.\n"
          "    friction (NDArray[float]): Shape (3,): Single value applied to all batches. Shape "
          "(*data.shape, 3): Per-batch values.\n\n"
          "Note:\n    If any friction component is negative, NaN, or infinite, the override will "
          "be ignored.");
}

}  // namespace kavelune_python
