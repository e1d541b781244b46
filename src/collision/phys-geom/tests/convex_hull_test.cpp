#include "collision/phys-geom/convex_hull.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

namespace phys_geom {
namespace {

using ::testing::ElementsAre;

TEST(ConvexHullFromPoints, Welding) {
  // Diagonal 10: grid cells of 1e-6.
  std::vector<Point3d> pts = {{0, 0, 0}, {10, 0, 0}, {5.0000001, 0, 0}, {5.00000014, 0, 0}};
  const auto welded = ConvexHull::weld_points(pts);
  ASSERT_EQ(welded.size(), 3u);
  EXPECT_EQ(welded[2][0], 5.0000001) << "the first of the cell survives";
  EXPECT_EQ(ConvexHull::weld_points(std::vector<Point3d>(5, {1, 2, 3})).size(), 1u);
  EXPECT_EQ(ConvexHull::weld_points({{1, 2, 3}}).size(), 1u);
  EXPECT_TRUE(ConvexHull::weld_points({}).empty());
}

TEST(ConvexHullFromPoints, CollectCentres) {
  QuickHullOptions opt;
  opt.center_points = true;
  const auto c = ConvexHull::collect_points({{10, 0, 0}, {12, 1, 0}}, 2, opt);
  EXPECT_TRUE(c.centered);
  EXPECT_THAT(c.center_offset, ElementsAre(11, 0.5f, 0));
  EXPECT_EQ(c.points[0][0], -1);
  opt.center_points = false;
  EXPECT_FALSE(ConvexHull::collect_points({{10, 0, 0}}, 1, opt).centered);
}

TEST(ConvexHullFromPoints, CubeFacesPlanesAndFans) {
  std::vector<Point3d> pts;
  for (int i = 0; i < 8; ++i)
    pts.push_back({i & 1 ? 1.0 : 0.0, i & 2 ? 2.0 : 0.0, i & 4 ? 3.0 : 0.0});
  const auto hull = ConvexHull::from_points(pts, pts.size(), {});
  ASSERT_TRUE(hull);
  EXPECT_EQ(hull->status, QuickHullStatus::Success);
  EXPECT_FLOAT_EQ(hull->volume, 6);
  EXPECT_FLOAT_EQ(hull->surface, 44);
  EXPECT_THAT(hull->centroid, ElementsAre(0.5f, 1, 1.5f));
  ASSERT_EQ(hull->planes.size(), 6u);
  for (std::size_t f = 0; f < 6; ++f) {
    const auto idx = hull->face(f);
    ASSERT_EQ(idx.size(), 4u);
    // The plane point is the mean of the four corners: the face centre.
    const FacePlane& p = hull->planes[f];
    const float along =
        p.normal[0] * p.point[0] + p.normal[1] * p.point[1] + p.normal[2] * p.point[2];
    EXPECT_FLOAT_EQ(along, p.offset);
  }
  const HullTriangles tris = ConvexHull::build_faces(*hull);
  ASSERT_EQ(tris.triangles.size(), 36u);
  const auto q = hull->face(0);
  EXPECT_THAT(std::vector<std::uint32_t>(tris.triangles.begin(), tris.triangles.begin() + 6),
              ElementsAre(q[0], q[1], q[2], q[0], q[2], q[3]));

  const auto empty = ConvexHull::from_points({}, 0, {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->status, QuickHullStatus::PointCountLessThanFour);
  EXPECT_THAT(empty->vertices[0], ElementsAre(-0.01f, -0.01f, -0.01f));
}

}  // namespace
}  // namespace phys_geom
