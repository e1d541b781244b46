#pragma once
// Closed test solids made in code: an L-shaped prism, a torus and a thick
// bowl, with outward triangles.

#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "convex-decomposer/decomposer.h"

namespace test_shapes {

using convex_decomposer::TriMesh;

inline void fix_orientation(TriMesh& m) {
  if (convex_decomposer::mesh_volume(m) < 0)
    for (auto& t : m.triangles) std::swap(t[1], t[2]);
}

// L-shaped cross-section (2 x 2 with a 1 x 1 notch) in xz, extruded along y
// over `depth`, scaled by `s`.
inline TriMesh l_prism(double s = 1.0, double depth = 1.0) {
  const double xz[6][2] = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
  TriMesh m;
  for (int side = 0; side < 2; ++side)
    for (auto& p : xz) m.vertices.push_back({p[0] * s, side * depth * s, p[1] * s});
  const int cap[4][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 5}, {3, 4, 5}};
  for (auto& t : cap) {
    m.triangles.push_back({t[0], t[1], t[2]});
    m.triangles.push_back({t[0] + 6, t[2] + 6, t[1] + 6});
  }
  for (int i = 0; i < 6; ++i) {
    const int j = (i + 1) % 6;
    m.triangles.push_back({i, j + 6, j});
    m.triangles.push_back({i, i + 6, j + 6});
  }
  fix_orientation(m);
  return m;
}

inline TriMesh torus(double R = 1.0, double r = 0.25, int nu = 48, int nv = 16) {
  TriMesh m;
  for (int i = 0; i < nu; ++i)
    for (int j = 0; j < nv; ++j) {
      const double u = 2 * std::numbers::pi * i / nu, v = 2 * std::numbers::pi * j / nv;
      m.vertices.push_back({(R + r * std::cos(v)) * std::cos(u),
                            (R + r * std::cos(v)) * std::sin(u), r * std::sin(v)});
    }
  for (int i = 0; i < nu; ++i)
    for (int j = 0; j < nv; ++j) {
      const int a = i * nv + j, b = ((i + 1) % nu) * nv + j, c = ((i + 1) % nu) * nv + (j + 1) % nv,
                d = i * nv + (j + 1) % nv;
      m.triangles.push_back({a, b, c});
      m.triangles.push_back({a, c, d});
    }
  fix_orientation(m);
  return m;
}

// A hemispherical shell (outer radius 1, inner `inner`) opening upwards,
// closed by a flat rim at z = 0.
inline TriMesh thick_bowl(double inner = 0.8, int nu = 32, int nv = 12) {
  // Profile from the outer pole, over the rim, to the inner pole.
  std::vector<std::pair<double, double>> prof;
  for (int k = 0; k <= nv; ++k) {
    const double a = (std::numbers::pi / 2) * k / nv;
    prof.push_back({std::sin(a), -std::cos(a)});
  }
  for (int k = nv; k >= 0; --k) {
    const double a = (std::numbers::pi / 2) * k / nv;
    prof.push_back({inner * std::sin(a), -inner * std::cos(a)});
  }
  TriMesh m;
  const int np = int(prof.size());
  m.vertices.push_back({0, 0, prof.front().second});
  for (int k = 1; k < np - 1; ++k)
    for (int i = 0; i < nu; ++i) {
      const double u = 2 * std::numbers::pi * i / nu;
      m.vertices.push_back(
          {prof[k].first * std::cos(u), prof[k].first * std::sin(u), prof[k].second});
    }
  m.vertices.push_back({0, 0, prof.back().second});
  const int last = int(m.vertices.size()) - 1;
  auto ring = [&](int k, int i) { return 1 + (k - 1) * nu + (i % nu); };
  for (int i = 0; i < nu; ++i) m.triangles.push_back({0, ring(1, i + 1), ring(1, i)});
  for (int k = 1; k < np - 2; ++k)
    for (int i = 0; i < nu; ++i) {
      m.triangles.push_back({ring(k, i), ring(k, i + 1), ring(k + 1, i + 1)});
      m.triangles.push_back({ring(k, i), ring(k + 1, i + 1), ring(k + 1, i)});
    }
  for (int i = 0; i < nu; ++i) m.triangles.push_back({last, ring(np - 2, i), ring(np - 2, i + 1)});
  fix_orientation(m);
  return m;
}

}  // namespace test_shapes
