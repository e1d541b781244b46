#pragma once
// kavelune-mesh-cooking: the records that mesh cooking produces and the
// compiler reads.
//
// Design note
// -----------
// Mesh cooking runs once per compile: every submesh of every mesh asset is
// canonicalised once (CanonicalMesh), each asset name owns a list of
// canonical meshes (MeshSourceEntry), and every distinct (canonical mesh,
// effective scale, policy) is cooked once into one MeshArtifact: a range of
// hulls, one hull, or one SDF octree. Geoms that use a mesh the same way
// (GeomCookKey) share one list of artifact ids. The whole result is the
// CookedMeshSet; its first two tables go into the model's mesh set and the
// other four into the compile context, where collider lowering and the
// runtime bounds read them.
//
// Every stored hull was made by CookedConvexHull::create, so its lists are
// non-empty, its indices in range and its vertices finite. Artifact payloads
// are indices into the set's `hulls` and `sdf_octrees` tables; readers still
// check them before use, because the tables travel separately.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "brevant-scene-descriptor/mesh.h"
#include "brevant-scene-descriptor/values.h"
#include "kavelune-sdf-cooking/sdf_octree.h"

namespace kavelune_mesh_cooking {

using brevant_scene_descriptor::MeshCollisionCookPolicy;
using brevant_scene_descriptor::Quatf;
using brevant_scene_descriptor::Vec2f;
using brevant_scene_descriptor::Vec3f;
using brevant_scene_descriptor::Vec3u;
using brevant_scene_descriptor::Vec4f;
using brevant_scene_descriptor::VecArray;

// Componentwise bounds of a point list (minimum, maximum).
struct MeshAabb {
  std::array<float, 3> min{};
  std::array<float, 3> max{};
  bool operator==(const MeshAabb&) const = default;
};

// A submesh after welding, re-indexing and degenerate-triangle removal: at
// least one vertex and one triangle, every index in range, every float
// finite, every present attribute one entry per vertex.
struct CanonicalMesh {
  VecArray<Vec3f> vertices;
  std::optional<VecArray<Vec3u>> triangles;  // always present once canonical
  std::optional<VecArray<Vec2f>> texcoord;
  std::optional<VecArray<Vec3f>> normal;
  std::optional<VecArray<Vec4f>> tangents;
  std::string name;  // text form of the submesh's source key
  MeshAabb aabb;
  bool operator==(const CanonicalMesh&) const = default;

  // The triangle list; its absence is a broken invariant (fatal
  // "canonical mesh must have explicit triangles").
  const VecArray<Vec3u>& triangle_list() const;
};

// Why CookedConvexHull::create refused its input.
struct ConvexHullError {
  enum class Kind : std::uint8_t {
    EmptyVertices,
    EmptyTriangles,
    NonFiniteVertex,
    VertexIndexOutOfRange,
    ZeroSizedBound,
  };
  Kind kind = Kind::EmptyVertices;
  std::uint64_t vertex = 0;        // NonFiniteVertex: vertex position
  std::uint64_t triangle = 0;      // VertexIndexOutOfRange: triangle position
  std::uint32_t index = 0;         // VertexIndexOutOfRange: offending index
  std::uint64_t vertex_count = 0;  // VertexIndexOutOfRange
  std::string message() const;
};

// One convex piece for collision; only CookedConvexHull::create makes one.
struct CookedConvexHull {
  std::vector<std::array<float, 3>> vertices;
  std::vector<std::array<std::uint32_t, 3>> triangles;
  MeshAabb aabb;
  bool operator==(const CookedConvexHull&) const = default;

  // Checks, in order: vertices present, triangles present, every index below
  // the vertex count, every coordinate finite, a bound that is not a point.
  static std::expected<CookedConvexHull, ConvexHullError> create(
      std::vector<std::array<float, 3>> vertices,
      std::vector<std::array<std::uint32_t, 3>> triangles);
};

// A cooked signed-distance octree, as SDF cooking makes it.
using kavelune_sdf_cooking::CookedSdfOctree;

// One registered mesh source (asset name): its canonical meshes in
// registration order without duplicates, its transform and its policy.
struct MeshSourceEntry {
  std::vector<std::uint64_t> canonical_ids;
  std::optional<Vec3f> position;
  std::optional<Quatf> rotation;
  std::optional<Vec3f> scale;
  MeshCollisionCookPolicy policy = MeshCollisionCookPolicy::Default;
  bool operator==(const MeshSourceEntry&) const = default;
};

// A registry entry as the cooked set keeps it: without its policy.
struct MeshSourceRecord {
  std::vector<std::uint64_t> canonical_ids;
  std::optional<Vec3f> position;
  std::optional<Quatf> rotation;
  std::optional<Vec3f> scale;
  bool operator==(const MeshSourceRecord&) const = default;
};

// What one cooking request produced; the payloads index the set's tables.
struct MeshArtifact {
  enum class Kind : std::uint64_t {
    DecomposedHulls = 0,   // hulls [first, end)
    SingleHull = 1,        // hull `first`
    AabbFallbackHull = 2,  // hull `first`
    SdfOctree = 3,         // octree `first`
  };
  Kind kind = Kind::SingleHull;
  std::uint64_t first = 0;
  std::uint64_t end = 0;  // DecomposedHulls only

  bool is_hull() const { return kind != Kind::SdfOctree; }
  // The hull indices [begin, end) of a hull artifact (empty for an octree).
  std::pair<std::uint64_t, std::uint64_t> hull_range() const;
  bool operator==(const MeshArtifact&) const = default;
};

// Identity of one geom usage of a mesh: the geom's own normalised mesh scale
// (absent means identity), its mesh reference and whether it is an SDF geom.
// Scales compare bit for bit.
struct GeomCookKey {
  std::optional<Vec3f> scale;
  std::string source;
  bool sdf = false;
  bool operator==(const GeomCookKey& o) const;
};

struct GeomCookKeyHash {
  std::size_t operator()(const GeomCookKey& k) const;
};

// The result of cooking every mesh of a scene.
struct CookedMeshSet {
  std::vector<CanonicalMesh> canonical_meshes;
  std::unordered_map<std::string, MeshSourceRecord> sources;
  std::vector<CookedConvexHull> hulls;
  std::vector<CookedSdfOctree> sdf_octrees;
  std::vector<MeshArtifact> artifacts;  // artifact id = index
  std::unordered_map<GeomCookKey, std::vector<std::uint64_t>, GeomCookKeyHash> geom_artifacts;
};

// Scale normalisation shared by geom keys and requests: absent stays absent,
// exactly (1, 1, 1) becomes absent, finite stays, anything else (an infinity
// or a NaN) is invalid and gives nothing.
std::optional<std::optional<Vec3f>> normalize_mesh_scale(const std::optional<Vec3f>& scale);

}  // namespace kavelune_mesh_cooking
