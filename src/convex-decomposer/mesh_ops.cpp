// Whole-mesh operations of the decomposition driver: normalisation, the
// manifold test and voxel remesh, principal axes and volume.

#include <algorithm>
#include <cmath>
#include <map>

#include <Eigen/Eigenvalues>

#include "convex-decomposer/decomposer.h"
#include "convex-decomposer/voxel_grid.h"

namespace convex_decomposer {

std::array<double, 6> normalize(TriMesh& mesh) {
  Vec3 lo{0, 0, 0}, hi{0, 0, 0};
  for (std::size_t i = 0; i < mesh.vertices.size(); ++i)
    for (int a = 0; a < 3; ++a) {
      lo[a] = i ? std::min(lo[a], mesh.vertices[i][a]) : mesh.vertices[i][a];
      hi[a] = i ? std::max(hi[a], mesh.vertices[i][a]) : mesh.vertices[i][a];
    }
  const double longest = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
  const double s = longest > 0 ? 2.0 / longest : 1.0;
  for (Vec3& v : mesh.vertices)
    for (int a = 0; a < 3; ++a) v[a] = (v[a] - (lo[a] + hi[a]) * 0.5) * s;
  return {lo[0], hi[0], lo[1], hi[1], lo[2], hi[2]};
}

bool is_manifold(const TriMesh& mesh) {
  std::map<std::pair<int, int>, int> directed;
  for (const Tri& t : mesh.triangles)
    for (int k = 0; k < 3; ++k) {
      const int a = t[k], b = t[(k + 1) % 3];
      if (a == b) return false;
      if (++directed[{a, b}] > 1) return false;
    }
  for (const auto& [e, count] : directed)
    if (!directed.contains({e.second, e.first})) return false;
  return !mesh.triangles.empty();
}

TriMesh manifold_preprocess(const TriMesh& mesh, int resolution) {
  const VoxelGrid g = voxelize(mesh, resolution);
  TriMesh out;
  std::map<std::array<int, 3>, int> corner_index;
  auto corner = [&](int x, int y, int z) {
    auto [it, inserted] = corner_index.try_emplace({x, y, z}, int(out.vertices.size()));
    if (inserted) {
      out.vertices.push_back({g.origin[0] + (x - 0.5) * g.h, g.origin[1] + (y - 0.5) * g.h,
                              g.origin[2] + (z - 0.5) * g.h});
    }
    return it->second;
  };
  auto solid = [&](int x, int y, int z) {
    if (x < 0 || y < 0 || z < 0 || x >= g.n[0] || y >= g.n[1] || z >= g.n[2]) return false;
    return g.solid[g.index(x, y, z)] != 0;
  };
  // Each face between a solid and an empty cell becomes two outward triangles.
  for (int z = 0; z < g.n[2]; ++z)
    for (int y = 0; y < g.n[1]; ++y)
      for (int x = 0; x < g.n[0]; ++x) {
        if (!solid(x, y, z)) continue;
        for (int axis = 0; axis < 3; ++axis)
          for (int dir = 0; dir < 2; ++dir) {
            int d[3] = {0, 0, 0};
            d[axis] = dir ? 1 : -1;
            if (solid(x + d[0], y + d[1], z + d[2])) continue;
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            int c[4][3];
            for (int k = 0; k < 4; ++k) {
              c[k][axis] = dir;
              c[k][u] = (k == 1 || k == 2) ? 1 : 0;
              c[k][v] = (k >= 2) ? 1 : 0;
            }
            int q[4];
            for (int k = 0; k < 4; ++k) q[k] = corner(x + c[k][0], y + c[k][1], z + c[k][2]);
            if (dir) {
              out.triangles.push_back({q[0], q[1], q[2]});
              out.triangles.push_back({q[0], q[2], q[3]});
            } else {
              out.triangles.push_back({q[0], q[2], q[1]});
              out.triangles.push_back({q[0], q[3], q[2]});
            }
          }
      }
  return out;
}

std::array<double, 9> pca_align(TriMesh& mesh) {
  Eigen::Vector3d mean = Eigen::Vector3d::Zero();
  for (const Vec3& v : mesh.vertices) mean += Eigen::Vector3d(v[0], v[1], v[2]);
  if (!mesh.vertices.empty()) mean /= double(mesh.vertices.size());
  Eigen::Matrix3d cov = Eigen::Matrix3d::Zero();
  for (const Vec3& v : mesh.vertices) {
    const Eigen::Vector3d d = Eigen::Vector3d(v[0], v[1], v[2]) - mean;
    cov += d * d.transpose();
  }
  Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> es(cov);
  Eigen::Matrix3d axes = es.eigenvectors();  // columns, ascending eigenvalues
  if (axes.determinant() < 0) axes.col(0) = -axes.col(0);
  const Eigen::Matrix3d r = axes.transpose();
  std::array<double, 9> out;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[3 * i + j] = r(i, j);
  for (Vec3& v : mesh.vertices) {
    const Eigen::Vector3d p = r * Eigen::Vector3d(v[0], v[1], v[2]);
    v = {p[0], p[1], p[2]};
  }
  return out;
}

void pca_restore(TriMesh& mesh, const std::array<double, 9>& r) {
  for (Vec3& v : mesh.vertices) {
    const Vec3 p = v;
    for (int j = 0; j < 3; ++j)
      v[j] = r[0 * 3 + j] * p[0] + r[1 * 3 + j] * p[1] + r[2 * 3 + j] * p[2];
  }
}

double mesh_volume(const TriMesh& mesh) {
  double vol = 0;
  for (const Tri& t : mesh.triangles) {
    const Vec3& a = mesh.vertices[t[0]];
    const Vec3& b = mesh.vertices[t[1]];
    const Vec3& c = mesh.vertices[t[2]];
    vol += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
           a[2] * (b[0] * c[1] - b[1] * c[0]);
  }
  return vol / 6.0;
}

}  // namespace convex_decomposer
