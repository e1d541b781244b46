#pragma once
// Hulls for the narrow-phase tests: a box with quadrilateral faces built by
// hand, and cooked (triangulated) hulls, held in one shared container.

#include <memory>
#include <vector>

#include "collision/phys-collision/pair_shape.h"
#include "collision/phys-geom/convex_hull.h"
#include "collision/phys-geom/shape_container.h"
#include "kavel-utils/fatal.h"

namespace phys_collision::testing {

using phys_geom::ConvexHullWide;

// The box [-h, h] with corner i at (i&1 ? +, i&2 ? +, i&4 ? +), six quad
// faces counter-clockwise from outside, optionally stored about an origin
// offset (stored coordinates = local - offset).
inline ConvexHullWide box_hull(const Vec3f& h, const Vec3f& offset = Vec3f::Zero(),
                               bool with_offset = false) {
  std::vector<phys_geom::Vec3f> v;
  for (int i = 0; i < 8; ++i) {
    v.push_back({(i & 1 ? h.x() : -h.x()) - offset.x(), (i & 2 ? h.y() : -h.y()) - offset.y(),
                 (i & 4 ? h.z() : -h.z()) - offset.z()});
  }
  const int faces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4},
                           {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
  ConvexHullWide hull;
  std::vector<phys_geom::HullPlane> planes;
  for (const auto& f : faces) {
    hull.face_offsets.push_back(static_cast<std::uint32_t>(hull.face_vertices.size()));
    Vec3f c = Vec3f::Zero();
    for (int i : f) {
      hull.face_vertices.push_back(
          {static_cast<std::uint16_t>(i / 4), static_cast<std::uint16_t>(i % 4)});
      c += Vec3f(v[i][0], v[i][1], v[i][2]) / 4.0f;
    }
    const Vec3f a(v[f[0]][0], v[f[0]][1], v[f[0]][2]), b(v[f[1]][0], v[f[1]][1], v[f[1]][2]),
        d(v[f[2]][0], v[f[2]][1], v[f[2]][2]);
    const Vec3f n = (b - a).cross(d - b).normalized();
    planes.push_back({{c.x(), c.y(), c.z()}, {n.x(), n.y(), n.z()}, n.dot(c)});
  }
  ConvexHullWide::pack_vertices(hull.vertices, v);
  ConvexHullWide::pack_planes(hull.bounding_planes, planes);
  hull.centroid = {-offset.x(), -offset.y(), -offset.z()};
  hull.volume = 8 * h.x() * h.y() * h.z();
  if (with_offset) hull.origin_offset = phys_geom::Vec3f{offset.x(), offset.y(), offset.z()};
  return hull;
}

inline ConvexHullWide cooked_hull(const std::vector<phys_geom::Point3d>& pts) {
  const auto hull = phys_geom::ConvexHull::from_points(pts, pts.size(), {});
  if (!hull) kavel_utils::fatal("test hull failed");
  const auto tris = phys_geom::ConvexHull::build_faces(*hull);
  auto wide = ConvexHullWide::from_hull(tris.vertices, tris.triangles);
  if (!wide) kavel_utils::fatal("test hull failed");
  return *wide;
}

struct HullSet {
  phys_geom::ShapeContainer container;
  ShapeHandle unit_cube = 0;   // box_hull(0.5)
  ShapeHandle big_slab = 0;    // box_hull(5, 0.5, 5)
  ShapeHandle prism = 0;       // cooked hexagonal prism, radius 0.5, half height 0.3
  ShapeHandle offset_box = 0;  // box_hull(0.4, 0.3, 0.5) stored about an origin offset
};

inline const HullSet& hulls() {
  static const HullSet set = [] {
    HullSet s;
    auto st = std::make_unique<phys_geom::ConvexHullStorage>();
    s.unit_cube = st->insert(box_hull(Vec3f(0.5f, 0.5f, 0.5f))).value;
    s.big_slab = st->insert(box_hull(Vec3f(5.0f, 0.5f, 5.0f))).value;
    std::vector<phys_geom::Point3d> prism;
    for (int i = 0; i < 6; ++i) {
      const double a = i * 3.14159265358979 / 3.0;
      prism.push_back({0.5 * std::cos(a), 0.3, 0.5 * std::sin(a)});
      prism.push_back({0.5 * std::cos(a), -0.3, 0.5 * std::sin(a)});
    }
    s.prism = st->insert(cooked_hull(prism)).value;
    s.offset_box =
        st->insert(box_hull(Vec3f(0.4f, 0.3f, 0.5f), Vec3f(0.1f, -0.2f, 0.05f), true)).value;
    s.container.insert_storage(phys_geom::kConvexHullStorageKey, std::move(st));
    return s;
  }();
  return set;
}

}  // namespace phys_collision::testing
