#pragma once
// Shared checks for hull tests: topology, convexity and containment of a
// quickhull output, and an independent volume from qhull.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <utility>
#include <vector>

#include "collision/qchull/quick_hull.h"

namespace qchull::testing {

inline std::vector<std::uint32_t> face_of(const QuickHullOutput& h, std::size_t f) {
  const std::size_t b = h.face_offsets[f];
  const std::size_t e =
      f + 1 < h.face_offsets.size() ? h.face_offsets[f + 1] : h.face_indices.size();
  return {h.face_indices.begin() + static_cast<long>(b),
          h.face_indices.begin() + static_cast<long>(e)};
}

// Closed two-manifold (every directed edge once, its reverse once), Euler
// characteristic 2, every vertex and every input point below every face plane
// within tol.
inline void expect_valid_hull(const QuickHullOutput& h, std::span<const Point> pts, double tol) {
  std::map<std::pair<std::uint32_t, std::uint32_t>, int> edges;
  for (std::size_t f = 0; f < h.face_offsets.size(); ++f) {
    const auto face = face_of(h, f);
    ASSERT_GE(face.size(), 3u);
    for (std::size_t i = 0; i < face.size(); ++i) {
      ASSERT_LT(face[i], h.vertices.size());
      ++edges[{face[i], face[(i + 1) % face.size()]}];
    }
  }
  for (const auto& [e, n] : edges) {
    ASSERT_EQ(n, 1) << "directed edge used twice";
    ASSERT_EQ(edges.count({e.second, e.first}), 1u) << "open edge";
  }
  const long v = static_cast<long>(h.vertices.size());
  const long e = static_cast<long>(edges.size() / 2);
  const long f = static_cast<long>(h.face_offsets.size());
  EXPECT_EQ(v - e + f, 2);
  for (std::size_t fi = 0; fi < h.face_normals.size(); ++fi) {
    const Point& n = h.face_normals[fi];
    for (const Point& p : pts) {
      const double d = n[0] * p[0] + n[1] * p[1] + n[2] * p[2] - h.face_distances[fi];
      ASSERT_LE(d, tol) << "point outside face " << fi;
    }
    for (const Point& p : h.vertices) {
      const double d = n[0] * p[0] + n[1] * p[1] + n[2] * p[2] - h.face_distances[fi];
      ASSERT_LE(d, tol) << "hull not convex at face " << fi;
    }
  }
}

// Volume of the hull of pts computed by qhull.
double qhull_volume(std::span<const Point> pts);

}  // namespace qchull::testing
