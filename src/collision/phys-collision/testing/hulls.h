#pragma once
// Hulls for the narrow-phase tests and benchmarks: polytopes with whole
// (quadrilateral) faces built by hand, so that face clipping sees whole faces,
// hulls cooked from point clouds, and containers holding them.
//
// One convention for placing a hull: `shift` moves the stored vertices
// (stored = local + shift); `origin_offset` instead keeps the stored vertices
// and moves the hull when it is used (see ConvexHullWide::origin_offset).

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "collision/phys-collision/pair_shape.h"
#include "collision/phys-collision/scalar_math.h"
#include "collision/phys-geom/convex_hull.h"
#include "collision/phys-geom/hull_wide.h"
#include "collision/phys-geom/shape_container.h"
#include "collision/phys-geom/testing/hulls.h"

namespace phys_collision::testing {

using phys_geom::ConvexHullWide;
using phys_geom::testing::cooked_hull;

// A convex polytope from its vertices and its faces (vertex indices counter-
// clockwise seen from outside); stored coordinates are `shift` + the vertices.
inline ConvexHullWide polytope(const std::vector<Vec3f>& v,
                               const std::vector<std::vector<int>>& faces,
                               const Vec3f& shift = Vec3f::Zero()) {
  ConvexHullWide h;
  std::vector<phys_geom::Vec3f> pts;
  Vec3f mean = Vec3f::Zero();
  for (const Vec3f& p : v) {
    pts.push_back({p.x() + shift.x(), p.y() + shift.y(), p.z() + shift.z()});
    mean += p + shift;
  }
  mean /= float(v.size());
  ConvexHullWide::pack_vertices(h.vertices, pts);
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
  ConvexHullWide::pack_planes(h.bounding_planes, planes);
  h.centroid = {mean.x(), mean.y(), mean.z()};
  return h;
}

// The box [-h, h] with corner i at (i&1 ? +x : -x, i&2 ? +y : -y, i&4 ? +z : -z)
// and six quadrilateral faces, stored at `shift` + the box.
inline ConvexHullWide box_hull(const Vec3f& h, const Vec3f& shift = Vec3f::Zero()) {
  std::vector<Vec3f> v;
  for (int i = 0; i < 8; ++i)
    v.emplace_back(i & 1 ? h.x() : -h.x(), i & 2 ? h.y() : -h.y(), i & 4 ? h.z() : -h.z());
  ConvexHullWide hull = polytope(
      v, {{1, 3, 7, 5}, {0, 4, 6, 2}, {2, 6, 7, 3}, {0, 1, 5, 4}, {4, 5, 7, 6}, {0, 2, 3, 1}},
      shift);
  hull.volume = 8 * h.x() * h.y() * h.z();
  return hull;
}

// The box [-h, h] stored about `offset` (stored = box - offset) with that
// origin offset: it collides exactly like box_hull(h).
inline ConvexHullWide offset_box_hull(const Vec3f& h, const Vec3f& offset) {
  ConvexHullWide hull = box_hull(h, -offset);
  hull.origin_offset = phys_geom::Vec3f{offset.x(), offset.y(), offset.z()};
  return hull;
}

// A square pyramid with its apex at (0, 0, height) over the base [-b, b]^2 at z = 0.
inline ConvexHullWide needle_hull(float b, float height) {
  std::vector<Vec3f> v = {Vec3f(-b, -b, 0), Vec3f(b, -b, 0), Vec3f(b, b, 0), Vec3f(-b, b, 0),
                          Vec3f(0, 0, height)};
  return polytope(v, {{0, 3, 2, 1}, {0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}});
}

// A container a test fills with hulls of its own.
struct HullContainer {
  phys_geom::ShapeContainer container;
  phys_geom::ConvexHullStorage* storage = nullptr;

  HullContainer() {
    auto s = std::make_unique<phys_geom::ConvexHullStorage>();
    storage = s.get();
    container.insert_storage(phys_geom::kConvexHullStorageKey, std::move(s));
  }
  std::uint64_t add(ConvexHullWide hull) { return storage->insert(std::move(hull)).value; }
};

// One shared container of the hulls many tests use.
struct HullSet {
  phys_geom::ShapeContainer container;
  ShapeHandle unit_cube = 0;   // box_hull(0.5)
  ShapeHandle big_slab = 0;    // box_hull(5, 0.5, 5)
  ShapeHandle prism = 0;       // cooked hexagonal prism, radius 0.5, half height 0.3
  ShapeHandle offset_box = 0;  // offset_box_hull(0.4, 0.3, 0.5)
  ShapeHandle irregular = 0;   // cooked from 16 random points within (0.5, 0.4, 0.45)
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
        st->insert(offset_box_hull(Vec3f(0.4f, 0.3f, 0.5f), Vec3f(0.1f, -0.2f, 0.05f))).value;
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<phys_geom::Point3d> cloud;
    for (int i = 0; i < 16; ++i) cloud.push_back({0.5 * u(rng), 0.4 * u(rng), 0.45 * u(rng)});
    s.irregular = st->insert(cooked_hull(cloud)).value;
    s.container.insert_storage(phys_geom::kConvexHullStorageKey, std::move(st));
    return s;
  }();
  return set;
}

}  // namespace phys_collision::testing
