#include "kavelune-hl/model/geom_box.h"

#include <algorithm>
#include <limits>

#include "kavel-utils/fatal.h"
#include "kavelune-core/model/geom_sizes.h"
#include "kavelune-core/model/hfield.h"

namespace kavelune_hl {

namespace km = kavelune_core::model;
using kavel_utils::fatal;

Box3 aabb_transformed(const Box3& box, const std::optional<bsd::Vec3f>& t,
                      const std::optional<bsd::Quatf>& r, const std::optional<bsd::Vec3f>& s) {
  constexpr float big = std::numeric_limits<float>::max();
  Box3 out{{big, big, big}, {-big, -big, -big}};
  for (int k = 0; k < 8; ++k) {
    std::array<Real, 3> c{k & 1 ? box.max[0] : box.min[0], k & 2 ? box.max[1] : box.min[1],
                          k & 4 ? box.max[2] : box.min[2]};
    if (s) {
      for (int a = 0; a < 3; ++a) c[a] *= (*s)[a];
    }
    if (r) {
      const std::array<Real, 3> u{r->x(), r->y(), r->z()};
      auto cross = [](const std::array<Real, 3>& a, const std::array<Real, 3>& b) {
        return std::array<Real, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                                   a[0] * b[1] - a[1] * b[0]};
      };
      std::array<Real, 3> t2 = cross(u, c);
      for (Real& v : t2) v *= 2;
      const std::array<Real, 3> ut2 = cross(u, t2);
      for (int a = 0; a < 3; ++a) c[a] = c[a] + r->w() * t2[a] + ut2[a];
    }
    if (t) {
      for (int a = 0; a < 3; ++a) c[a] += (*t)[a];
    }
    for (int a = 0; a < 3; ++a) {
      out.min[a] = std::min(out.min[a], c[a]);
      out.max[a] = std::max(out.max[a], c[a]);
    }
  }
  return out;
}

Box3 union_mesh_bounds(std::span<const std::uint64_t> ids, const Box3& start,
                       std::span<const CanonicalMesh> meshes, const std::optional<bsd::Vec3f>& t,
                       const std::optional<bsd::Quatf>& r, const std::optional<bsd::Vec3f>& s) {
  Box3 out = start;
  for (std::uint64_t id : ids) {
    kavel_utils::check_index(id, meshes.size(), "canonical mesh id");
    const auto& a = meshes[id].aabb;
    const Box3 b = aabb_transformed(
        Box3{{a.min[0], a.min[1], a.min[2]}, {a.max[0], a.max[1], a.max[2]}}, t, r, s);
    for (int k = 0; k < 3; ++k) {
      out.min[k] = std::min(out.min[k], b.min[k]);
      out.max[k] = std::max(out.max[k], b.max[k]);
    }
  }
  return out;
}

Box3 mesh_source_box(const MeshSourceRecord& src, std::span<const CanonicalMesh> meshes,
                     const std::optional<bsd::Vec3f>& g) {
  std::optional<bsd::Vec3f> scale = src.scale;
  if (g) {
    scale = *g;
    if (src.scale) {
      for (int a = 0; a < 3; ++a) (*scale)[a] = (*src.scale)[a] * (*g)[a];
    }
  }
  if (src.canonical_ids.empty()) fatal("mesh source must contain at least one mesh");
  const std::uint64_t first = src.canonical_ids.front();
  kavel_utils::check_index(first, meshes.size(), "canonical mesh id");
  const auto& a = meshes[first].aabb;
  const Box3 start =
      aabb_transformed(Box3{{a.min[0], a.min[1], a.min[2]}, {a.max[0], a.max[1], a.max[2]}},
                       src.position, src.rotation, scale);
  return union_mesh_bounds(std::span(src.canonical_ids).subspan(1), start, meshes, src.position,
                           src.rotation, scale);
}

std::array<float, 3> effective_geom_size(const kavelune_core::AnySet& model,
                                         const kavelune_core::AnySet& world, Index geom) {
  if (const km::GeomSizes* own = world.try_get<km::GeomSizes>()) {
    kavel_utils::check_index(geom, own->sizes.size(), "geom size");
    return own->sizes[geom];
  }
  const ApparentModel& m = model.get<ApparentModel>();
  kavel_utils::check_index(geom, m.geoms.size(), "geom");
  return m.geoms[geom].geom.size;
}

std::optional<Box3> geom_local_aabb(const kavelune_core::AnySet& model, Index geom,
                                    const std::array<float, 3>& size) {
  const ApparentModel& m = model.get<ApparentModel>();
  kavel_utils::check_index(geom, m.geoms.size(), "geom");
  const bsd::Geometry& g = m.geoms[geom].geom;
  switch (g.shape) {
    case ShapeType::InfinitePlane:
      return std::nullopt;
    case ShapeType::HField: {
      const auto& assets = model.get<km::HFieldAssets>();
      if (!g.hfield) fatal("HField geom must reference an hfield asset");
      const auto it = std::find_if(assets.items.begin(), assets.items.end(),
                                   [&](const km::HField& h) { return h.name == *g.hfield; });
      if (it == assets.items.end()) fatal("hfield asset {} not found", *g.hfield);
      const km::BoxBounds& b = it->local_box;
      return Box3{b.min, b.max};
    }
    case ShapeType::Mesh:
    case ShapeType::Sdf: {
      const MeshModelSet& meshes = model.get<MeshModelSet>();
      if (!g.mesh) fatal("Mesh geom must reference a mesh asset");
      auto found = meshes.find_by_name(*g.mesh);
      if (!found) fatal("mesh asset {} not found", *g.mesh);
      return mesh_source_box(*found->source, meshes.canonical_meshes, g.mesh_scale);
    }
    default: {
      if (auto err = shape_size_error(g.shape, size, true)) fatal(*err);
      const std::uint64_t axis = model.get<km::LowPhyScene>().shape_axis;
      return primitive_local_box(g.shape, size, axis);
    }
  }
}

}  // namespace kavelune_hl
