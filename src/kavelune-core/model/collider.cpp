#include <cmath>

#include "kavel-utils/fatal.h"
#include "kavelune-core/anyset.h"
#include "kavelune-core/model/hfield.h"
#include "kavelune-core/model/scene.h"

namespace kavelune_core::model {

using kavel_utils::fatal;

std::vector<std::uint32_t> HField::triangle_indices(std::uint64_t ncol, std::uint64_t nrow) {
  std::vector<std::uint32_t> out;
  if (ncol < 2 || nrow < 2) return out;
  out.reserve((nrow - 1) * (ncol - 1) * 6);
  auto v = [&](std::uint64_t r, std::uint64_t c) {
    return static_cast<std::uint32_t>(r * ncol + c);
  };
  for (std::uint64_t r = 0; r + 1 < nrow; ++r) {
    for (std::uint64_t c = 0; c + 1 < ncol; ++c) {
      out.insert(out.end(),
                 {v(r, c), v(r, c + 1), v(r + 1, c), v(r, c + 1), v(r + 1, c + 1), v(r + 1, c)});
    }
  }
  return out;
}

namespace {

LocalBox from_bounds(const BoxBounds& b) {
  LocalBox out;
  for (int i = 0; i < 3; ++i) {
    out.center[i] = (b.min[i] + b.max[i]) / 2;
    out.half_extents[i] = (b.max[i] - b.min[i]) / 2;
  }
  return out;
}

BoxBounds centered(const Vec3& e) {
  return BoxBounds{{-e[0], -e[1], -e[2]}, {e[0], e[1], e[2]}};
}

Vec3 along_axis(std::uint64_t axis, Real along, Real across) {
  Vec3 e = Vec3::Constant(across);
  if (axis > 2) fatal("invalid shape axis {}", axis);
  e[static_cast<int>(axis)] = along;
  return e;
}

}  // namespace

BoxBounds primitive_local_bounds(const Shape& shape, std::uint64_t axis) {
  const auto& s = shape.sizes;
  switch (shape.kind) {
    case ShapeKind::Sphere:
      if (!(s[0] > 0)) fatal("assertion failed: radius > 0.0");
      return centered(Vec3::Constant(s[0]));
    case ShapeKind::Cylinder:
      if (!(s[1] > 0)) fatal("assertion failed: radius > 0.0");
      if (!(s[0] > 0)) fatal("assertion failed: half_height > 0.0");
      return centered(along_axis(axis, s[0], s[1]));
    case ShapeKind::Capsule:
      if (!(s[0] >= 0)) fatal("assertion failed: half_height >= 0.0");
      if (!(s[1] > 0)) fatal("assertion failed: radius > 0.0");
      return centered(along_axis(axis, s[0] + s[1], s[1]));
    case ShapeKind::Cuboid:
      for (int i = 0; i < 3; ++i) {
        if (!(2 * s[i] > 0)) fatal("assertion failed: length[{}] > 0.0", i);
      }
      return centered(Vec3(s[0], s[1], s[2]));
    case ShapeKind::Ellipsoid:
      if (!(s[0] > 0 && s[1] > 0 && s[2] > 0)) fatal("Ellipsoid semi-axes must be positive");
      return centered(Vec3(s[0], s[1], s[2]));
    default:
      fatal("shape kind {} has no primitive box", static_cast<std::uint32_t>(shape.kind));
  }
}

std::optional<BoxBounds> shape_local_bounds(const Shape& shape, std::uint64_t shape_axis,
                                            const AnySet& model) {
  const std::uint64_t id = shape.asset_index;
  switch (shape.kind) {
    case ShapeKind::InfinitePlane:
      return std::nullopt;
    case ShapeKind::HField: {
      const HFieldAssets& hfields = model.get<HFieldAssets>();
      if (id >= hfields.items.size()) fatal("invalid hfield id");
      return hfields.items[id].local_box;
    }
    case ShapeKind::ConvexHull: {
      const auto* idx = model.try_get<RuntimeConvexHullIndex>();
      if (idx == nullptr) fatal("missing runtime convex hull index for convex hull shape {}", id);
      if (id >= idx->bounds.size()) {
        fatal("invalid convex hull id {} in runtime convex hull index", id);
      }
      return idx->bounds[id];
    }
    case ShapeKind::Sdf: {
      const auto* idx = model.try_get<RuntimeSdfOctreeBounds>();
      if (idx == nullptr) fatal("missing runtime SDF octree index for SDF shape {}", id);
      if (id >= idx->bounds.size())
        fatal("invalid SDF octree id {} in runtime SDF octree index", id);
      return idx->bounds[id];
    }
    default:
      return primitive_local_bounds(shape, shape_axis);
  }
}

std::optional<LocalBox> collider_owner_aabb(const Collider& c, const AnySet& model) {
  // The height-field assets are required whatever the shape.
  model.get<HFieldAssets>();
  const std::uint64_t axis = model.get_data<LowPhyScene>().shape_axis;
  const std::optional<BoxBounds> bounds = shape_local_bounds(c.shape, axis, model);
  if (!bounds) return std::nullopt;
  const LocalBox box = from_bounds(*bounds);
  // Place the box: centre R c + t, half extents |R| e.
  const brevant_math::Quat q(c.rotation[3], c.rotation[0], c.rotation[1], c.rotation[2]);
  const Mat3 r = q.toRotationMatrix();
  LocalBox out;
  out.center = r * box.center + Vec3(c.translation[0], c.translation[1], c.translation[2]);
  // A sphere's box does not turn with it; |R| e would widen it for no reason.
  out.half_extents =
      c.shape.kind == ShapeKind::Sphere ? box.half_extents : Vec3(r.cwiseAbs() * box.half_extents);
  return out;
}

}  // namespace kavelune_core::model
