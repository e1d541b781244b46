// Parts, time and volume excess of our decomposer and of HACD on an L prism,
// a torus and a thick bowl. The goal: no larger volume excess at no more
// parts than HACD.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include <hacdHACD.h>

#include "convex-decomposer/decomposer.h"
#include "convex-decomposer/testing/shapes.h"

namespace {

using convex_decomposer::TriMesh;

struct Result {
  std::size_t parts = 0;
  double seconds = 0;
  double excess = 0;  // relative volume above the mesh
};

Result ours(const TriMesh& mesh) {
  TriMesh m = mesh;
  convex_decomposer::normalize(m);
  convex_decomposer::Params p;
  p.threshold = 0.05;
  p.max_convex_hull = 64;
  const auto t0 = std::chrono::steady_clock::now();
  const auto parts = convex_decomposer::decompose(m, p);
  const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  double v = 0;
  for (const TriMesh& part : parts) v += convex_decomposer::mesh_volume(part);
  return {parts.size(), dt, v / convex_decomposer::mesh_volume(m) - 1};
}

double hull_volume(const std::vector<HACD::Vec3<HACD::Real>>& pts,
                   const std::vector<HACD::Vec3<long>>& tris) {
  double v = 0;
  for (const auto& t : tris) {
    const auto &a = pts[t.X()], &b = pts[t.Y()], &c = pts[t.Z()];
    v += a.X() * (b.Y() * c.Z() - b.Z() * c.Y()) - a.Y() * (b.X() * c.Z() - b.Z() * c.X()) +
         a.Z() * (b.X() * c.Y() - b.Y() * c.X());
  }
  return std::abs(v / 6.0);
}

Result hacd(const TriMesh& mesh, std::size_t clusters) {
  TriMesh m = mesh;
  convex_decomposer::normalize(m);
  std::vector<HACD::Vec3<HACD::Real>> points;
  for (const auto& v : m.vertices) points.emplace_back(v[0], v[1], v[2]);
  std::vector<HACD::Vec3<long>> tris;
  for (const auto& t : m.triangles) tris.emplace_back(t[0], t[1], t[2]);
  HACD::HACD h;
  h.SetPoints(points.data());
  h.SetNPoints(points.size());
  h.SetTriangles(tris.data());
  h.SetNTriangles(tris.size());
  h.SetCompacityWeight(0.1);
  h.SetVolumeWeight(0.0);
  h.SetNClusters(clusters);
  h.SetNVerticesPerCH(100);
  h.SetConcavity(0.05);
  h.SetAddExtraDistPoints(true);
  h.SetAddFacesPoints(true);
  const auto t0 = std::chrono::steady_clock::now();
  h.Compute();
  const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  double v = 0;
  for (std::size_t c = 0; c < h.GetNClusters(); ++c) {
    std::vector<HACD::Vec3<HACD::Real>> pts(h.GetNPointsCH(c));
    std::vector<HACD::Vec3<long>> tr(h.GetNTrianglesCH(c));
    h.GetCH(c, pts.data(), tr.data());
    v += hull_volume(pts, tr);
  }
  return {h.GetNClusters(), dt, v / convex_decomposer::mesh_volume(m) - 1};
}

}  // namespace

int main() {
  const std::pair<const char*, TriMesh> shapes[] = {{"L prism", test_shapes::l_prism()},
                                                    {"torus R1 r0.25", test_shapes::torus()},
                                                    {"thick bowl", test_shapes::thick_bowl()}};
  std::printf("%-16s %-6s %6s %9s %10s\n", "shape", "who", "parts", "time s", "vol excess");
  for (const auto& [name, mesh] : shapes) {
    const Result a = ours(mesh);
    std::printf("%-16s %-6s %6zu %9.3f %9.2f%%\n", name, "ours", a.parts, a.seconds,
                100 * a.excess);
    // HACD at the same part count, for a like-for-like volume comparison.
    const Result b = hacd(mesh, a.parts);
    std::printf("%-16s %-6s %6zu %9.3f %9.2f%%\n", name, "HACD", b.parts, b.seconds,
                100 * b.excess);
  }
  return 0;
}
