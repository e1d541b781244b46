#include <fmt/format.h>

#include "kavelune-sdf-cooking/sdf_octree.h"

namespace kavelune_sdf_cooking {

SdfBuildError SdfBuildError::vertex_index_out_of_range(std::uint64_t triangle, std::uint32_t vertex,
                                                       std::uint64_t vertex_count) {
  SdfBuildError e(Kind::VertexIndexOutOfRange);
  e.triangle_ = triangle;
  e.vertex_ = vertex;
  e.vertex_count_ = vertex_count;
  return e;
}

SdfBuildError SdfBuildError::non_finite_vertex(std::uint64_t triangle) {
  SdfBuildError e(Kind::NonFiniteVertex);
  e.triangle_ = triangle;
  return e;
}

SdfBuildError SdfBuildError::degenerate_triangle(std::uint64_t triangle) {
  SdfBuildError e(Kind::DegenerateTriangle);
  e.triangle_ = triangle;
  return e;
}

SdfBuildError::SdfBuildError(const morton_octree::MortonOctreeError& e)
    : kind_(Kind::Octree), octree_message_(e.message()) {}

std::string SdfBuildError::message() const {
  switch (kind_) {
    case Kind::NoVertices:
      return "SDF mesh has no vertices";
    case Kind::NoTriangles:
      return "SDF mesh has no triangles";
    case Kind::VertexIndexOutOfRange:
      return fmt::format("SDF mesh triangle {} references vertex {}, but vertex count is {}",
                         triangle_, vertex_, vertex_count_);
    case Kind::NonFiniteVertex:
      return fmt::format("SDF mesh triangle {} has non-finite vertex coordinates", triangle_);
    case Kind::DegenerateTriangle:
      return fmt::format("SDF mesh triangle {} is degenerate", triangle_);
    case Kind::DegenerateMeshBound:
      return "SDF octree mesh bound must have positive size on every axis";
    case Kind::Octree:
      return fmt::format("Morton octree error: {}", octree_message_);
  }
  return "SDF build error";
}

}  // namespace kavelune_sdf_cooking
