// Splitting a height-field pair into triangle pairs.

#include "collision/phys-collision/height_field_plugin.h"

#include <cmath>

#include "collision/phys-collision/hull_access.h"
#include "collision/phys-geom/height_field.h"
#include "kavel-utils/fatal.h"

namespace phys_collision {

namespace {

using phys_geom::HeightField;

// The other shape's box in its own frame; false for kinds without a
// triangle list.
bool local_box(const PairShape& s, const ShapeContainer* container, Vec3f& lo, Vec3f& hi) {
  const Vec3f& z = s.sizes;
  switch (s.kind) {
    case ShapeKind::Cuboid:
    case ShapeKind::Ellipsoid:
      hi = z;
      break;
    case ShapeKind::Sphere:
      hi = Vec3f(z.x(), z.x(), z.x());
      break;
    case ShapeKind::Capsule:
      hi = Vec3f(z.y(), z.x() + z.y(), z.y());
      break;
    case ShapeKind::Cylinder:
      hi = Vec3f(z.y(), z.x(), z.y());
      break;
    case ShapeKind::ConvexHull: {
      const ConvexHullWide* h =
          container ? container->find_hull(phys_geom::ShapeId{s.shape}) : nullptr;
      if (h == nullptr) kavel_utils::fatal("called `Option::unwrap()` on a `None` value");
      const phys_geom::Aabb3 b = h->local_aabb();
      lo = to_vec3f(b.min);
      hi = to_vec3f(b.max);
      return true;
    }
    default:
      return false;
  }
  lo = -hi;
  return true;
}

// floor(max(v, 0) / spacing) as an unsigned 64-bit integer, saturating (NaN gives 0).
std::uint64_t cell_index(float v, float spacing) {
  const float q = std::floor(maxnum(v, 0.0f) / spacing);
  if (!(q > 0.0f)) return 0;
  if (q >= 18446744073709551615.0f) return ~std::uint64_t{0};
  return static_cast<std::uint64_t>(q);
}

template <PairList L>
void file_triangle(CollisionBatches& b, PairHandle handle, const PairShape& other,
                   const HeightField::Triangle& tri, const Quatf& q_hf, const Quatf& q_other,
                   const Vec3f& hf_minus_other, float margin, bool hf_first) {
  using Rec = ListRecord<L>;
  Rec r;
  const TriangleParams t{to_vec3f(tri[0]), to_vec3f(tri[1]), to_vec3f(tri[2])};
  if constexpr (std::is_same_v<typename Rec::ShapeB, TriangleParams>) {
    r.a = params_of<typename Rec::ShapeA>(other);
    r.b = t;
    if constexpr (Rec::ShapeA::kOriented) r.rotation_a = q_other;
    r.rotation_b = q_hf;
    r.translation = hf_minus_other;
    r.swapped = hf_first ? 1 : 0;
  } else {
    r.a = t;
    r.b = params_of<typename Rec::ShapeB>(other);
    r.rotation_a = q_hf;
    r.rotation_b = q_other;
    r.translation = -hf_minus_other;
    r.swapped = hf_first ? 0 : 1;
  }
  r.handle = handle;
  r.margin = margin;
  b.list<L>().push_back(r);
}

using FileTriangleFn = void (*)(CollisionBatches&, PairHandle, const PairShape&,
                                const HeightField::Triangle&, const Quatf&, const Quatf&,
                                const Vec3f&, float, bool);

FileTriangleFn triangle_list(ShapeKind k) {
  switch (k) {
    case ShapeKind::Sphere:
      return &file_triangle<PairList::HeightFieldSphere>;
    case ShapeKind::Capsule:
      return &file_triangle<PairList::HeightFieldCapsule>;
    case ShapeKind::Cuboid:
      return &file_triangle<PairList::HeightFieldCuboid>;
    case ShapeKind::Cylinder:
      return &file_triangle<PairList::HeightFieldCylinder>;
    case ShapeKind::ConvexHull:
      return &file_triangle<PairList::HeightFieldHull>;
    case ShapeKind::Ellipsoid:
      return &file_triangle<PairList::HeightFieldEllipsoid>;
    default:
      return nullptr;
  }
}

}  // namespace

void HeightFieldPlugin::add_pair(const PluginPairContext& ctx, const PairInput& input,
                                 const ShapeContainer* container) {
  const PairHandle handle = ctx.results.insert_concave_pair(ctx.user_value, 0);
  const HeightField* hf =
      container ? container->find_height_field(phys_geom::ShapeId{ctx.plugin_shape}) : nullptr;
  if (hf == nullptr) kavel_utils::fatal("called `Option::unwrap()` on a `None` value");

  Vec3f lo, hi;
  const FileTriangleFn file = triangle_list(ctx.other.kind);
  if (file == nullptr || !local_box(ctx.other, container, lo, hi)) return;  // no contact rule

  // The other shape's box in the height field's frame.
  const Vec3f t = ctx.swapped ? Vec3f(-input.translation) : input.translation;
  const Quatf& q_hf = ctx.swapped ? input.rotation1 : input.rotation2;
  const Quatf& q_other = ctx.swapped ? input.rotation2 : input.rotation1;
  const Quatf q_hf_inv = q_hf.conjugate();
  const Vec3f p = rotate(q_hf_inv, -t);
  const Quatf rel = q_hf_inv * q_other;
  Vec3f bmin = Vec3f::Constant(kFloatMax), bmax = Vec3f::Constant(-kFloatMax);
  for (int i = 0; i < 8; ++i) {
    const Vec3f corner(i & 1 ? hi.x() : lo.x(), i & 2 ? hi.y() : lo.y(), i & 4 ? hi.z() : lo.z());
    const Vec3f w = rotate(rel, corner) + p;
    bmin = bmin.cwiseMin(w);
    bmax = bmax.cwiseMax(w);
  }

  const auto& h = hf->half_extents();
  const float sx = hf->spacing_x(), sz = hf->spacing_z();
  const std::uint64_t col_lo = cell_index(bmin.x() + h[0], sx);
  const std::uint64_t row_lo = cell_index(bmin.z() + h[2], sz);
  const std::uint64_t col_hi = std::min(cell_index(bmax.x() + h[0], sx), hf->cols());
  const std::uint64_t row_hi = std::min(cell_index(bmax.z() + h[2], sz), hf->rows());
  std::uint64_t filed = 0;
  if (!(col_hi < col_lo || row_lo > row_hi)) {
    for (std::uint64_t col = col_lo; col <= col_hi; ++col) {
      if (col + 1 >= hf->cols()) continue;
      for (std::uint64_t row = row_lo; row <= row_hi; ++row) {
        if (row + 1 >= hf->rows()) continue;
        const auto tris = hf->cell_triangles(col, row);
        if (!tris) continue;
        const float x0 = static_cast<float>(col) * sx - h[0];
        const float x1 = static_cast<float>(col + 1) * sx - h[0];
        const float z0 = static_cast<float>(row) * sz - h[2];
        const float z1 = static_cast<float>(row + 1) * sz - h[2];
        for (const HeightField::Triangle* tri : {&tris->first, &tris->second}) {
          // A triangle whose heights are not numbers has no box; it is skipped.
          const float top = maxnum(maxnum((*tri)[0][1], (*tri)[1][1]), (*tri)[2][1]);
          const bool overlap = x0 < bmax.x() && bmin.x() < x1 && -kFloatMax < bmax.y() &&
                               bmin.y() < top && z0 < bmax.z() && bmin.z() < z1;
          if (!overlap) continue;
          file(ctx.batches, handle, ctx.other, *tri, q_hf, q_other, t, ctx.margin, ctx.swapped);
          ++filed;
        }
      }
    }
  }
  ctx.results.set_expected(handle, filed);
}

}  // namespace phys_collision
