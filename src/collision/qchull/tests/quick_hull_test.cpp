#include "collision/qchull/quick_hull.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "hull_checks.h"
#include "kavel-utils/fatal.h"

namespace qchull {
namespace {

using testing::expect_valid_hull;
using testing::face_of;

QuickHullOptions cooking_options() {
  return {};
}

std::vector<Point> cube_corners(double h) {
  std::vector<Point> c;
  for (int i = 0; i < 8; ++i) c.push_back({i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h});
  return c;
}

TEST(QuickHull, CubeWithInteriorPointsGivesSixQuads) {
  std::vector<Point> pts = cube_corners(0.5);
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(-0.45, 0.45);
  for (int i = 0; i < 100; ++i) pts.push_back({u(rng), u(rng), u(rng)});
  const auto hull = quick_hull(pts, cooking_options());
  ASSERT_TRUE(hull);
  EXPECT_EQ(hull->status, QuickHullStatus::Success);
  ASSERT_EQ(hull->face_offsets.size(), 6u);
  for (std::size_t f = 0; f < 6; ++f) EXPECT_EQ(face_of(*hull, f).size(), 4u);
  EXPECT_EQ(hull->vertices.size(), 8u);
  EXPECT_NEAR(hull->volume, 1.0, 1e-12);
  EXPECT_NEAR(hull->surface, 12.0, 1e-12);  // twice the area
  for (double c : hull->centroid) EXPECT_NEAR(c, 0.0, 1e-12);
  expect_valid_hull(*hull, pts, 1e-12);
}

TEST(QuickHull, TetrahedronVolumeAndCentroidAreExact) {
  const std::vector<Point> pts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const auto hull = quick_hull(pts, cooking_options());
  ASSERT_TRUE(hull);
  EXPECT_EQ(hull->status, QuickHullStatus::Success);
  EXPECT_EQ(hull->face_offsets.size(), 4u);
  EXPECT_DOUBLE_EQ(hull->volume, 1.0 / 6.0);
  for (double c : hull->centroid) EXPECT_DOUBLE_EQ(c, 0.25);
  expect_valid_hull(*hull, pts, 0);
  // Counter-clockwise from outside: the normal follows the right-hand rule.
  for (std::size_t f = 0; f < 4; ++f) {
    const auto idx = face_of(*hull, f);
    const Vec3d a = Vec3d::of(hull->vertices[idx[0]]), b = Vec3d::of(hull->vertices[idx[1]]),
                c = Vec3d::of(hull->vertices[idx[2]]);
    const Vec3d n = (b - a).cross(c - a);
    EXPECT_GT(n.dot(Vec3d::of(hull->face_normals[f])), 0);
  }
}

struct Cloud {
  const char* name;
  int kind;  // 0 cube, 1 ball surface, 2 flat slab, 3 gaussian, 4 far from origin
  int count;
};

std::vector<Point> make_cloud(const Cloud& c, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  std::normal_distribution<double> g(0, 1);
  std::vector<Point> pts;
  for (int i = 0; i < c.count; ++i) {
    switch (c.kind) {
      case 0:
        pts.push_back({u(rng), u(rng), u(rng)});
        break;
      case 1: {
        Vec3d v{g(rng), g(rng), g(rng)};
        v = v / v.norm();
        pts.push_back({v.x, v.y, v.z});
        break;
      }
      case 2:
        pts.push_back({u(rng), u(rng), 1e-3 * u(rng)});
        break;
      case 3:
        pts.push_back({g(rng), 2 * g(rng), 0.5 * g(rng)});
        break;
      default:
        pts.push_back({1000 + u(rng), -500 + u(rng), 250 + u(rng)});
        break;
    }
  }
  return pts;
}

TEST(QuickHull, FuzzedCloudsAreClosedConvexAndMatchQhull) {
  const Cloud clouds[] = {{"cube", 0, 500},   {"sphere", 1, 400}, {"slab", 2, 300},
                          {"gauss", 3, 1000}, {"far", 4, 300},    {"small", 0, 5}};
  for (const Cloud& c : clouds) {
    for (std::uint64_t seed = 1; seed <= 30; ++seed) {
      SCOPED_TRACE(::testing::Message() << c.name << " seed " << seed);
      const auto pts = make_cloud(c, seed);
      const auto hull = quick_hull(pts, cooking_options());
      ASSERT_TRUE(hull);
      ASSERT_EQ(hull->status, QuickHullStatus::Success);
      double scale = 0;
      for (const Point& p : pts)
        scale = std::max({scale, std::fabs(p[0]), std::fabs(p[1]), std::fabs(p[2])});
      expect_valid_hull(*hull, pts, 1e-9 * scale);
      if (c.kind == 4) continue;  // volume about the origin loses digits far away
      const double ref = testing::qhull_volume(pts);
      ASSERT_GT(ref, 0);
      EXPECT_NEAR(hull->volume, ref, 1e-5 * ref);
    }
  }
}

TEST(QuickHull, FallbackBoxes) {
  {
    const auto hull = quick_hull({}, cooking_options());
    ASSERT_TRUE(hull);
    EXPECT_EQ(hull->status, QuickHullStatus::PointCountLessThanFour);
    ASSERT_EQ(hull->vertices.size(), 8u);
    EXPECT_EQ(hull->vertices[0], (Point{-0.01, -0.01, -0.01}));
    EXPECT_EQ(hull->vertices[7], (Point{0.01, 0.01, 0.01}));
  }
  {
    std::vector<Point> same(10, Point{1, 2, 3});
    const auto hull = quick_hull(same, cooking_options());
    ASSERT_TRUE(hull);
    EXPECT_EQ(hull->status, QuickHullStatus::VolumeTooSmall);
    EXPECT_NEAR(hull->vertices[0][0], 0.99, 1e-12);
    EXPECT_NEAR(hull->vertices[7][2], 3.01, 1e-12);
  }
  {
    std::vector<Point> grid;
    for (int i = 0; i < 5; ++i)
      for (int j = 0; j < 5; ++j) grid.push_back({double(i), double(j), 0});
    const auto hull = quick_hull(grid, cooking_options());
    ASSERT_TRUE(hull);
    EXPECT_EQ(hull->status, QuickHullStatus::VolumeTooSmall);
    EXPECT_NEAR(hull->vertices[0][2], -0.2, 1e-12);
    EXPECT_NEAR(hull->vertices[7][2], 0.2, 1e-12);
    EXPECT_NEAR(hull->volume, 16 * 0.4, 1e-9);
  }
  {
    const std::vector<Point> three = {{0, 0, 0}, {1, 0, 0}, {0, 2, 0}};
    const auto hull = quick_hull(three, cooking_options());
    ASSERT_TRUE(hull);
    EXPECT_EQ(hull->status, QuickHullStatus::PointCountLessThanFour);
    EXPECT_NEAR(hull->volume, 1 * 2 * 0.1, 1e-12);
  }
}

TEST(QuickHull, FaceLimitStopsAndExpansionEnclosesEveryPoint) {
  const auto pts = make_cloud({"sphere", 1, 2000}, 3);
  QuickHullOptions opt = cooking_options();
  opt.max_faces = 50;
  const auto limited = quick_hull(pts, opt);
  ASSERT_TRUE(limited);
  EXPECT_EQ(limited->status, QuickHullStatus::FaceCountLimitHit);
  EXPECT_LE(limited->face_offsets.size(), 50u);
  // The planes pushed out to the farthest point meet, three at a time, at the
  // new corners: the rebuilt hull grows and leaves far less outside.
  auto worst = [&](const QuickHullOutput& h) {
    double w = 0;
    for (std::size_t f = 0; f < h.face_normals.size(); ++f) {
      const Point& n = h.face_normals[f];
      for (const Point& p : pts) {
        w = std::max(w, n[0] * p[0] + n[1] * p[1] + n[2] * p[2] - h.face_distances[f]);
      }
    }
    return w;
  };
  opt.expand_limited_hull = true;
  const auto expanded = quick_hull(pts, opt);
  ASSERT_TRUE(expanded);
  EXPECT_EQ(expanded->status, QuickHullStatus::FaceCountLimitHit);
  EXPECT_GT(expanded->volume, limited->volume);
  EXPECT_LT(worst(*expanded), 0.5 * worst(*limited));
}

TEST(QuickHull, OutsideToleranceIsStrict) {
  // A fifth point exactly outside_tolerance above a face is not outside it.
  QuickHullOptions opt;
  opt.auto_tolerance = false;
  opt.distance_tolerance = opt.min_height = 1e-12;
  opt.outside_tolerance = 0.25;
  std::vector<Point> pts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-0.25, 0.25, 0.25}};
  const auto hull = quick_hull(pts, opt);
  ASSERT_TRUE(hull);
  EXPECT_EQ(hull->vertices.size(), 4u);
  pts.back()[0] = -0.2500001;
  const auto grown = quick_hull(pts, opt);
  ASSERT_TRUE(grown);
  EXPECT_EQ(grown->vertices.size(), 5u);
}

}  // namespace
}  // namespace qchull
