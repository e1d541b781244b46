#pragma once
// Canonicalisation of one submesh: checks attribute lengths, finiteness and
// indices, welds vertices whose attribute words are bit-for-bit equal (no
// tolerance: +0 and -0 stay apart), drops triangles that collapse after the
// weld and vertices no triangle uses, and computes the bounds. A submesh
// without triangles is a point cloud and becomes its convex hull.

#include <cstdint>
#include <expected>
#include <string>
#include <utility>

#include "brevant-scene-descriptor/mesh.h"
#include "kavelune-mesh-cooking/records.h"

namespace kavelune_mesh_cooking {

struct CanonicalizeStats {
  std::uint64_t input_vertices = 0;
  std::uint64_t output_vertices = 0;
  std::uint64_t input_triangles = 0;
  std::uint64_t output_triangles = 0;
  std::uint64_t removed_degenerate_triangles = 0;
};

struct CanonicalizeError {
  enum class Kind : std::uint8_t {
    InconsistentAttributeLength,
    NoVertices,
    NonFiniteValues,
    IndexOutOfRange,
    EmptyAfterDegenerateRemoval,
    PointCloudHull,
  };
  Kind kind = Kind::NoVertices;
  std::string name;
  std::string label;           // InconsistentAttributeLength
  std::uint64_t length = 0;    // InconsistentAttributeLength: attribute length
  std::uint64_t expected = 0;  // InconsistentAttributeLength / IndexOutOfRange: vertex count
  std::uint64_t count = 0;     // NonFiniteValues
  std::uint64_t triangle = 0;  // IndexOutOfRange
  std::uint32_t index = 0;     // IndexOutOfRange
  std::string message_text;    // PointCloudHull

  std::string message() const;
};

std::expected<std::pair<CanonicalMesh, CanonicalizeStats>, CanonicalizeError> canonicalize_mesh(
    brevant_scene_descriptor::MeshData mesh);

}  // namespace kavelune_mesh_cooking
