#include "kavelune-sdf-cooking/triangle_bvh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <random>

#include "kavelune-sdf-cooking/testing/meshes.h"

namespace kavelune_sdf_cooking {
namespace {

using testing::Mesh;

std::vector<Triangle> triangles_of(const Mesh& m, bool reversed = false) {
  std::vector<Triangle> out;
  for (const auto& t : m.triangles) {
    const Vec3f& a = m.vertices[t[0]];
    const Vec3f& b = m.vertices[t[1]];
    const Vec3f& c = m.vertices[t[2]];
    out.push_back(reversed ? Triangle{a, c, b} : Triangle{a, b, c});
  }
  return out;
}

TEST(TriangleBvh, UnitCubeDistancesDoNotDependOnWinding) {
  const TriangleBvh bvh = TriangleBvh::build(triangles_of(testing::unit_cube()));
  const TriangleBvh reversed = TriangleBvh::build(triangles_of(testing::unit_cube(), true));
  struct Case {
    Vec3f p;
    float want;
  };
  const Case cases[] = {
      {{0.5f, 0.5f, 0.5f}, -0.5f},
      {{2, 0.5f, 0.5f}, 1.0f},
      {{0.5f, 0.5f, 1.25f}, 0.25f},
      {{0.5f, 0.25f, 1}, 0.0f},
      {{1, 1, 1}, 0.0f},
      {{0.5f, 0.5f, 1e-8f}, 0.0f},
      {{0.9f, 0.2f, 0.5f}, -0.1f},
      {{-1, -1, -1}, std::sqrt(3.0f)},
  };
  for (const Case& c : cases) {
    const float d = bvh.signed_distance(c.p);
    EXPECT_NEAR(d, c.want, 1e-6f) << c.p[0] << " " << c.p[1] << " " << c.p[2];
    EXPECT_EQ(std::bit_cast<std::uint32_t>(d),
              std::bit_cast<std::uint32_t>(reversed.signed_distance(c.p)));
  }
  EXPECT_EQ(std::bit_cast<std::uint32_t>(bvh.signed_distance({0.5f, 0.25f, 1})), 0u)
      << "exactly +0.0 on a face";
  const Vec3f w = bvh.one_over_direction();
  EXPECT_NEAR(w[0], 1.191064f, 1e-5f);
  EXPECT_NEAR(w[1], 3.207037f, 1e-5f);
  EXPECT_NEAR(w[2], 2.248084f, 1e-5f);
}

TEST(TriangleBvh, MedianSplitKeepsTiesInOrder) {
  // Nine small triangles along x: a root with a left leaf of four and a
  // right leaf of five; eight make a single leaf.
  std::vector<Triangle> row;
  for (int i = 0; i < 9; ++i) {
    const float x = float(8 - i);  // reversed, so the split must sort
    row.push_back({{x, 0, 0}, {x + 0.5f, 0, 0}, {x, 0.5f, 0}});
  }
  const TriangleBvh nine = TriangleBvh::build(row);
  ASSERT_EQ(nine.nodes().size(), 3u);
  ASSERT_TRUE(nine.nodes()[0].children.has_value());
  const auto [l, r] = *nine.nodes()[0].children;
  EXPECT_EQ(std::vector<std::uint32_t>(nine.node_triangles(nine.nodes()[l]).begin(),
                                       nine.node_triangles(nine.nodes()[l]).end()),
            (std::vector<std::uint32_t>{8, 7, 6, 5}));
  EXPECT_EQ(nine.node_triangles(nine.nodes()[r]).size(), 5u);
  row.pop_back();
  EXPECT_EQ(TriangleBvh::build(row).nodes().size(), 1u);

  // Equal centres on the split axis (x) keep their input order.
  std::vector<Triangle> ties;
  for (int i = 0; i < 9; ++i) {
    const float y = float(i) * 0.1f, x = i % 2 == 0 ? 0.0f : 10.0f;
    ties.push_back({{x, y, 0}, {x + 0.5f, y, 0}, {x, y + 0.05f, 0}});
  }
  const TriangleBvh t = TriangleBvh::build(ties);
  const auto left = t.node_triangles(t.nodes()[(*t.nodes()[0].children)[0]]);
  EXPECT_EQ(std::vector<std::uint32_t>(left.begin(), left.end()),
            (std::vector<std::uint32_t>{0, 2, 4, 6}));
}

// Independent references in double precision: the distance to a triangle
// as the nearest of its plane projection (when inside) and its three edges,
// and the winding number as a sum of solid angles.
double segment_distance(const std::array<double, 3>& p, const std::array<double, 3>& a,
                        const std::array<double, 3>& b) {
  double ab[3], ap[3], t = 0, len = 0;
  for (int i = 0; i < 3; ++i) {
    ab[i] = b[i] - a[i];
    ap[i] = p[i] - a[i];
    t += ab[i] * ap[i];
    len += ab[i] * ab[i];
  }
  t = std::clamp(t / len, 0.0, 1.0);
  double d = 0;
  for (int i = 0; i < 3; ++i) d += std::pow(p[i] - (a[i] + t * ab[i]), 2);
  return std::sqrt(d);
}

std::array<double, 3> dv(const Vec3f& v) {
  return {v[0], v[1], v[2]};
}

double triangle_distance(const std::array<double, 3>& p, const Triangle& t) {
  const auto a = dv(t.a), b = dv(t.b), c = dv(t.c);
  const double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                 e1[0] * e2[1] - e1[1] * e2[0]};
  const double nn = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  for (double& x : n) x /= nn;
  const double h = (p[0] - a[0]) * n[0] + (p[1] - a[1]) * n[1] + (p[2] - a[2]) * n[2];
  const std::array<double, 3> q = {p[0] - h * n[0], p[1] - h * n[1], p[2] - h * n[2]};
  // q inside when it lies on the inner side of every edge.
  auto side = [&](const std::array<double, 3>& u, const std::array<double, 3>& w) {
    const double ux = w[0] - u[0], uy = w[1] - u[1], uz = w[2] - u[2];
    const double qx = q[0] - u[0], qy = q[1] - u[1], qz = q[2] - u[2];
    return (uy * qz - uz * qy) * n[0] + (uz * qx - ux * qz) * n[1] + (ux * qy - uy * qx) * n[2];
  };
  if (side(a, b) >= 0 && side(b, c) >= 0 && side(c, a) >= 0) return std::fabs(h);
  return std::min(
      {segment_distance(p, a, b), segment_distance(p, b, c), segment_distance(p, c, a)});
}

double winding_number(const std::array<double, 3>& p, const std::vector<Triangle>& tris) {
  double total = 0;
  for (const Triangle& t : tris) {
    std::array<double, 3> r[3] = {dv(t.a), dv(t.b), dv(t.c)};
    double len[3];
    for (int k = 0; k < 3; ++k) {
      for (int i = 0; i < 3; ++i) r[k][i] -= p[i];
      len[k] = std::sqrt(r[k][0] * r[k][0] + r[k][1] * r[k][1] + r[k][2] * r[k][2]);
    }
    auto dotd = [](const std::array<double, 3>& x, const std::array<double, 3>& y) {
      return x[0] * y[0] + x[1] * y[1] + x[2] * y[2];
    };
    const double det = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) -
                       r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                       r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
    const double den = len[0] * len[1] * len[2] + dotd(r[0], r[1]) * len[2] +
                       dotd(r[1], r[2]) * len[0] + dotd(r[2], r[0]) * len[1];
    total += 2 * std::atan2(det, den);
  }
  return total / (4 * std::numbers::pi);
}

