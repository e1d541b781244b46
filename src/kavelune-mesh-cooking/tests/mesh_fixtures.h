#pragma once
// Small meshes written in code for the mesh-cooking tests.

#include <cmath>
#include <vector>

#include "brevant-scene-descriptor/mesh.h"

namespace mesh_fixtures {

namespace bsd = brevant_scene_descriptor;

inline bsd::MeshData box(float sx, float sy, float sz, float cx = 0, float cy = 0, float cz = 0,
                         const char* name = "box") {
  bsd::MeshData m;
  for (int k = 0; k < 8; ++k) {
    m.vertices.push_back(bsd::Vec3f{{cx + ((k & 1) ? sx : -sx) / 2, cy + ((k & 2) ? sy : -sy) / 2,
                                     cz + ((k & 4) ? sz : -sz) / 2}});
  }
  const unsigned f[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                             {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
  m.triangles.emplace();
  for (auto& t : f) m.triangles->push_back(bsd::Vec3u{{t[0], t[1], t[2]}});
  m.name = name;
  return m;
}

// A regular grid of quads near the plane z = 0: nx x ny cells, 2 nx ny
// triangles, bumped by `amp`.
inline bsd::MeshData grid(int nx, int ny, float amp = 0, const char* name = "grid") {
  bsd::MeshData m;
  for (int j = 0; j <= ny; ++j)
    for (int i = 0; i <= nx; ++i)
      m.vertices.push_back(
          bsd::Vec3f{{float(i) / nx, float(j) / nx,
                      amp * std::sin(float(i) * 0.7f) * std::cos(float(j) * 0.9f)}});
  m.triangles.emplace();
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      const unsigned a = j * (nx + 1) + i, b = a + 1, c = a + nx + 1, d = c + 1;
      m.triangles->push_back(bsd::Vec3u{{a, b, d}});
      m.triangles->push_back(bsd::Vec3u{{a, d, c}});
    }
  m.name = name;
  return m;
}

}  // namespace mesh_fixtures
