#pragma once
// Hulls for the narrow-phase tests: a box with quadrilateral faces built by
// hand (so that face clipping sees whole faces), hulls cooked from point
// clouds the way mesh cooking builds them, and a container holding them.

#include <memory>
#include <vector>

#include "collision/phys-collision/scalar_math.h"
#include "collision/phys-geom/convex_hull.h"
#include "collision/phys-geom/hull_wide.h"
#include "collision/phys-geom/shape_container.h"
#include "kavel-utils/fatal.h"

namespace phys_collision::testing {

// A convex polytope from its vertices and its faces (vertex indices counter-
// clockwise seen from outside); stored coordinates are `shift` + the vertices.
inline phys_geom::ConvexHullWide polytope(const std::vector<Vec3f>& v,
                                          const std::vector<std::vector<int>>& faces,
                                          const Vec3f& shift = Vec3f::Zero()) {
  phys_geom::ConvexHullWide h;
  std::vector<phys_geom::Vec3f> pts;
  Vec3f mean = Vec3f::Zero();
  for (const Vec3f& p : v) {
    pts.push_back({p.x() + shift.x(), p.y() + shift.y(), p.z() + shift.z()});
    mean += p + shift;
  }
  mean /= float(v.size());
  phys_geom::ConvexHullWide::pack_vertices(h.vertices, pts);
  std::vector<phys_geom::HullPlane> planes;
  for (const auto& f : faces) {
    h.face_offsets.push_back(static_cast<std::uint32_t>(h.face_vertices.size()));
    Vec3f c = Vec3f::Zero();
    for (int i : f) {
      h.face_vertices.push_back(
          {static_cast<std::uint16_t>(i / 4), static_cast<std::uint16_t>(i % 4)});
      c += v[i] + shift;
    }
    c /= float(f.size());
    const Vec3f n = (v[f[1]] - v[f[0]]).cross(v[f[2]] - v[f[1]]).normalized();
    planes.push_back({{c.x(), c.y(), c.z()}, {n.x(), n.y(), n.z()}, n.dot(c)});
  }
  phys_geom::ConvexHullWide::pack_planes(h.bounding_planes, planes);
  h.centroid = {mean.x(), mean.y(), mean.z()};
  return h;
}

// The box [-h, h] with corner i at (i&1 ? +x : -x, i&2 ? +y : -y, i&4 ? +z : -z)
// and six quadrilateral faces.
inline phys_geom::ConvexHullWide box_hull(const Vec3f& h, const Vec3f& shift = Vec3f::Zero()) {
  std::vector<Vec3f> v;
  for (int i = 0; i < 8; ++i)
    v.emplace_back(i & 1 ? h.x() : -h.x(), i & 2 ? h.y() : -h.y(), i & 4 ? h.z() : -h.z());
  return polytope(
      v, {{1, 3, 7, 5}, {0, 4, 6, 2}, {2, 6, 7, 3}, {0, 1, 5, 4}, {4, 5, 7, 6}, {0, 2, 3, 1}},
      shift);
}

// A square pyramid with its apex at (0, 0, height) over the base [-b, b]^2 at z = 0.
inline phys_geom::ConvexHullWide needle_hull(float b, float height) {
  std::vector<Vec3f> v = {Vec3f(-b, -b, 0), Vec3f(b, -b, 0), Vec3f(b, b, 0), Vec3f(-b, b, 0),
                          Vec3f(0, 0, height)};
  return polytope(v, {{0, 3, 2, 1}, {0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}});
}

// Cloud -> quickhull -> triangle fans -> four-lane hull.
inline phys_geom::ConvexHullWide cooked_hull(const std::vector<phys_geom::Point3d>& pts) {
  const auto hull = phys_geom::ConvexHull::from_points(pts, pts.size(), {});
  if (!hull) kavel_utils::fatal("test hull failed");
  const phys_geom::HullTriangles tri = phys_geom::ConvexHull::build_faces(*hull);
  std::vector<phys_geom::Vec3f> verts(tri.vertices.begin(), tri.vertices.end());
  auto wide = phys_geom::ConvexHullWide::from_hull(verts, tri.triangles);
  if (!wide) kavel_utils::fatal("test hull failed");
  return *wide;
}

struct HullContainer {
  phys_geom::ShapeContainer container;
  phys_geom::ConvexHullStorage* storage = nullptr;

  HullContainer() {
    auto s = std::make_unique<phys_geom::ConvexHullStorage>();
    storage = s.get();
    container.insert_storage(phys_geom::kConvexHullStorageKey, std::move(s));
  }
  std::uint64_t add(phys_geom::ConvexHullWide hull) {
    return storage->insert(std::move(hull)).value;
  }
};

}  // namespace phys_collision::testing
