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

Vec3 along_axis(std::uint64_t axis, Real along, Real across) {
  Vec3 e = Vec3::Constant(across);
  if (axis > 2) fatal("invalid shape axis {}", axis);
  e[static_cast<int>(axis)] = along;
  return e;
}

}  // namespace

std::optional<LocalBox> collider_owner_aabb(const Collider& c, const AnySet& model) {
  const HFieldAssets& hfields = model.get<HFieldAssets>();
  const std::uint64_t axis = model.get_data<LowPhyScene>().shape_axis;
  const auto& s = c.shape.sizes;
  LocalBox box;
  switch (c.shape.kind) {
    case ShapeKind::Sphere:
      if (!(s[0] > 0)) fatal("assertion failed: radius > 0.0");
      box.half_extents = Vec3::Constant(s[0]);
      break;
    case ShapeKind::Cylinder:
      if (!(s[1] > 0)) fatal("assertion failed: radius > 0.0");
      if (!(s[0] > 0)) fatal("assertion failed: half_height > 0.0");
      box.half_extents = along_axis(axis, s[0], s[1]);
      break;
    case ShapeKind::Capsule:
      if (!(s[0] >= 0)) fatal("assertion failed: half_height >= 0.0");
      if (!(s[1] > 0)) fatal("assertion failed: radius > 0.0");
      box.half_extents = along_axis(axis, s[0] + s[1], s[1]);
      break;
    case ShapeKind::Cuboid:
      for (int i = 0; i < 3; ++i) {
        if (!(2 * s[i] > 0)) fatal("assertion failed: length[{}] > 0.0", i);
      }
      box.half_extents = Vec3(s[0], s[1], s[2]);
      break;
    case ShapeKind::Ellipsoid:
      if (!(s[0] > 0 && s[1] > 0 && s[2] > 0)) fatal("Ellipsoid semi-axes must be positive");
      box.half_extents = Vec3(s[0], s[1], s[2]);
      break;
    case ShapeKind::InfinitePlane:
      return std::nullopt;
    case ShapeKind::HField:
      if (c.shape.asset_index >= hfields.items.size()) fatal("invalid hfield id");
      box = from_bounds(hfields.items[c.shape.asset_index].local_box);
      break;
    case ShapeKind::ConvexHull: {
      const auto* idx = model.try_get<RuntimeConvexHullIndex>();
      if (idx == nullptr) {
        fatal("missing runtime convex hull index for convex hull shape {}", c.shape.asset_index);
      }
      if (c.shape.asset_index >= idx->bounds.size()) {
        fatal("invalid convex hull id {} in runtime convex hull index", c.shape.asset_index);
      }
      box = from_bounds(idx->bounds[c.shape.asset_index]);
      break;
    }
    case ShapeKind::Sdf: {
      const auto* idx = model.try_get<RuntimeSdfOctreeBounds>();
      if (idx == nullptr) {
        fatal("missing runtime SDF octree index for SDF shape {}", c.shape.asset_index);
      }
      if (c.shape.asset_index >= idx->bounds.size()) {
        fatal("invalid SDF octree id {} in runtime SDF octree index", c.shape.asset_index);
      }
      box = from_bounds(idx->bounds[c.shape.asset_index]);
      break;
    }
  }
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