TEST(TriangleBvh, MatchesBruteForceDistanceAndWindingSign) {
  const Mesh meshes[] = {testing::unit_cube(), testing::icosphere(1, 2),
                         testing::torus(1, 0.3f, 24, 12)};
  std::mt19937 rng(3);
  for (const Mesh& m : meshes) {
    const std::vector<Triangle> tris = triangles_of(m);
    const TriangleBvh bvh = TriangleBvh::build(tris);
    const Aabb3& box = bvh.nodes()[0].bounds;
    std::uniform_real_distribution<float> u(-0.2f, 1.2f);
    int inside = 0;
    for (int i = 0; i < 400; ++i) {
      Vec3f p;
      for (int k = 0; k < 3; ++k) p[k] = box.min[k] + u(rng) * (box.max[k] - box.min[k]);
      const auto pd = dv(p);
      double brute = INFINITY;
      for (const Triangle& t : tris) brute = std::min(brute, triangle_distance(pd, t));
      const float d = bvh.signed_distance(p);
      ASSERT_NEAR(std::fabs(d), brute, 1e-5 * (1 + brute)) << p[0] << " " << p[1] << " " << p[2];
      if (brute > 1e-4) {
        const bool in = std::fabs(winding_number(pd, tris)) > 0.5;
        inside += in;
        EXPECT_EQ(d < 0, in) << p[0] << " " << p[1] << " " << p[2];
      }
    }
    EXPECT_GT(inside, 20) << "the sample must reach inside";
  }
}

TEST(TriangleBvh, OpenMeshGetsAParitySign) {
  // Two parallel facing squares; the sign ray (rising in z) from between
  // them crosses the upper one only.
  const Mesh lower = testing::box_mesh({0, 0, 0}, {1, 1, 1});
  std::vector<Triangle> two;
  for (const Triangle& t : triangles_of(lower)) {
    if (t.a[2] == t.b[2] && t.b[2] == t.c[2]) two.push_back(t);
  }
  ASSERT_EQ(two.size(), 4u);
  const TriangleBvh bvh = TriangleBvh::build(two);
  EXPECT_NEAR(bvh.signed_distance({0.05f, 0.3f, 0.9f}), -0.1f, 1e-6f);
  EXPECT_NEAR(bvh.signed_distance({0.3f, 0.3f, 0.4f}), 0.4f, 1e-6f) << "its ray leaves at x = 1";
}

}  // namespace
}  // namespace kavelune_sdf_cooking
