#include "convex-decomposer/voxel_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace convex_decomposer {

VoxelGrid voxelize(const TriMesh& mesh, int resolution) {
  VoxelGrid g;
  Vec3 lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
  for (const Vec3& v : mesh.vertices)
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], v[a]);
      hi[a] = std::max(hi[a], v[a]);
    }
  if (mesh.vertices.empty()) return g;
  const double longest = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2], 1e-12});
  g.h = longest / std::max(resolution, 1);
  for (int a = 0; a < 3; ++a) {
    g.n[a] = int(std::ceil((hi[a] - lo[a]) / g.h - 1e-9)) + 2;
    g.n[a] = std::max(g.n[a], 3);
    const double span = (g.n[a] - 1) * g.h;
    g.origin[a] = (lo[a] + hi[a]) * 0.5 - span * 0.5;
  }
  g.solid.assign(std::size_t(g.n[0]) * g.n[1] * g.n[2], 0);
  // Column centres are nudged by an irrational fraction of a cell so that
  // rays do not run through shared edges and vertices of a regular mesh.
  const double jx = 0.0123456789 * g.h, jy = 0.0098765432 * g.h;
  std::vector<std::vector<double>> hits(std::size_t(g.n[0]) * g.n[1]);
  for (const Tri& t : mesh.triangles) {
    const Vec3& a = mesh.vertices[t[0]];
    const Vec3& b = mesh.vertices[t[1]];
    const Vec3& c = mesh.vertices[t[2]];
    const double minx = std::min({a[0], b[0], c[0]}), maxx = std::max({a[0], b[0], c[0]});
    const double miny = std::min({a[1], b[1], c[1]}), maxy = std::max({a[1], b[1], c[1]});
    const int x0 = std::max(0, int(std::floor((minx - g.origin[0] - jx) / g.h)));
    const int x1 = std::min(g.n[0] - 1, int(std::ceil((maxx - g.origin[0] - jx) / g.h)));
    const int y0 = std::max(0, int(std::floor((miny - g.origin[1] - jy) / g.h)));
    const int y1 = std::min(g.n[1] - 1, int(std::ceil((maxy - g.origin[1] - jy) / g.h)));
    const double det = (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]);
    if (std::abs(det) < 1e-300) continue;  // vertical in xy: the ray grazes it
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        const double px = g.origin[0] + x * g.h + jx, py = g.origin[1] + y * g.h + jy;
        const double u = ((b[0] - px) * (c[1] - py) - (c[0] - px) * (b[1] - py)) / det;
        const double v = ((c[0] - px) * (a[1] - py) - (a[0] - px) * (c[1] - py)) / det;
        const double w = 1 - u - v;
        if (u < 0 || v < 0 || w < 0) continue;
        hits[std::size_t(y) * g.n[0] + x].push_back(u * a[2] + v * b[2] + w * c[2]);
      }
  }
  for (int y = 0; y < g.n[1]; ++y)
    for (int x = 0; x < g.n[0]; ++x) {
      auto& zs = hits[std::size_t(y) * g.n[0] + x];
      std::sort(zs.begin(), zs.end());
      for (std::size_t k = 0; k + 1 < zs.size(); k += 2) {
        const int z0 = std::max(0, int(std::ceil((zs[k] - g.origin[2]) / g.h)));
        const int z1 = std::min(g.n[2] - 1, int(std::floor((zs[k + 1] - g.origin[2]) / g.h)));
        for (int z = z0; z <= z1; ++z) g.solid[g.index(x, y, z)] = 1;
      }
    }
  return g;
}

namespace {

// One-dimensional squared distance transform of a sampled function
// (lower envelope of parabolas).
void dt1(const float* f, int n, std::size_t stride, float* d, std::vector<int>& v,
         std::vector<float>& z, std::vector<float>& tmp) {
  tmp.resize(n);
  for (int i = 0; i < n; ++i) tmp[i] = f[i * stride];
  v.resize(n);
  z.resize(n + 1);
  int k = 0;
  v[0] = 0;
  z[0] = -std::numeric_limits<float>::infinity();
  z[1] = std::numeric_limits<float>::infinity();
  for (int q = 1; q < n; ++q) {
    float s;
    while (true) {
      const int p = v[k];
      s = ((tmp[q] + float(q) * q) - (tmp[p] + float(p) * p)) / (2.0f * (q - p));
      if (s <= z[k] && k > 0) {
        --k;
        continue;
      }
      break;
    }
    if (s <= z[k]) {  // k == 0 and the new parabola wins everywhere
      v[0] = q;
      z[1] = std::numeric_limits<float>::infinity();
      continue;
    }
    ++k;
    v[k] = q;
    z[k] = s;
    z[k + 1] = std::numeric_limits<float>::infinity();
  }
  k = 0;
  for (int q = 0; q < n; ++q) {
    while (z[k + 1] < q) ++k;
    const float dq = float(q - v[k]);
    d[q * stride] = dq * dq + tmp[v[k]];
  }
}

}  // namespace

void squared_distance_transform(const std::vector<std::uint8_t>& inside, const int n[3],
                                std::vector<float>& out) {
  const float big = 1e12f;
  const std::size_t total = std::size_t(n[0]) * n[1] * n[2];
  out.resize(total);
  for (std::size_t i = 0; i < total; ++i) out[i] = inside[i] ? 0.0f : big;
  std::vector<int> v;
  std::vector<float> z, tmp;
  const std::size_t sx = 1, sy = n[0], sz = std::size_t(n[0]) * n[1];
  for (int zz = 0; zz < n[2]; ++zz)
    for (int y = 0; y < n[1]; ++y) {
      float* row = out.data() + zz * sz + y * sy;
      dt1(row, n[0], sx, row, v, z, tmp);
    }
  for (int zz = 0; zz < n[2]; ++zz)
    for (int x = 0; x < n[0]; ++x) {
      float* col = out.data() + zz * sz + x;
      dt1(col, n[1], sy, col, v, z, tmp);
    }
  for (int y = 0; y < n[1]; ++y)
    for (int x = 0; x < n[0]; ++x) {
      float* col = out.data() + y * sy + x;
      dt1(col, n[2], sz, col, v, z, tmp);
    }
}

}  // namespace convex_decomposer
