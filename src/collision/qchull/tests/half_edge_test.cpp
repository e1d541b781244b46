#include "collision/qchull/half_edge.h"

#include <gtest/gtest.h>

#include <functional>

#include "kavel-utils/fatal.h"
#include "kavel-utils/testing/fatal_text.h"

namespace qchull {
namespace {

using kavel_utils::testing::fatal_text;

const std::vector<Point> kPts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {0, 0, 1}};

TEST(HalfEdgeMesh, TriangleGeometryAndOrientation) {
  HalfEdgeMesh mesh;
  const AddedTriangle t = mesh.add_triangle(kPts, 0, 1, 2);
  const Face& f = mesh.face(t.face);
  // (c - a) x (b - a) for a, b, c = 0, 1, 2 points down.
  EXPECT_EQ(f.normal.z, -1.0);
  EXPECT_EQ(f.double_area, 1.0);
  EXPECT_EQ(mesh.next(t.ab), t.bc);
  EXPECT_EQ(mesh.prev(t.ab), t.ca);
  EXPECT_EQ(mesh.edge(t.bc).tail, 1u);
  EXPECT_EQ(fatal_text([&] { mesh.twin(t.ab); }), "twin must be set");
  EXPECT_EQ(fatal_text([&] { mesh.add_triangle(kPts, 0, 1, 9); }),
            "index out of bounds: the len is 5 but the index is 9 (hull vertex)");

  // Collinear vertices: zero area, the previous normal is kept.
  const std::vector<Point> flat = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  mesh.update_geometry(t.face, flat);
  EXPECT_EQ(mesh.face(t.face).double_area, 0.0);
  EXPECT_EQ(mesh.face(t.face).normal.z, -1.0);
  EXPECT_EQ(mesh.face(t.face).centroid.x, 1.0);
}

TEST(HalfEdgeMesh, ConeFaceOnCollinearEyeTakesReplacedNormal) {
  HalfEdgeMesh mesh;
  const AddedTriangle t = mesh.add_triangle(kPts, 0, 1, 2);
  // Eye 3 lies on the line of edge 0->1.
  const AddedCone c = mesh.add_cone_face(kPts, 3, t.ab);
  const Face& f = mesh.face(c.face);
  EXPECT_EQ(f.double_area, 0.0);
  EXPECT_EQ(f.normal.z, -1.0);
  EXPECT_EQ(mesh.owner(t.ab), c.face);
  EXPECT_EQ(mesh.edge(c.h1).tail, 3u);
  EXPECT_EQ(mesh.edge(c.h2).head, 3u);
  // A proper cone face: loop tail, head, eye.
  HalfEdgeMesh m2;
  const AddedTriangle t2 = m2.add_triangle(kPts, 0, 1, 2);
  const AddedCone c2 = m2.add_cone_face(kPts, 4, t2.ab);
  EXPECT_GT(m2.face(c2.face).double_area, 0.0);
  EXPECT_EQ(m2.face(c2.face).normal.y, 1.0);
}

TEST(HalfEdgeMesh, RemovedKeysNeverResolveAgain) {
  HalfEdgeMesh mesh;
  const AddedTriangle t = mesh.add_triangle(kPts, 0, 1, 2);
  mesh.discarded_faces.push_back(t.face);
  mesh.discarded_faces.push_back(t.face);  // listed twice: removed once
  mesh.mark_for_deletion(t.ab);
  mesh.mark_for_deletion(t.ab);
  mesh.remove_retired();
  EXPECT_EQ(mesh.faces.len(), 0u);
  EXPECT_EQ(mesh.edges.len(), 2u);
  const AddedTriangle again = mesh.add_triangle(kPts, 0, 1, 2);
  EXPECT_NE(again.face, t.face);
  EXPECT_EQ(fatal_text([&] { mesh.face(t.face); }), "index not found");
  EXPECT_EQ(fatal_text([&] { mesh.edge(t.ab); }), "index not found");
  EXPECT_EQ(fatal_text([&] { mesh.opposite_face(t.ab); }), "edge must exist");
  EXPECT_EQ(debug_string(FaceKey{5}), "FaceKey(5)");
  EXPECT_EQ(debug_string(HalfEdgeKey{0x100000002}), "HalfEdgeKey(4294967298)");
}

}  // namespace
}  // namespace qchull
