#pragma once
// The triangle hierarchy of SDF cooking: the signed distance from a point to
// a triangle mesh. The unsigned distance is a best-first search of a binary
// bounding-volume hierarchy with exact closest points on triangles; the sign
// is the parity of the number of triangles one ray of fixed direction crosses
// from the point, so it does not depend on the triangles' winding (and a mesh
// that is not closed still gets a sign inside its bounds).
//
// Immutable once built; a query keeps its stacks to itself, so queries may
// run from any number of threads.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "collision/phys-geom/aabb3.h"
#include "kavelune-sdf-cooking/vec3.h"

namespace kavelune_sdf_cooking {

using phys_geom::Aabb3;

// Direction of the sign ray: unit length, every component positive, and no
// simple ratio between them, so it rarely runs along a mesh edge.
inline constexpr Vec3f kSignRayDirection{0.8395856f, 0.31181428f, 0.44482332f};
// Smallest magnitude of a direction component when taking its reciprocal.
inline constexpr float kInvDirectionFloor = 1e-15f;
// A node of at most this many triangles is a leaf.
inline constexpr std::size_t kBvhLeafSize = 8;
// Distances at or below this (m) are returned as exactly 0, without a sign.
inline constexpr float kZeroDistanceEpsilon = 1e-7f;
// Smallest counted ray parameter, and the smallest |det| of a triangle the
// ray is not parallel to (2^-23).
inline constexpr float kRayHitEpsilon = 1.1920929e-7f;
// Traversal stack entries held without heap allocation.
inline constexpr std::size_t kBvhStackInline = 64;

struct Triangle {
  Vec3f a, b, c;
};

// Closest-point data of a triangle.
struct TriangleEdges {
  Vec3f ab, ac, bc;
  float inv_ab_len_sq, inv_ac_len_sq, inv_bc_len_sq;
};

// Crossing-test data of a triangle for the sign ray direction d.
struct TriangleRayData {
  Vec3f pvec;    // d x ac
  Vec3f qdir;    // ab x d
  Vec3f normal;  // ab x ac
  float inv_det = 0;
  bool valid = false;  // false when the plane is parallel to d
};

struct BvhNode {
  // Child node indices of an internal node.
  std::optional<std::array<std::uint32_t, 2>> children;
  // A leaf's triangle positions: a run of TriangleBvh::leaf_order().
  std::uint32_t first = 0;
  std::uint32_t count = 0;
  Aabb3 bounds;
};

class TriangleBvh {
 public:
  // At least one triangle; a triangle is named by its position in the list.
  static TriangleBvh build(std::vector<Triangle> triangles);

  // The distance to the nearest triangle, negative inside the mesh, exactly
  // 0 within kZeroDistanceEpsilon of the surface.
  float signed_distance(const Vec3f& p) const;
  // The unsigned distance alone.
  float distance(const Vec3f& p) const;

  const std::vector<Triangle>& triangles() const { return triangles_; }
  const std::vector<BvhNode>& nodes() const { return nodes_; }
  std::span<const std::uint32_t> node_triangles(const BvhNode& n) const {
    return std::span<const std::uint32_t>(leaf_order_).subspan(n.first, n.count);
  }
  const Vec3f& one_over_direction() const { return one_over_direction_; }

 private:
  std::uint32_t build_node(std::uint32_t first, std::uint32_t count);
  float best_distance_sq(const Vec3f& p) const;
  std::uint32_t crossings(const Vec3f& p) const;

  std::vector<Triangle> triangles_;
  std::vector<TriangleEdges> edges_;
  std::vector<TriangleRayData> ray_data_;
  std::vector<BvhNode> nodes_;
  std::vector<std::uint32_t> leaf_order_;  // triangle positions, leaves' runs in node order
  std::vector<Vec3f> centres_;             // build only: centre of each triangle's box
  Vec3f one_over_direction_{};
};

// The point of the triangle nearest to p (Voronoi regions, with the edge
// parameters as projections scaled by the stored reciprocal squared lengths).
Vec3f closest_point_on_triangle(const Vec3f& p, const Triangle& t, const TriangleEdges& e);

}  // namespace kavelune_sdf_cooking
