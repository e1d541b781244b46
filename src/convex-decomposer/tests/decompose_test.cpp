#include <cmath>

#include <gtest/gtest.h>

#include "convex-decomposer/decomposer.h"
#include "convex-decomposer/testing/shapes.h"

namespace {

using namespace convex_decomposer;

double hull_volume(const std::vector<TriMesh>& parts) {
  double v = 0;
  for (const TriMesh& p : parts) v += mesh_volume(p);
  return v;
}

// Largest distance of a point outside the part's face planes (0 inside).
double outside_distance(const TriMesh& part, const Vec3& p) {
  double worst = -1e300;
  for (const Tri& t : part.triangles) {
    const Vec3 &a = part.vertices[t[0]], &b = part.vertices[t[1]], &c = part.vertices[t[2]];
    const Vec3 e1{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    Vec3 n{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
           e1[0] * e2[1] - e1[1] * e2[0]};
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (len < 1e-14) continue;
    worst =
        std::max(worst, ((p[0] - a[0]) * n[0] + (p[1] - a[1]) * n[1] + (p[2] - a[2]) * n[2]) / len);
  }
  return worst;
}

struct Shape {
  const char* name;
  TriMesh mesh;
  double max_excess;  // allowed relative volume above the mesh
  std::size_t min_parts;
};

TEST(Decompose, PartsAreConvexCoverTheMeshAndStayCloseInVolume) {
  Shape shapes[] = {{"L", test_shapes::l_prism(), 0.05, 2},
                    {"torus", test_shapes::torus(), 0.15, 2},
                    {"bowl", test_shapes::thick_bowl(), 0.25, 2}};
  for (Shape& s : shapes) {
    normalize(s.mesh);
    Params p;
    p.threshold = 0.05;
    p.max_convex_hull = 64;
    const auto parts = decompose(s.mesh, p);
    SCOPED_TRACE(s.name);
    ASSERT_GE(parts.size(), s.min_parts);
    ASSERT_LE(parts.size(), 64u);
    const double size = 2.0;  // normalised
    for (const TriMesh& part : parts)
      for (const Vec3& v : part.vertices) EXPECT_LE(outside_distance(part, v), 1e-6 * size);
    for (const Vec3& v : s.mesh.vertices) {
      double best = 1e300;
      for (const TriMesh& part : parts) best = std::min(best, outside_distance(part, v));
      EXPECT_LE(best, 1e-5 * size);
    }
    const double mesh_v = mesh_volume(s.mesh), parts_v = hull_volume(parts);
    EXPECT_GE(parts_v, mesh_v * (1 - 1e-6));
    EXPECT_LE(parts_v, mesh_v * (1 + s.max_excess)) << parts.size() << " parts";
    std::printf("%s: %zu parts, volume excess %.2f%%\n", s.name, parts.size(),
                100 * (parts_v / mesh_v - 1));
  }
}

TEST(Decompose, SameSeedSamePartsOnOneAndSixteenThreads) {
  TriMesh m = test_shapes::torus();
  normalize(m);
  Params p;
  p.threshold = 0.05;
  p.max_convex_hull = 64;
  p.seed = 7;
  p.threads = 1;
  const auto a = decompose(m, p);
  p.threads = 16;
  const auto b = decompose(m, p);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].vertices, b[i].vertices);
    EXPECT_EQ(a[i].triangles, b[i].triangles);
  }
}

TEST(Decompose, LimitMergeAndBoxMode) {
  TriMesh m = test_shapes::torus();
  normalize(m);
  Params p;
  p.threshold = 0.05;
  p.max_convex_hull = 3;
  EXPECT_LE(decompose(m, p).size(), 3u);
  p.max_convex_hull = 64;
  p.merge = true;
  p.box_mode = true;
  const auto boxes = decompose(m, p);
  for (const TriMesh& b : boxes) EXPECT_EQ(b.vertices.size(), 8u);
  // An already convex mesh stays one part.
  TriMesh cube = test_shapes::l_prism();
  cube.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0},
                   {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
  cube.triangles = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                    {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
  normalize(cube);
  EXPECT_EQ(decompose(cube, Params{}).size(), 1u);
}

TEST(Decompose, LookAheadDecimateAndExtrude) {
  TriMesh l = test_shapes::l_prism();
  normalize(l);
  Params p;
  p.threshold = 0.05;
  const auto plain = decompose(l, p);
  ASSERT_EQ(plain.size(), 2u);

  p.mcts_max_depth = 2;
  EXPECT_EQ(decompose(l, p).size(), 2u);

  p.decimate = true;
  p.max_ch_vertex = 6;
  for (const TriMesh& part : decompose(l, p)) EXPECT_LE(part.vertices.size(), 6u);

  p.decimate = false;
  p.extrude = true;
  p.extrude_margin = 0.1;
  const auto grown = decompose(l, p);
  ASSERT_EQ(grown.size(), 2u);
  // Each part grows across the cut: the two overlap by about the margin times
  // the cut face on each side.
  EXPECT_GT(hull_volume(grown), hull_volume(plain) + 0.1 * 0.5);
}

TEST(MeshOps, ManifoldTestAndVoxelRemesh) {
  TriMesh l = test_shapes::l_prism();
  EXPECT_TRUE(is_manifold(l));
  TriMesh open = l;
  open.triangles.pop_back();
  EXPECT_FALSE(is_manifold(open));
  normalize(l);
  const TriMesh r = manifold_preprocess(l, 20);
  EXPECT_TRUE(is_manifold(r));
  EXPECT_GT(mesh_volume(r), 0.8 * mesh_volume(l));
  EXPECT_LT(mesh_volume(r), 1.25 * mesh_volume(l));
}

}  // namespace
