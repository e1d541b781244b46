#include "convex-decomposer/part_eval.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "collision/qchull/quick_hull.h"

namespace convex_decomposer {
namespace {

double dot(const Vec3& a, const Vec3& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Sutherland-Hodgman clip of a convex polygon to n . x <= d.
void clip_polygon(std::vector<Vec3>& poly, const Plane& pl, std::vector<Vec3>& scratch) {
  scratch.clear();
  const std::size_t n = poly.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Vec3& a = poly[i];
    const Vec3& b = poly[(i + 1) % n];
    const double da = dot(pl.n, a) - pl.d, db = dot(pl.n, b) - pl.d;
    if (da <= 0) scratch.push_back(a);
    if ((da < 0 && db > 0) || (da > 0 && db < 0)) {
      const double t = da / (da - db);
      scratch.push_back(
          {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])});
    }
  }
  poly.swap(scratch);
}

bool inside_region(const Region& r, const Vec3& p) {
  for (const Plane& pl : r.planes)
    if (dot(pl.n, p) > pl.d) return false;
  return true;
}

// Clips the region's triangles; keeps only those that reach into it.
void clip_region(const TriMesh& mesh, Region& region, std::vector<Vec3>& points) {
  std::vector<Vec3> poly, scratch;
  std::vector<int> kept;
  kept.reserve(region.tris.size());
  for (int t : region.tris) {
    const Tri& tri = mesh.triangles[t];
    poly = {mesh.vertices[tri[0]], mesh.vertices[tri[1]], mesh.vertices[tri[2]]};
    for (const Plane& pl : region.planes) {
      clip_polygon(poly, pl, scratch);
      if (poly.empty()) break;
    }
    if (poly.empty()) continue;
    kept.push_back(t);
    points.insert(points.end(), poly.begin(), poly.end());
  }
  region.tris.swap(kept);
}

}  // namespace

Hull hull_of(const std::vector<Vec3>& points) {
  Hull h;
  if (points.size() < 4) return h;
  qchull::QuickHullOptions options;
  auto out =
      qchull::quick_hull(std::span<const qchull::Point>(points.data(), points.size()), options);
  if (!out || out->status == qchull::QuickHullStatus::PointCountLessThanFour ||
      out->status == qchull::QuickHullStatus::VolumeTooSmall)
    return h;
  h.vertices.assign(out->vertices.begin(), out->vertices.end());
  for (std::size_t f = 0; f < out->face_offsets.size(); ++f) {
    const std::size_t a = out->face_offsets[f];
    const std::size_t b =
        f + 1 < out->face_offsets.size() ? out->face_offsets[f + 1] : out->face_indices.size();
    for (std::size_t k = a + 2; k < b; ++k) {
      h.triangles.push_back(
          {int(out->face_indices[a]), int(out->face_indices[k - 1]), int(out->face_indices[k])});
    }
  }
  return h;
}

