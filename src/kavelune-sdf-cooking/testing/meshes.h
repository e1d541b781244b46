#pragma once
// Closed triangle meshes generated for tests, benchmarks and demo scenes,
// wound outward (the SDF sign does not depend on it).

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <utility>
#include <vector>

namespace kavelune_sdf_cooking::testing {

struct Mesh {
  std::vector<std::array<float, 3>> vertices;
  std::vector<std::array<std::uint32_t, 3>> triangles;
};

// The box [lo, hi]: 8 vertices, 12 triangles.
inline Mesh box_mesh(const std::array<float, 3>& lo, const std::array<float, 3>& hi) {
  Mesh m;
  for (int i = 0; i < 8; ++i) {
    m.vertices.push_back(
        {(i & 4) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1], (i & 1) ? hi[2] : lo[2]});
  }
  // Two triangles per face, vertices numbered 4x + 2y + z.
  m.triangles = {{0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5}, {0, 4, 5}, {0, 5, 1},
                 {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
  return m;
}

inline Mesh unit_cube() {
  return box_mesh({0, 0, 0}, {1, 1, 1});
}

// An icosahedron subdivided `levels` times onto the sphere: 20 * 4^levels
// triangles (5,120 at level 4).
inline Mesh icosphere(float radius, int levels) {
  const double t = (1.0 + std::sqrt(5.0)) / 2.0;
  std::vector<std::array<double, 3>> v = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0},
                                          {0, -1, t}, {0, 1, t}, {0, -1, -t}, {0, 1, -t},
                                          {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
  auto unit = [](std::array<double, 3> p) {
    const double n = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    return std::array<double, 3>{p[0] / n, p[1] / n, p[2] / n};
  };
  for (auto& p : v) p = unit(p);
  std::vector<std::array<std::uint32_t, 3>> f = {
      {0, 11, 5},  {0, 5, 1},  {0, 1, 7},  {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
      {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
      {3, 8, 9},   {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
  for (int l = 0; l < levels; ++l) {
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> mid;
    auto middle = [&](std::uint32_t a, std::uint32_t b) {
      const auto key = std::minmax(a, b);
      if (auto it = mid.find(key); it != mid.end()) return it->second;
      v.push_back(
          unit({(v[a][0] + v[b][0]) / 2, (v[a][1] + v[b][1]) / 2, (v[a][2] + v[b][2]) / 2}));
      const auto i = static_cast<std::uint32_t>(v.size() - 1);
      mid.emplace(key, i);
      return i;
    };
    std::vector<std::array<std::uint32_t, 3>> next;
    for (const auto& tri : f) {
      const std::uint32_t a = middle(tri[0], tri[1]), b = middle(tri[1], tri[2]),
                          c = middle(tri[2], tri[0]);
      next.push_back({tri[0], a, c});
      next.push_back({tri[1], b, a});
      next.push_back({tri[2], c, b});
      next.push_back({a, b, c});
    }
    f = std::move(next);
  }
  Mesh m;
  for (const auto& p : v) {
    m.vertices.push_back({float(p[0] * radius), float(p[1] * radius), float(p[2] * radius)});
  }
  m.triangles = std::move(f);
  return m;
}

// A torus about z with major radius R and minor radius r on a grid of
// `around` x `tube` quads: 2 * around * tube triangles.
inline Mesh torus(float major, float minor, std::uint32_t around, std::uint32_t tube) {
  Mesh m;
  const double two_pi = 2 * std::numbers::pi;
  for (std::uint32_t i = 0; i < around; ++i) {
    const double u = two_pi * i / around;
    for (std::uint32_t j = 0; j < tube; ++j) {
      const double w = two_pi * j / tube;
      const double ring = major + minor * std::cos(w);
      m.vertices.push_back(
          {float(ring * std::cos(u)), float(ring * std::sin(u)), float(minor * std::sin(w))});
    }
  }
  auto at = [&](std::uint32_t i, std::uint32_t j) { return (i % around) * tube + (j % tube); };
  for (std::uint32_t i = 0; i < around; ++i) {
    for (std::uint32_t j = 0; j < tube; ++j) {
      m.triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      m.triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  }
  return m;
}

}  // namespace kavelune_sdf_cooking::testing
