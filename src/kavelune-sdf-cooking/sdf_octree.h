#pragma once
// kavelune-sdf-cooking: a triangle mesh becomes a signed-distance octree that
// the SDF collision shape samples as it is.
//
// The octree spans the mesh's box widened by 10 % of its extent on each side
// (per axis). Every cell a triangle passes through is refined to depth 6; the
// octree is then 2:1 balanced across faces, so neighbouring cells' trilinear
// fields meet without large steps. Each leaf carries the exact signed
// distance at its eight corners (x slowest, z fastest), from the triangle
// hierarchy; the sign is a ray-crossing parity and so does not depend on
// winding.
//
// Cost: corner distances are cached by the corners' exact coordinate bits,
// so a corner shared by up to eight cells costs one hierarchy query; a cell's
// triangle list is narrowed from its parent's, never from the whole mesh.
//
// Threading: a build runs on the calling thread and owns all its state;
// builds of different meshes share nothing and may run in parallel.
//
// Rejected: sampling corners in parallel. A depth-first refinement decides
// each split from its parent's list; the cache makes most corners hits, and
// meshes are cooked in parallel by the caller when there are several.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "collision/phys-geom/aabb3.h"
#include "morton-octree/morton_octree.h"

namespace kavelune_sdf_cooking {

// Leaves at this depth are never refined.
inline constexpr std::uint8_t kSdfMaxDepth = 6;
// Fraction of the mesh box's extent added on each side, per axis.
inline constexpr float kSdfBoundMargin = 0.1f;
// A triangle whose area is at most this (m², 2^-23) is degenerate.
inline constexpr float kDegenerateAreaEpsilon = 1.1920929e-7f;
// At most this many degenerate triangle ordinals are listed in the warning.
inline constexpr std::size_t kDegenerateSampleLimit = 8;
// Separating axes of squared length at most this are skipped.
inline constexpr float kOverlapAxisEpsilon = 1e-14f;
// Level difference allowed between face-touching leaves.
inline constexpr std::uint8_t kBalanceLevelDifference = 1;

inline constexpr std::string_view kLogTarget = "kavelune_sdf_cooking::builder";

// Signed distances at a cell's corners; corner i takes x from bit 2, y from
// bit 1, z from bit 0 (0 = the cell's minimum, 1 = its maximum).
using SdfCorners = std::array<float, 8>;
using SdfLeaf = morton_octree::MortonLeaf<SdfCorners>;
using SdfOctree = morton_octree::MortonOctree<SdfCorners>;

// The cooked field: leaves in Morton order over the root box (the mesh box
// widened by the margin), maximum depth kSdfMaxDepth, and the mesh box itself.
struct CookedSdfOctree {
  SdfOctree octree;
  phys_geom::Aabb3 mesh_bound;
};

// The mesh as SDF cooking reads it (never changes it). Without a triangle
// list, vertices are read as consecutive triples; one or two left over
// belong to no triangle. `name` (may be empty) only appears in the warning.
struct SdfMeshView {
  std::string_view name;
  std::span<const std::array<float, 3>> vertices;
  std::optional<std::span<const std::array<std::uint32_t, 3>>> triangles;
};

class SdfBuildError {
 public:
  enum class Kind : std::uint8_t {
    NoVertices,
    NoTriangles,
    VertexIndexOutOfRange,
    NonFiniteVertex,
    DegenerateTriangle,
    DegenerateMeshBound,
    Octree,
  };

  static SdfBuildError no_vertices() { return SdfBuildError(Kind::NoVertices); }
  static SdfBuildError no_triangles() { return SdfBuildError(Kind::NoTriangles); }
  static SdfBuildError vertex_index_out_of_range(std::uint64_t triangle, std::uint32_t vertex,
                                                 std::uint64_t vertex_count);
  static SdfBuildError non_finite_vertex(std::uint64_t triangle);
  static SdfBuildError degenerate_triangle(std::uint64_t triangle);
  static SdfBuildError degenerate_mesh_bound() { return SdfBuildError(Kind::DegenerateMeshBound); }
  // A Morton octree failure, kept as its message.
  explicit SdfBuildError(const morton_octree::MortonOctreeError& e);

  Kind kind() const { return kind_; }
  // Mesh ordinal of the triangle named (position in the triangle list, or
  // index of the vertex triple).
  std::uint64_t triangle() const { return triangle_; }
  std::string message() const;

 private:
  explicit SdfBuildError(Kind k) : kind_(k) {}
  Kind kind_;
  std::uint64_t triangle_ = 0;
  std::uint32_t vertex_ = 0;
  std::uint64_t vertex_count_ = 0;
  std::string octree_message_;
};

// Counters of one build, for benchmarks.
struct SdfBuildStats {
  std::uint64_t distance_evaluations = 0;  // hierarchy queries (cache misses)
  std::uint64_t overlap_tests = 0;         // triangle-box tests
};

// Cooks one mesh, every vertex first multiplied component-wise by
// `mesh_scale` when given. No effect besides the one warning (target
// "kavelune_sdf_cooking::builder") when degenerate triangles were skipped.
std::expected<CookedSdfOctree, SdfBuildError> build_sdf_octree(
    const SdfMeshView& mesh, std::optional<std::array<float, 3>> mesh_scale = std::nullopt);
std::expected<CookedSdfOctree, SdfBuildError> build_sdf_octree(
    const SdfMeshView& mesh, std::optional<std::array<float, 3>> mesh_scale, SdfBuildStats& stats);

}  // namespace kavelune_sdf_cooking