void evaluate(const Context& ctx, Part& part) {
  part.points.clear();
  for (Region& r : part.regions) clip_region(ctx.mesh, r, part.points);
  part.hull = hull_of(part.points);
  part.empty = part.hull.triangles.empty();
  part.concavity = 0;
  if (part.empty) return;

  // Voxel block around the part, with room for the distance field's edge.
  const VoxelGrid& g = ctx.grid;
  int lo[3], hi[3], n[3];
  for (int a = 0; a < 3; ++a) {
    double mn = 1e300, mx = -1e300;
    for (const Vec3& p : part.hull.vertices) {
      mn = std::min(mn, p[a]);
      mx = std::max(mx, p[a]);
    }
    lo[a] = std::max(0, int(std::floor((mn - g.origin[a]) / g.h)) - 1);
    hi[a] = std::min(g.n[a] - 1, int(std::ceil((mx - g.origin[a]) / g.h)) + 1);
    n[a] = hi[a] - lo[a] + 1;
  }
  std::vector<std::uint8_t> inside(std::size_t(n[0]) * n[1] * n[2], 0);
  bool any = false;
  for (int z = 0; z < n[2]; ++z)
    for (int y = 0; y < n[1]; ++y)
      for (int x = 0; x < n[0]; ++x) {
        if (!g.solid[g.index(lo[0] + x, lo[1] + y, lo[2] + z)]) continue;
        const Vec3 c = g.center(lo[0] + x, lo[1] + y, lo[2] + z);
        for (const Region& r : part.regions) {
          if (inside_region(r, c)) {
            inside[(std::size_t(z) * n[1] + y) * n[0] + x] = 1;
            any = true;
            break;
          }
        }
      }
  if (!any) return;  // thinner than a voxel: nothing the measure can see
  std::vector<float> dist;
  squared_distance_transform(inside, n, dist);
  for (float& d : dist) d = std::sqrt(d);

  auto sample = [&](const Vec3& p) {
    double f[3];
    int i0[3];
    for (int a = 0; a < 3; ++a) {
      double u = (p[a] - g.origin[a]) / g.h - lo[a];
      u = std::clamp(u, 0.0, double(n[a] - 1));
      i0[a] = std::min(int(u), n[a] - 2 < 0 ? 0 : n[a] - 2);
      f[a] = n[a] > 1 ? u - i0[a] : 0.0;
    }
    double acc = 0;
    for (int k = 0; k < 8; ++k) {
      int idx[3];
      double w = 1;
      for (int a = 0; a < 3; ++a) {
        const int bit = (k >> a) & 1;
        idx[a] = std::min(i0[a] + bit, n[a] - 1);
        w *= bit ? f[a] : 1 - f[a];
      }
      if (w == 0) continue;
      acc += w * dist[(std::size_t(idx[2]) * n[1] + idx[1]) * n[0] + idx[0]];
    }
    return acc * g.h;
  };

  double worst = 0;
  for (const Vec3& v : part.hull.vertices) worst = std::max(worst, sample(v));
  // Area-weighted samples of the hull surface, from the run's seed.
  std::vector<double> cumulative;
  cumulative.reserve(part.hull.triangles.size());
  double total = 0;
  for (const Tri& t : part.hull.triangles) {
    const Vec3& a = part.hull.vertices[t[0]];
    const Vec3& b = part.hull.vertices[t[1]];
    const Vec3& c = part.hull.vertices[t[2]];
    const Vec3 e1{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const Vec3 x{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                 e1[0] * e2[1] - e1[1] * e2[0]};
    total += std::sqrt(dot(x, x));
    cumulative.push_back(total);
  }
  if (total > 0) {
    std::mt19937_64 rng(ctx.params.seed);
    std::uniform_real_distribution<double> uni(0.0, 1.0);
    for (int s = 0; s < ctx.params.sample_resolution; ++s) {
      const double pick = uni(rng) * total;
      std::size_t t =
          std::lower_bound(cumulative.begin(), cumulative.end(), pick) - cumulative.begin();
      t = std::min(t, cumulative.size() - 1);
      double r1 = uni(rng), r2 = uni(rng);
      if (r1 + r2 > 1) {
        r1 = 1 - r1;
        r2 = 1 - r2;
      }
      const Tri& tri = part.hull.triangles[t];
      const Vec3& a = part.hull.vertices[tri[0]];
      const Vec3& b = part.hull.vertices[tri[1]];
      const Vec3& c = part.hull.vertices[tri[2]];
      Vec3 p;
      for (int k = 0; k < 3; ++k) p[k] = a[k] + r1 * (b[k] - a[k]) + r2 * (c[k] - a[k]);
      worst = std::max(worst, sample(p));
    }
  }
  part.concavity = std::max(0.0, worst - ctx.tolerance);
}

std::pair<Part, Part> cut(const Context& ctx, const Part& part, const Plane& plane) {
  Part left, right;
  left.regions = part.regions;
  right.regions = part.regions;
  for (Region& r : left.regions) r.planes.push_back(plane);
  for (Region& r : right.regions)
    r.planes.push_back(Plane{{-plane.n[0], -plane.n[1], -plane.n[2]}, -plane.d});
  evaluate(ctx, left);
  evaluate(ctx, right);
  return {std::move(left), std::move(right)};
}

}  // namespace convex_decomposer
