// Whole-mesh operations of the decomposition driver: normalisation, the
// manifold test and voxel remesh, principal axes and volume.

#include <algorithm>
#include <cmath>
#include <map>

#include <Eigen/Eigenvalues>

#include "convex-decomposer/decomposer.h"
#include "convex-decomposer/voxel_grid.h"
#include "kavel-utils/fatal.h"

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

void check_indices(const TriMesh& mesh) {
  for (const Tri& t : mesh.triangles)
    for (int i : t)
      kavel_utils::check_index(std::size_t(std::uint32_t(i)), mesh.vertices.size(),
                               "decomposition mesh vertex");
}

TriMesh manifold_preprocess(const TriMesh& mesh, int resolution) {
  check_indices(mesh);
  // Marching tetrahedra over the occupancy of the voxel centres: every cube
  // of eight neighbouring centres is split into six tetrahedra around its
  // main diagonal, the same way in every cube, so the pieces meet edge to
  // edge and the surface is closed and manifold. With a 0/1 field the
  // crossing points are the edge midpoints.
  const VoxelGrid g = voxelize(mesh, resolution);
  TriMesh out;
  std::map<std::pair<std::size_t, std::size_t>, int> edge_vertex;
  auto corner_pos = [&](std::size_t idx) {
    const int x = int(idx % std::size_t(g.n[0]));
    const int y = int((idx / std::size_t(g.n[0])) % std::size_t(g.n[1]));
    const int z = int(idx / (std::size_t(g.n[0]) * g.n[1]));
    return g.center(x, y, z);
  };
  auto vertex_on = [&](std::size_t a, std::size_t b) {
    const auto key = std::minmax(a, b);
    auto [it, inserted] =
        edge_vertex.try_emplace({key.first, key.second}, int(out.vertices.size()));
    if (inserted) {
      const Vec3 pa = corner_pos(a), pb = corner_pos(b);
      out.vertices.push_back({(pa[0] + pb[0]) * 0.5, (pa[1] + pb[1]) * 0.5, (pa[2] + pb[2]) * 0.5});
    }
    return it->second;
  };
  auto emit = [&](int a, int b, int c, const Vec3& towards_outside) {
    const Vec3 &pa = out.vertices[a], &pb = out.vertices[b], &pc = out.vertices[c];
    const Vec3 e1{pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]},
        e2{pc[0] - pa[0], pc[1] - pa[1], pc[2] - pa[2]};
    const Vec3 n{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                 e1[0] * e2[1] - e1[1] * e2[0]};
    if (n[0] * towards_outside[0] + n[1] * towards_outside[1] + n[2] * towards_outside[2] < 0)
      std::swap(b, c);
    out.triangles.push_back({a, b, c});
  };
  static constexpr int kTets[6][4] = {{0, 1, 3, 7}, {0, 1, 5, 7}, {0, 2, 3, 7},
                                      {0, 2, 6, 7}, {0, 4, 5, 7}, {0, 4, 6, 7}};
  for (int z = 0; z + 1 < g.n[2]; ++z)
    for (int y = 0; y + 1 < g.n[1]; ++y)
      for (int x = 0; x + 1 < g.n[0]; ++x) {
        std::size_t corner[8];
        bool any_in = false, any_out = false;
        for (int c = 0; c < 8; ++c) {
          corner[c] = g.index(x + (c & 1), y + ((c >> 1) & 1), z + ((c >> 2) & 1));
          (g.solid[corner[c]] ? any_in : any_out) = true;
        }
        if (!any_in || !any_out) continue;
        for (const auto& tet : kTets) {
          std::size_t in[4], outside[4];
          int ni = 0, no = 0;
          for (int k : tet) (g.solid[corner[k]] ? in[ni++] : outside[no++]) = corner[k];
          if (ni == 0 || no == 0) continue;
          Vec3 dir{0, 0, 0};
          for (int k = 0; k < no; ++k)
            for (int a = 0; a < 3; ++a) dir[a] += corner_pos(outside[k])[a] / no;
          for (int k = 0; k < ni; ++k)
            for (int a = 0; a < 3; ++a) dir[a] -= corner_pos(in[k])[a] / ni;
          if (ni == 1 || no == 1) {
            const std::size_t lone = ni == 1 ? in[0] : outside[0];
            const std::size_t* rest = ni == 1 ? outside : in;
            emit(vertex_on(lone, rest[0]), vertex_on(lone, rest[1]), vertex_on(lone, rest[2]), dir);
          } else {
            const int ac = vertex_on(in[0], outside[0]), ad = vertex_on(in[0], outside[1]);
            const int bd = vertex_on(in[1], outside[1]), bc = vertex_on(in[1], outside[0]);
            emit(ac, ad, bd, dir);
            emit(ac, bd, bc, dir);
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
